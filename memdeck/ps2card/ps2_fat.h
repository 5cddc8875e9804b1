// The allocation table in memory: 4 bytes per allocatable cluster, little-endian. An entry
// with bit 31 set is in use: its low 24 bits name the next cluster, 0xFFFFFF ends the chain.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "memdeck/saves/format_result.h"

namespace memdeck {

inline constexpr uint32_t kFatInUse = 0x80000000u;
inline constexpr uint32_t kFatChainEnd = 0xFFFFFFFFu;
inline constexpr uint32_t kFatFreeEnd = 0x7FFFFFFFu;
inline constexpr uint32_t kFatNextMask = 0x00FFFFFFu;
inline constexpr uint32_t kFatEntriesPerPage = 128;

class FatTable {
 public:
  // Fetches table page `tablePage` (entries 128 * tablePage ...) into bytes (512 bytes).
  using PageLoader = std::function<bool(uint32_t tablePage, std::span<uint8_t> bytes)>;

  FatTable() = default;
  // The whole table at hand.
  FatTable(std::vector<uint8_t> bytes, uint32_t allocEnd);
  // A table of tableBytes read a page at a time, when an entry on the page is first needed.
  // A page the loader cannot fetch reads as in use everywhere (nothing gets allocated there)
  // and LoadFailed() tells.
  FatTable(uint32_t tableBytes, uint32_t allocEnd, PageLoader loader);

  // Inline: checks and repairs read every entry of the card several times over.
  uint32_t Entry(uint32_t cluster) const {
    const std::size_t off = 4 * std::size_t{cluster};
    if (off + 4 > bytes_.size()) return kFatChainEnd;
    Ensure(cluster / kFatEntriesPerPage);
    return Le32(bytes_.data() + off);
  }
  void SetEntry(uint32_t cluster, uint32_t value);
  uint32_t AllocEnd() const { return allocEnd_; }
  bool InRange(uint32_t cluster) const { return cluster < allocEnd_; }
  bool IsFree(uint32_t cluster) const { return InRange(cluster) && (Entry(cluster) & kFatInUse) == 0; }
  bool LoadFailed() const { return failed_; }

  // The clusters of the chain from first, in order. Refused when a cluster lies outside the
  // allocatable area, is not marked in use, repeats (a loop), or the chain is longer than
  // maxClusters.
  Outcome<std::vector<uint32_t>> Chain(uint32_t first, uint32_t maxClusters) const;

  // Marks the clusters as one chain in order, the last one ending it.
  void Link(std::span<const uint32_t> clusters);
  // Frees a chain as a console does: bit 31 cleared on every entry, the last one 0x7FFFFFFF.
  void Free(std::span<const uint32_t> clusters);

  uint32_t CountFree() const;
  // The first run of count free clusters, or nothing.
  std::vector<uint32_t> FindFreeRun(uint32_t count) const;
  // Any count free clusters, lowest first, or fewer when the card does not have them.
  std::vector<uint32_t> FindFree(uint32_t count) const;

  // Table pages holding an allocatable entry.
  uint32_t TablePages() const { return (allocEnd_ + kFatEntriesPerPage - 1) / kFatEntriesPerPage; }
  bool PageLoaded(uint32_t tablePage) const { return tablePage < loaded_.size() && loaded_[tablePage] != 0; }
  // One table page's bytes (fetched when not yet at hand).
  std::span<const uint8_t> PageBytes(uint32_t tablePage) const;
  // f(cluster, entry) for every allocatable cluster in order, a table page at a time; for the
  // scans that read the whole table.
  template <typename F>
  void ForEachEntry(F&& f) const {
    for (uint32_t p = 0; p < TablePages(); ++p) {
      const std::span<const uint8_t> page = PageBytes(p);
      const uint32_t first = p * kFatEntriesPerPage;
      const uint32_t count = std::min(kFatEntriesPerPage, allocEnd_ - first);
      for (uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 4 * std::size_t{i};
        f(first + i, at + 4 <= page.size() ? Le32(page.data() + at) : kFatChainEnd);
      }
    }
  }
  // Every page fetched.
  const std::vector<uint8_t>& Bytes() const;

 private:
  static uint32_t Le32(const uint8_t* b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  }
  void Ensure(uint32_t tablePage) const {
    if (tablePage < loaded_.size() && loaded_.data()[tablePage] == 0) Load(tablePage);
  }
  void Load(uint32_t tablePage) const;

  mutable std::vector<uint8_t> bytes_;
  mutable std::vector<uint8_t> loaded_;  // per table page: 1 once fetched
  PageLoader loader_;
  mutable bool failed_ = false;
  uint32_t allocEnd_ = 0;
};

}  // namespace memdeck
