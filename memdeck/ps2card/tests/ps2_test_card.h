// A PS2 card in memory for the file-system tests: flash rules (a page takes a write only when
// erased; an erase clears a whole erase unit), every transfer counted, and two ways to fail:
// a card that stops answering after n page operations (reads included), and a card pulled
// out after n changes (the change in flight and everything after it fail).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "memdeck/core/card_port.h"
#include "memdeck/ps2card/ps2_layout.h"
#include "memdeck/saves/ps2_dir_entry.h"
#include "memdeck/saves/psu.h"

namespace memdeck::testing {

class TestPs2Card final : public CardPort {
 public:
  TestPs2Card(std::vector<uint8_t> pages, uint32_t eraseUnit) : pages_(std::move(pages)), unit_(eraseUnit) {}

  int32_t Ps2Read(int32_t page, uint8_t* buffer, int32_t length) override {
    ++reads;
    if (Dead(false) || !Valid(page, length)) return -1;
    std::memcpy(buffer, At(page), kPs2PageSize);
    return length;
  }
  int32_t Ps2Write(int32_t page, uint8_t* buffer, int32_t length) override {
    ++writes;
    if (Dead(true) || !Valid(page, length)) return -1;
    uint8_t* dst = At(page);
    if (!std::all_of(dst, dst + kPs2PageSize, [](uint8_t b) { return b == 0xFF; })) return -1;
    std::memcpy(dst, buffer, kPs2PageSize);
    return length;
  }
  int32_t Ps2Erase(int32_t page) override {
    ++erases;
    if (Dead(true) || !Valid(page, kPs2PageSize) || page % kPs2PagesPerBlock != 0) return -1;
    std::memset(At(page / unit_ * unit_), 0xFF, std::size_t{unit_} * kPs2PageSize);
    return 1;
  }
  int32_t Ps1Read(int32_t, uint8_t*, int32_t) override { return -1; }
  int32_t Ps1Write(int32_t, uint8_t*, int32_t) override { return -1; }

  void ResetCounts() { reads = writes = erases = 0; }
  // Operation n from now (0: the next) and every later one fail.
  void StopAnsweringAfter(int64_t n) {
    opsLeft_ = n;
    changesLeft_ = -1;
  }
  // Change n from now and everything after it fails.
  void PullAfterChanges(int64_t n) {
    changesLeft_ = n;
    opsLeft_ = -1;
  }
  // Changes n .. n + count - 1 from now fail; the card works before and after them.
  void FailChanges(int64_t n, int64_t count) {
    failFrom_ = n;
    failCount_ = count;
  }
  // Put back in: everything works again.
  void Revive() {
    opsLeft_ = changesLeft_ = -1;
    failFrom_ = failCount_ = 0;
    dead_ = false;
  }
  bool Died() const { return dead_; }

  std::vector<uint8_t>& Pages() { return pages_; }
  uint64_t reads = 0, writes = 0, erases = 0;

 private:
  bool Dead(bool change) {
    if (change && failCount_ > 0) {
      if (failFrom_ > 0) {
        --failFrom_;
      } else {
        --failCount_;
        return true;
      }
    }
    if (dead_) return true;
    if (opsLeft_ >= 0 && opsLeft_-- == 0) dead_ = true;
    if (change && changesLeft_ >= 0 && changesLeft_-- == 0) dead_ = true;
    return dead_;
  }
  bool Valid(int32_t page, int32_t length) const {
    return page >= 0 && std::size_t(page + 1) * kPs2PageSize <= pages_.size() && length == static_cast<int32_t>(kPs2PageSize);
  }
  uint8_t* At(int32_t page) { return pages_.data() + std::size_t(page) * kPs2PageSize; }

  std::vector<uint8_t> pages_;
  uint32_t unit_;
  int64_t opsLeft_ = -1;
  int64_t changesLeft_ = -1;
  int64_t failFrom_ = 0;
  int64_t failCount_ = 0;
  bool dead_ = false;
};

// A card of the size class formatted as a console does: superblock, indirect table at
// cluster 8, table from cluster 9, an empty root at cluster 0, the backup blocks last.
inline std::vector<uint8_t> FormatTestCard(int sizeClass) {
  const Ps2Layout l = Ps2Layout::ForClass(sizeClass);
  std::vector<uint8_t> pages(std::size_t{l.cardPages} * kPs2PageSize, 0xFF);
  auto page = [&](uint32_t p) { return std::span(pages).subspan(std::size_t{p} * kPs2PageSize, kPs2PageSize); };
  Ps2Superblock sb;
  sb.clustersPerCard = l.cardPages / 2;
  sb.allocOffset = l.firstAllocPage / 2;
  sb.allocEnd = l.allocEnd;
  sb.backupBlock1 = l.cardPages / kPs2PagesPerBlock - 1;
  sb.backupBlock2 = l.cardPages / kPs2PagesPerBlock - 2;
  sb.indirectClusters[0] = 8;
  const auto super = sb.Serialize();
  std::copy(super.begin(), super.end(), page(0).begin());
  for (uint32_t i = 0; i < l.fatBytes / kPs2ClusterSize; ++i) WriteLe32(page(16 + i / 128), 4 * (i % 128), 9 + i);
  for (uint32_t c = 0; c < l.FatEntries(); ++c) {
    const uint32_t value = c == 0 || c >= l.allocEnd ? 0xFFFFFFFFu : 0x7FFFFFFFu;
    WriteLe32(page(18 + c / 128), 4 * (c % 128), value);
  }
  const auto dot = Ps2DirEntry::Make(kPs2ModeDirectory, 2, ".");
  const auto dotdot = Ps2DirEntry::Make(0xA426, 0, "..");
  std::copy(dot.bytes.begin(), dot.bytes.end(), page(l.firstAllocPage).begin());
  std::copy(dotdot.bytes.begin(), dotdot.bytes.end(), page(l.firstAllocPage + 1).begin());
  return pages;
}

// A save made by code: one file per size, file i named fileName(i), its byte k byteAt(i, k).
template <typename FileName, typename ByteAt>
Ps2Save MakeCodedSave(const std::string& name, const std::vector<uint32_t>& sizes, FileName fileName, ByteAt byteAt) {
  Ps2Save a;
  a.header = Ps2DirEntry::Make(kPs2ModeDirectory, static_cast<uint32_t>(sizes.size() + 2), name);
  a.dot = Ps2DirEntry::Make(kPs2ModeDirectory, 0, ".");
  a.dotdot = Ps2DirEntry::Make(kPs2ModeDirectory, 0, "..");
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    Ps2SaveFile f;
    f.entry = Ps2DirEntry::Make(kPs2ModeFile, sizes[i], fileName(i));
    f.data.resize(sizes[i]);
    for (uint32_t k = 0; k < sizes[i]; ++k) f.data[k] = static_cast<uint8_t>(byteAt(i, k));
    a.files.push_back(std::move(f));
  }
  return a;
}

// A save whose first file is an icon.sys with its magic and a title (when long enough), the
// others "file1"...: byte k of file i is k * 13 + seed + i.
inline Ps2Save MakeIconSave(const std::string& name, const std::vector<uint32_t>& sizes, uint8_t seed = 1) {
  Ps2Save a = MakeCodedSave(name, sizes, [](std::size_t i) { return i == 0 ? std::string("icon.sys") : "file" + std::to_string(i); },
                            [seed](std::size_t i, uint32_t k) { return k * 13 + seed + i; });
  if (!sizes.empty() && sizes[0] >= 0xC6) {
    std::memcpy(a.files[0].data.data(), "PS2D", 4);
    std::memcpy(a.files[0].data.data() + 0xC0, "Title", 6);
  }
  return a;
}

// Same name, and the same files in the same order with the same data.
inline bool SameSave(const Ps2Save& want, const Ps2Save& got) {
  if (want.Name() != got.Name() || want.files.size() != got.files.size()) return false;
  for (std::size_t i = 0; i < want.files.size(); ++i)
    if (want.files[i].entry.Name() != got.files[i].entry.Name() || want.files[i].data != got.files[i].data) return false;
  return true;
}

}  // namespace memdeck::testing
