#include "virtual_card.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/ps2_ecc.h"

namespace cardlink {

VirtualCard::VirtualCard(CardKind kind, uint32_t units, size_t unitSize, uint8_t fill)
    : kind_(kind), units_(units), storage_(static_cast<size_t>(units) * unitSize, fill) {}

std::unique_ptr<VirtualCard> VirtualCard::NewPs2(uint32_t pages) {
  if (pages == 0 || pages % kPs2PagesPerBlock != 0) return nullptr;
  return std::unique_ptr<VirtualCard>(new VirtualCard(CardKind::Ps2, pages, kPs2RawPageSize, 0xFF));
}

std::unique_ptr<VirtualCard> VirtualCard::NewPs1() {
  return std::unique_ptr<VirtualCard>(new VirtualCard(CardKind::Ps1, kPs1Frames, kPs1FrameSize, 0x00));
}

bool VirtualCard::ReadPage(uint32_t page, uint8_t* raw528) const {
  if (kind_ != CardKind::Ps2 || page >= units_) return false;
  std::memcpy(raw528, storage_.data() + page * kPs2RawPageSize, kPs2RawPageSize);
  return true;
}

FlashResult VirtualCard::ProgramPage(uint32_t page, const uint8_t* data, size_t length) {
  if (kind_ != CardKind::Ps2 || page >= units_ || length > kPs2DataSize) {
    return FlashResult::OutOfRange;
  }
  std::array<uint8_t, kPs2RawPageSize> wanted;
  wanted.fill(0xFF);
  if (length > 0) std::memcpy(wanted.data(), data, length);
  ps2ecc::PageEcc(wanted.data(), wanted.data() + kPs2DataSize);
  uint8_t* stored = storage_.data() + page * kPs2RawPageSize;
  for (size_t i = 0; i < kPs2RawPageSize; ++i) {
    if ((stored[i] & wanted[i]) != wanted[i]) return FlashResult::NotErased;
  }
  std::memcpy(stored, wanted.data(), kPs2RawPageSize);
  dirty_ = true;
  return FlashResult::Ok;
}

FlashResult VirtualCard::EraseBlock(uint32_t page) {
  if (kind_ != CardKind::Ps2 || page >= units_) return FlashResult::OutOfRange;
  const uint32_t first = page - page % kPs2PagesPerBlock;
  auto begin = storage_.begin() + static_cast<std::ptrdiff_t>(first * kPs2RawPageSize);
  std::fill(begin, begin + static_cast<std::ptrdiff_t>(kPs2PagesPerBlock * kPs2RawPageSize),
            uint8_t{0xFF});
  dirty_ = true;
  return FlashResult::Ok;
}

bool VirtualCard::ReadFrame(uint32_t frame, uint8_t* out128) const {
  if (kind_ != CardKind::Ps1 || frame >= units_) return false;
  std::memcpy(out128, storage_.data() + frame * kPs1FrameSize, kPs1FrameSize);
  return true;
}

bool VirtualCard::WriteFrame(uint32_t frame, const uint8_t* data, size_t length) {
  if (kind_ != CardKind::Ps1 || frame >= units_ || length > kPs1FrameSize) return false;
  uint8_t* stored = storage_.data() + frame * kPs1FrameSize;
  std::memset(stored, 0xFF, kPs1FrameSize);
  if (length > 0) std::memcpy(stored, data, length);
  dirty_ = true;
  return true;
}

}  // namespace cardlink
