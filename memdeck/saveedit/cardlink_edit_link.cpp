#include <cardlink.h>

#include "memdeck/saveedit/edit_card_link.h"

namespace memdeck::ui {
namespace {

class CardlinkLink final : public EditCardLink {
 public:
  explicit CardlinkLink(CardHost& host) : host_(host) {}
  ~CardlinkLink() override { End(); }

  int Begin() override {
    if (IsOpen() == 0) {
      if (OpenDevice() != 1) return 0;
      opened_ = true;
    }
    return GetCard();
  }
  CardPort& Port() override { return CardlinkPort(); }
  CardHost& Host() override { return host_; }
  bool End() override {
    const bool closed = !opened_ || CloseDevice() == 1;
    opened_ = false;
    return closed;
  }

 private:
  CardHost& host_;
  bool opened_ = false;
};

}  // namespace

std::unique_ptr<EditCardLink> CardlinkEditLink(CardHost& host) { return std::make_unique<CardlinkLink>(host); }

}  // namespace memdeck::ui
