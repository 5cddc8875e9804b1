#include <cardlink.h>

#include "memdeck/core/card_port.h"

namespace memdeck {
namespace {

class CardlinkCardPort final : public CardPort {
 public:
  int32_t Ps2Read(int32_t page, uint8_t* buffer, int32_t length) override {
    return PS2CardRead(page, buffer, length);
  }
  int32_t Ps2Write(int32_t page, uint8_t* buffer, int32_t length) override {
    return PS2CardWrite(page, buffer, length);
  }
  int32_t Ps2Erase(int32_t page) override { return PS2CardErasure(page); }
  int32_t Ps1Read(int32_t frame, uint8_t* buffer, int32_t length) override {
    return PS1CardRead(frame, buffer, length);
  }
  int32_t Ps1Write(int32_t frame, uint8_t* buffer, int32_t length) override {
    return PS1CardWrite(frame, buffer, length);
  }
  uint32_t Ps2PageReach() override {
    const int32_t reach = PS2PageReach();
    return reach > 0 ? static_cast<uint32_t>(reach) : CardPort::Ps2PageReach();
  }
};

}  // namespace

CardPort& CardlinkPort() {
  static CardlinkCardPort port;
  return port;
}

}  // namespace memdeck
