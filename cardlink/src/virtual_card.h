// The card in the virtual adapter: PS2 flash pages with spare bytes, or PS1 frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace cardlink {

enum class CardKind { Ps1, Ps2 };

inline constexpr uint32_t kPs2PagesPerBlock = 16;
inline constexpr size_t kPs2DataSize = 512;
inline constexpr size_t kPs2RawPageSize = 528;
inline constexpr size_t kPs1FrameSize = 128;
inline constexpr uint32_t kPs1Frames = 1024;

enum class FlashResult { Ok, OutOfRange, NotErased };

class VirtualCard {
 public:
  // A PS2 card of `pages` erased pages (a whole number of erase blocks).
  static std::unique_ptr<VirtualCard> NewPs2(uint32_t pages);
  // A PS1 card of zeroed frames.
  static std::unique_ptr<VirtualCard> NewPs1();

  CardKind Kind() const { return kind_; }
  // Pages (PS2) or frames (PS1).
  uint32_t Units() const { return units_; }

  // PS2: the page's 528 raw bytes (data, then spare).
  bool ReadPage(uint32_t page, uint8_t* raw528) const;
  // PS2: programs `length` (at most 512) data bytes at the start of the page; the rest of the
  // data stays 0xFF, the spare gets the page's ECC. Programming can only clear bits: a page
  // that would need a bit set again is left untouched and NotErased is returned.
  FlashResult ProgramPage(uint32_t page, const uint8_t* data, size_t length);
  // PS2: sets the 16-page block holding `page` to 0xFF.
  FlashResult EraseBlock(uint32_t page);

  // PS1: one 128-byte frame.
  bool ReadFrame(uint32_t frame, uint8_t* out128) const;
  // PS1: writes `length` (at most 128) bytes at the start of the frame; the rest gets 0xFF.
  bool WriteFrame(uint32_t frame, const uint8_t* data, size_t length);

  // Whole storage: PS2 pages of 528 bytes, or PS1 frames of 128 bytes, back to back.
  std::vector<uint8_t>& Storage() { return storage_; }
  const std::vector<uint8_t>& Storage() const { return storage_; }
  bool Dirty() const { return dirty_; }
  void MarkClean() { dirty_ = false; }

 private:
  VirtualCard(CardKind kind, uint32_t units, size_t unitSize, uint8_t fill);

  CardKind kind_;
  uint32_t units_;
  std::vector<uint8_t> storage_;
  bool dirty_ = false;
};

}  // namespace cardlink
