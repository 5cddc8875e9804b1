#include "sim_device.h"

#include <atomic>

#include "trace.h"

namespace cardlink {
namespace {

// Handles of virtual devices, apart from any file descriptor a real device could have.
intptr_t NextVirtualHandle() {
  static std::atomic<intptr_t> next{0x10000};
  return next++;
}

}  // namespace

SimDevice::SimDevice(std::unique_ptr<CardImage> image)
    : image_(std::move(image)), card_(&image_->Card()), handle_(NextVirtualHandle()) {}

SimDevice::SimDevice(std::unique_ptr<VirtualCard> card)
    : ownCard_(std::move(card)), card_(ownCard_.get()), handle_(NextVirtualHandle()) {}

VirtualCard* SimDevice::Card() { return faults_.CardPulled() ? nullptr : card_; }

std::array<uint8_t, 8> SimDevice::IdentifyReply() {
  const VirtualCard* card = Card();
  if (card != nullptr && replyOverride_) return *replyOverride_;
  if (card == nullptr) return {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (card->Kind() == CardKind::Ps1) return {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
  return {0x00, 0x02, 0x10, 0x00, 0x00, 0x40, 0x00, 0x00};
}

bool SimDevice::Close() {
  if (!open_) return true;
  if (image_) {
    std::string error;
    if (!image_->WriteBack(&error)) {
      Trace("%s: %s\n", image_->Path().c_str(), error.c_str());
      return false;
    }
  }
  open_ = false;
  return true;
}

}  // namespace cardlink
