#include "memdeck/ps2card/ps2_check.h"

#include <array>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "memdeck/core/safe_name.h"

namespace memdeck {
namespace {

class Checker {
 public:
  explicit Checker(TPS2Lib& lib) : lib_(lib), fat_(lib.FatCache()), owner_(fat_.AllocEnd(), kNone) {}

  Ps2CheckReport Run() {
    CheckSuperblock();
    CheckLength();
    CheckTable();
    CheckDirectory(0, "/", 0, 0, true);
    uint32_t lost = 0;
    fat_.ForEachEntry([&](uint32_t c, uint32_t e) {
      if ((e & kFatInUse) == 0) {
        ++report_.freeClusters;
      } else if (owner_[c] == kNone) {
        ++lost;
      } else {
        ++report_.usedClusters;
      }
    });
    if (lost > 0) Problem(std::to_string(lost) + " lost clusters (in use, in no chain)");
    return std::move(report_);
  }

  // Only what sets layoutDamaged: the superblock and the card's length.
  bool LayoutDamaged() {
    CheckSuperblock();
    CheckLength();
    return report_.layoutDamaged;
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  void Problem(std::string text) { report_.problems.push_back(std::move(text)); }

  void CheckSuperblock() {
    const std::size_t before = report_.problems.size();
    CheckSuperblockFields();
    if (report_.problems.size() != before) report_.layoutDamaged = true;
  }

  void CheckSuperblockFields() {
    const auto& sb = lib_.Superblock();
    if (!sb) {
      Problem("superblock: missing (no format header on page 0)");
      return;
    }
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

  // A card image cut short (or a card smaller than its superblock) ends before its last page.
  void CheckLength() {
    const auto& sb = lib_.Superblock();
    if (!sb || sb->clustersPerCard == 0) return;
    const uint64_t last = uint64_t{sb->clustersPerCard} * sb->pagesPerCluster - 1;
    if (last >= lib_.PageReach()) return;
    std::array<uint8_t, kPs2PageSize> page{};
    if (!lib_.ReadPages(static_cast<uint32_t>(last), page)) {
      report_.layoutDamaged = true;
      Problem("card: shorter than its superblock says (page " + std::to_string(last) + " cannot be read)");
    }
  }

  void CheckTable() {
    fat_.ForEachEntry([&](uint32_t c, uint32_t e) {
      if ((e & kFatInUse) == 0 || e == kFatChainEnd) return;
      if ((e & 0x7F000000u) != 0 || (e & kFatNextMask) >= fat_.AllocEnd())
        Problem("allocation table: cluster " + std::to_string(c) + " links to " + std::to_string(e & kFatNextMask) +
                ", outside the allocatable area");
    });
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
    // Listing reads a directory's "." and ".." entries too, so they must be sound.
    for (uint32_t j = 0; j < 2; ++j) {
      const Ps2DirEntry e = entryAt(j);
      const std::string want = j == 0 ? "." : "..";
      if (!e.InUse() || !e.IsDirectory() || e.Name() != want || e.Length() >= 0x7FFFFFFFu)
        Problem("directory " + path + ": entry " + std::to_string(j) + " is not a sound \"" + want + "\" entry");
    }
    const uint32_t needed = std::max<uint32_t>(1, (count + 1) / 2);
    if (chain.size() > needed)
      Problem("directory " + path + ": chain continues after its last entry (" + std::to_string(chain.size()) +
              " clusters for " + std::to_string(count) + " entries)");
    std::set<std::string> names;
    for (uint32_t j = 2; j < count; ++j) {
      const Ps2DirEntry e = entryAt(j);
      if (!e.InUse() || e.NameStartsWithDot()) continue;
      if (!names.insert(e.Name()).second) Problem("directory " + path + ": two entries named " + e.Name());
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

namespace memdeck {
namespace {

// The modification time as a sortable number (year, month, day, hour, minute, second).
uint64_t ModifiedKey(const Ps2DirEntry& e) {
  const auto& b = e.bytes;
  const uint64_t year = b[0x1E] | (uint64_t{b[0x1F]} << 8);
  return ((((year * 16 + b[0x1D]) * 32 + b[0x1C]) * 32 + b[0x1B]) * 64 + b[0x1A]) * 64 + b[0x19];
}

class Repairer {
 public:
  explicit Repairer(TPS2Lib& lib) : lib_(lib), fat_(lib.MutableFat()), owned_(fat_.AllocEnd(), false) {}

  bool Run(Ps2RepairReport& report) {
    if (const auto block = lib_.FinishedRewriteBlock())
      report.repaired.push_back("finished the interrupted rewrite of block " + std::to_string(*block) + " from its backup copy");
    auto root = lib_.ReadRoot();
    if (!root) return false;
    // A first walk counts how many chains hold each cluster; a chain holding a cluster that
    // another chain holds too is cross-linked, and cutting it could free the other's data.
    refs_.assign(fat_.AllocEnd(), 0);
    counting_ = true;
    if (!Directory(0, root->count, "/", 0, report)) return false;
    counting_ = false;
    owned_.assign(fat_.AllocEnd(), false);
    if (!Directory(0, root->count, "/", 0, report)) return false;
    if (!Names(root.value(), report)) return false;
    uint32_t lost = 0;
    fat_.ForEachEntry([&](uint32_t c, uint32_t e) {
      if ((e & kFatInUse) == 0 || owned_[c]) return;
      fat_.SetEntry(c, kFatFreeEnd);
      ++lost;
    });
    if (fat_.LoadFailed()) return false;
    if (lost > 0) report.repaired.push_back("freed " + std::to_string(lost) + " lost clusters");
    return lib_.StageTable(TPS2Lib::kTableFree) && lib_.Flush();
  }

 private:
  // The chain's clusters up to where it ends or breaks (a link out of the area, into a free
  // cluster or back into itself); broken tells whether it broke.
  std::vector<uint32_t> Walk(uint32_t first, bool* broken) const {
    std::vector<uint32_t> out;
    std::vector<bool> seen(fat_.AllocEnd(), false);
    uint32_t c = first;
    *broken = true;
    while (fat_.InRange(c) && !seen[c] && (fat_.Entry(c) & kFatInUse) != 0) {
      seen[c] = true;
      out.push_back(c);
      const uint32_t next = fat_.Entry(c) & kFatNextMask;
      if (next == kFatNextMask) {
        *broken = false;
        break;
      }
      c = next;
    }
    return out;
  }

  // Keeps the first `keep` clusters of the chain; the rest are freed unless another chain
  // holds them.
  void Cut(const std::vector<uint32_t>& chain, std::size_t keep) {
    if (keep == 0 || keep >= chain.size()) return;
    fat_.SetEntry(chain[keep - 1], kFatChainEnd);
  }

  // In the counting walk, notes the chain's clusters and keeps it whole; after it, whether
  // the chain may be cut: none of its clusters is in another chain.
  bool MayCut(const std::vector<uint32_t>& chain) {
    if (counting_) {
      for (uint32_t c : chain) ++refs_[c];
      return false;
    }
    return std::all_of(chain.begin(), chain.end(), [&](uint32_t c) { return refs_[c] <= 1; });
  }

  bool Directory(uint32_t cluster, uint32_t count, const std::string& path, int depth, Ps2RepairReport& report) {
    if (depth > 8) return true;
    bool broken = false;
    std::vector<uint32_t> chain = Walk(cluster, &broken);
    if (chain.empty()) return true;
    // 64 bits: a damaged count of 0xFFFFFFFF must not wrap to a one-cluster directory.
    const uint64_t needed = std::max<uint64_t>(1, (uint64_t{count} + 1) / 2);
    if (MayCut(chain) && !broken && chain.size() > needed && count >= 2) {
      Cut(chain, needed);
      report.repaired.push_back("directory " + path + ": cut its chain from " + std::to_string(chain.size()) + " to " +
                                std::to_string(needed) + " clusters");
      chain.resize(needed);
    }
    for (uint32_t c : chain) owned_[c] = true;
    const uint32_t usable = std::min<uint32_t>(count, static_cast<uint32_t>(2 * chain.size()));
    for (uint32_t j = 2; j < usable; ++j) {
      auto e = lib_.DirEntryAt(chain, j);
      if (!e) return false;
      if (!e->InUse() || e->NameStartsWithDot()) continue;
      const std::string child = path + e->Name() + (e->IsDirectory() ? "/" : "");
      if (e->IsDirectory()) {
        if (!Directory(e->Cluster(), e->Length(), child, depth + 1, report)) return false;
        continue;
      }
      if (e->Length() == 0) continue;
      std::vector<uint32_t> data = Walk(e->Cluster(), &broken);
      const uint64_t need = (uint64_t{e->Length()} + kPs2ClusterSize - 1) / kPs2ClusterSize;
      if (MayCut(data) && !broken && data.size() > need) {
        // Clusters another chain holds already stay with it (a cross-link is not guessed at).
        if (std::none_of(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(need), [&](uint32_t c) { return owned_[c]; })) {
          Cut(data, need);
          report.repaired.push_back("file " + child + ": cut its chain from " + std::to_string(data.size()) + " to " +
                                    std::to_string(need) + " clusters");
          data.resize(need);
        }
      }
      for (uint32_t c : data) owned_[c] = true;
    }
    return true;
  }

  // Two saves of one name: the newer keeps it, the other becomes NAME~1 (~2, ...), a name no
  // save answers to, as saves are found by name: blanks around it do not count.
  bool Names(const TPS2Lib::RootDir& root, Ps2RepairReport& report) {
    std::map<std::string, std::pair<uint32_t, Ps2DirEntry>> seen;
    std::set<std::string, std::less<>> taken;
    std::vector<std::pair<uint32_t, Ps2DirEntry>> listed;
    for (uint32_t i = TPS2Lib::RootDir::kFirstSave; i < std::min<uint32_t>(root.count, 2 * static_cast<uint32_t>(root.clusters.size())); ++i) {
      auto e = lib_.DirEntryAt(root.clusters, i);
      if (!e) return false;
      if (!e->InUse() || e->NameStartsWithDot()) continue;
      listed.emplace_back(i, e.value());
      taken.emplace(TrimCardText(e->Name()));
    }
    for (const auto& [index, entry] : listed) {
      auto [it, added] = seen.emplace(entry.Name(), std::make_pair(index, entry));
      if (added) continue;
      // The older of the two is renamed; equal times: the earlier entry. A save (a directory)
      // keeps its name beside any other kind of entry, whatever their times.
      auto older = it->second;
      const bool keepEntry = entry.IsDirectory() != older.second.IsDirectory() ? entry.IsDirectory()
                                                                              : ModifiedKey(entry) >= ModifiedKey(older.second);
      if (!keepEntry) {
        older = {index, entry};
      } else {
        it->second = {index, entry};
      }
      const std::string name = older.second.Name();
      std::string renamed;
      for (int k = 1; k < 1000; ++k) {
        const std::string suffix = "~" + std::to_string(k);
        renamed = name.substr(0, std::min(name.size(), kMaxCardSaveName - suffix.size())) + suffix;
        if (!taken.contains(TrimCardText(renamed))) break;
      }
      taken.emplace(TrimCardText(renamed));
      Ps2DirEntry changed = older.second;
      changed.SetName(renamed);
      Ps2Page page;
      std::copy(changed.bytes.begin(), changed.bytes.end(), page.begin());
      lib_.Stage(root.EntryPage(lib_.Layout(), older.first), page, TPS2Lib::kDirectory);
      report.repaired.push_back("two saves named " + name + ": the older one (entry " + std::to_string(older.first) +
                                ") is now " + renamed);
    }
    return true;
  }

  TPS2Lib& lib_;
  FatTable& fat_;
  std::vector<bool> owned_;
  std::vector<uint32_t> refs_;  // how many chains hold each cluster
  bool counting_ = false;
};

}  // namespace

Outcome<Ps2RepairReport> RepairPs2Card(CardPort& port, CardHost& host) {
  using R = Outcome<Ps2RepairReport>;
  Ps2RepairReport report;
  {
    TPS2Lib lib(port, host);
    if (!lib.DetectCardSize() || !lib.LoadFat()) return R::Fail(lib.LastError());
    if (!lib.EraseUnitKnown()) return R::Fail(lib.LastError());
    // Lost clusters and long chains are judged by the tables; with the layout damaged they may
    // be read from the wrong place, and freeing on their word would lose saves.
    if (Checker(lib).LayoutDamaged())
      return R::Fail("the superblock is damaged, so the card's tables cannot be trusted; nothing was repaired");
    if (!Repairer(lib).Run(report)) return R::Fail(lib.LastError().empty() ? "the card could not be read" : lib.LastError());
  }
  auto after = CheckPs2Card(port, host);
  if (!after) return R::Fail(after.error());
  report.remaining = after->problems;
  return report;
}

}  // namespace memdeck
