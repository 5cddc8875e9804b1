#include "memdeck/ps2card/ps2_check.h"

#include <array>
#include <functional>

namespace memdeck {
namespace {

class Checker {
 public:
  explicit Checker(TPS2Lib& lib) : lib_(lib), fat_(lib.FatCache()), owner_(fat_.AllocEnd(), kNone) {}

  Ps2CheckReport Run() {
    CheckSuperblock();
    CheckTable();
    CheckDirectory(0, "/", 0, 0, true);
    uint32_t lost = 0;
    for (uint32_t c = 0; c < fat_.AllocEnd(); ++c) {
      if (fat_.IsFree(c)) {
        ++report_.freeClusters;
      } else if (owner_[c] == kNone) {
        ++lost;
      } else {
        ++report_.usedClusters;
      }
    }
    if (lost > 0) Problem(std::to_string(lost) + " lost clusters (in use, in no chain)");
    return std::move(report_);
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  void Problem(std::string text) { report_.problems.push_back(std::move(text)); }

  void CheckSuperblock() {
    const auto& sb = lib_.Superblock();
    if (!sb) return;
    const Ps2Layout& l = lib_.Layout();
    if (sb->pageLength != kPs2PageSize || sb->pagesPerCluster != 2 || sb->pagesPerBlock != kPs2PagesPerBlock)
      Problem("superblock: page, cluster or block size is not 512 / 2 / 16");
    if (sb->clustersPerCard != l.cardPages / 2) Problem("superblock: cluster count does not match the card size");
    if (sb->allocOffset != l.firstAllocPage / 2) Problem("superblock: allocation offset does not match the table");
    if (sb->allocEnd == 0 || sb->allocEnd > sb->clustersPerCard - sb->allocOffset)
      Problem("superblock: end of the allocatable area out of range");
    if (sb->rootCluster != 0) Problem("superblock: root directory is not at cluster 0");
    // The indirect table must list the allocation table's clusters where this layout has them.
    if (sb->indirectClusters[0] != 8) {
      Problem("superblock: indirect table is not at cluster 8");
      return;
    }
    std::array<uint8_t, kPs2PageSize> page{};
    if (!lib_.ReadPages(16, page)) {
      Problem("indirect table: " + lib_.LastError());
      return;
    }
    for (uint32_t i = 0; i < l.fatBytes / kPs2ClusterSize && i < kPs2PageSize / 4; ++i)
      if (ReadLe32(page, 4 * i) != 9 + i) {
        Problem("indirect table: entry " + std::to_string(i) + " does not name table cluster " + std::to_string(9 + i));
        return;
      }
  }

  void CheckTable() {
    for (uint32_t c = 0; c < fat_.AllocEnd(); ++c) {
      const uint32_t e = fat_.Entry(c);
      if ((e & kFatInUse) == 0 || e == kFatChainEnd) continue;
      if ((e & 0x7F000000u) != 0 || (e & kFatNextMask) >= fat_.AllocEnd())
        Problem("allocation table: cluster " + std::to_string(c) + " links to " + std::to_string(e & kFatNextMask) +
                ", outside the allocatable area");
    }
  }

  // Claims a chain for one owner; reports every way it can be wrong.
  std::vector<uint32_t> Claim(uint32_t first, const std::string& what, uint32_t ownerId) {
    auto chain = fat_.Chain(first, fat_.AllocEnd());
    if (!chain) {
      Problem(what + ": " + chain.error());
      return {};
    }
    for (uint32_t c : chain.value()) {
      if (owner_[c] != kNone) {
        Problem(what + ": cluster " + std::to_string(c) + " is also in another chain");
        return {};
      }
    }
    for (uint32_t c : chain.value()) owner_[c] = ownerId;
    return chain.value();
  }

  void CheckDirectory(uint32_t cluster, const std::string& path, uint32_t claimedCount, int depth, bool isRoot) {
    if (depth > 8) {
      Problem(path + ": directories nested too deep");
      return;
    }
    const uint32_t id = nextId_++;
    const std::vector<uint32_t> chain = Claim(cluster, "directory " + path, id);
    if (chain.empty()) return;
    if (chain.size() > 1024) {
      Problem("directory " + path + ": longer than 1024 clusters");
      return;
    }
    std::vector<uint8_t> entries(chain.size() * kPs2ClusterSize);
    for (std::size_t i = 0; i < chain.size(); ++i)
      if (!lib_.ReadPages(lib_.Layout().ClusterPage(chain[i]), std::span(entries).subspan(i * kPs2ClusterSize, kPs2ClusterSize))) {
        Problem("directory " + path + ": " + lib_.LastError());
        return;
      }
    auto entryAt = [&](uint32_t j) { return Ps2DirEntry::FromBytes(std::span(entries).subspan(std::size_t{j} * kPs2EntrySize)); };
    const uint32_t count = isRoot ? entryAt(0).Length() : claimedCount;
    if (count < 2 || count > 2 * chain.size()) {
      Problem("directory " + path + ": " + std::to_string(count) + " entries do not fit its " +
              std::to_string(chain.size()) + " clusters");
      return;
    }
    for (uint32_t j = 2; j < count; ++j) {
      const Ps2DirEntry e = entryAt(j);
      if (!e.InUse() || e.NameStartsWithDot()) continue;
      const std::string child = path + e.Name() + (e.IsDirectory() ? "/" : "");
      if (e.IsDirectory()) {
        CheckDirectory(e.Cluster(), child, e.Length(), depth + 1, false);
        continue;
      }
      if (e.Length() == 0) continue;
      const std::vector<uint32_t> data = Claim(e.Cluster(), "file " + child, nextId_++);
      if (data.empty()) continue;
      const uint64_t need = (uint64_t{e.Length()} + kPs2ClusterSize - 1) / kPs2ClusterSize;
      if (data.size() != need)
        Problem("file " + child + ": length " + std::to_string(e.Length()) + " needs " + std::to_string(need) +
                " clusters, its chain has " + std::to_string(data.size()));
    }
  }

  TPS2Lib& lib_;
  const FatTable& fat_;
  std::vector<uint32_t> owner_;
  uint32_t nextId_ = 0;
  Ps2CheckReport report_;
};

}  // namespace

Ps2CheckReport Ps2Check(TPS2Lib& lib) { return Checker(lib).Run(); }

Outcome<Ps2CheckReport> CheckPs2Card(CardPort& port, CardHost& host) {
  using R = Outcome<Ps2CheckReport>;
  TPS2Lib lib(port, host);
  if (!lib.DetectCardSize() || !lib.LoadFat()) return R::Fail(lib.LastError());
  return Ps2Check(lib);
}

}  // namespace memdeck
