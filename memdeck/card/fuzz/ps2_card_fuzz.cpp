// libFuzzer target: an 8 MB PS2 card (erase unit 16 pages) through the card volume. The input
// is pages, placed where a file system keeps its state so that short inputs reach it:
//   input pages  0..18  card pages 0..18 (superblock cluster, indirect table, first table page)
//   input pages 19..34  backup block 2 (block 1022: the record of an interrupted rewrite)
//   input pages 35..50  backup block 1 (block 1023: the copy of the unit being rewritten)
//   input pages 51..    card pages 82.. (the first allocatable clusters: root and saves)
// Every other page is as a console formats the card. The card lives in one buffer kept across
// runs; only the pages an input or the library touched are put back.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "memdeck/card/fuzz/volume_fuzz.h"
#include "memdeck/ps2card/ps2_image.h"
#include "memdeck/ps2card/ps2_layout.h"

namespace {

using memdeck::kPs2PageSize;
using memdeck::kPs2PagesPerBlock;

constexpr uint32_t kCardPages = 16384;
constexpr uint32_t kFirstAllocPage = 82;

uint32_t CardPageOf(uint32_t inputPage) {
  if (inputPage < 19) return inputPage;
  if (inputPage < 35) return 1022 * kPs2PagesPerBlock + (inputPage - 19);
  if (inputPage < 51) return 1023 * kPs2PagesPerBlock + (inputPage - 35);
  return kFirstAllocPage + (inputPage - 51);
}

class FuzzPs2Card final : public memdeck::CardPort {
 public:
  FuzzPs2Card() : base_(std::size_t{kCardPages} * kPs2PageSize), pages_(base_.size()), dirty_(kCardPages, 0) {
    const std::array<uint8_t, 8> stamp{0, 0, 0, 12, 1, 1, 0xD2, 0x07};  // a fixed time: runs repeat
    for (uint32_t p = 0; p < kCardPages; ++p) memdeck::FormattedPs2Page(1, p, stamp, Page(base_, p));
    pages_ = base_;
  }

  void Load(const uint8_t* data, std::size_t size) {
    for (uint32_t p : touched_) {
      std::memcpy(Page(pages_, p).data(), Page(base_, p).data(), kPs2PageSize);
      dirty_[p] = 0;
    }
    touched_.clear();
    for (std::size_t i = 0; i * kPs2PageSize < size; ++i) {
      const uint32_t page = CardPageOf(static_cast<uint32_t>(i));
      if (page >= kCardPages) break;
      Touch(page);
      const std::size_t n = std::min<std::size_t>(kPs2PageSize, size - i * kPs2PageSize);
      std::memcpy(Page(pages_, page).data(), data + i * kPs2PageSize, n);
    }
  }

  int32_t Ps2Read(int32_t page, uint8_t* buffer, int32_t length) override {
    if (!Valid(page, length)) return -1;
    std::memcpy(buffer, Page(pages_, static_cast<uint32_t>(page)).data(), kPs2PageSize);
    return length;
  }
  // Flash: a page takes a write only when erased.
  int32_t Ps2Write(int32_t page, uint8_t* buffer, int32_t length) override {
    if (!Valid(page, length)) return -1;
    auto dst = Page(pages_, static_cast<uint32_t>(page));
    if (!std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == 0xFF; })) return -1;
    Touch(static_cast<uint32_t>(page));
    std::memcpy(dst.data(), buffer, kPs2PageSize);
    return length;
  }
  int32_t Ps2Erase(int32_t page) override {
    if (!Valid(page, kPs2PageSize) || page % static_cast<int32_t>(kPs2PagesPerBlock) != 0) return -1;
    for (uint32_t p = static_cast<uint32_t>(page); p < static_cast<uint32_t>(page) + kPs2PagesPerBlock; ++p) {
      Touch(p);
      std::fill_n(Page(pages_, p).data(), kPs2PageSize, uint8_t{0xFF});
    }
    return 1;
  }
  int32_t Ps1Read(int32_t, uint8_t*, int32_t) override { return -1; }
  int32_t Ps1Write(int32_t, uint8_t*, int32_t) override { return -1; }

 private:
  static std::span<uint8_t> Page(std::vector<uint8_t>& pages, uint32_t p) {
    return std::span(pages).subspan(std::size_t{p} * kPs2PageSize, kPs2PageSize);
  }
  static bool Valid(int32_t page, int32_t length) {
    return page >= 0 && static_cast<uint32_t>(page) < kCardPages && length == static_cast<int32_t>(kPs2PageSize);
  }
  void Touch(uint32_t p) {
    if (dirty_[p]) return;
    dirty_[p] = 1;
    touched_.push_back(p);
  }

  std::vector<uint8_t> base_;
  std::vector<uint8_t> pages_;
  std::vector<uint8_t> dirty_;
  std::vector<uint32_t> touched_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzPs2Card card;
  card.Load(data, size);
  // The repair's report holds what the whole check still finds.
  memdeck::fuzz::FuzzVolume(memdeck::CardKind::Ps2, card, [](const memdeck::VolumeCheck& c) { return c.problems; });
  return 0;
}
