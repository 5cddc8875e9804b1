// TPS2Lib: writing a save from a PSU archive onto the card.
//
// The new save goes into free clusters only. Order of writes (one Flush, see tps2lib.h): the
// new save's directory and data, the allocation table with the new chains, the root entry
// (for a replaced save the same entry, switched in one page write to the new directory);
// then, in a second Flush, the replaced save's clusters are freed. A failure part way leaves
// the old save whole: at worst clusters stay allocated to nothing until a repair.
#include <algorithm>
#include <cstring>

#include "memdeck/core/safe_name.h"
#include "memdeck/ps2card/tps2lib.h"

namespace memdeck {
namespace {

uint32_t ClustersFor(uint64_t bytes) { return static_cast<uint32_t>((bytes + kPs2ClusterSize - 1) / kPs2ClusterSize); }

// Where each part of the new save goes, in the card's interleaved order: directory cluster
// 0, directory cluster 1 (entries 2 and 3), the data of entries 2 and 3, directory cluster 2
// (entries 4 and 5), their data, and so on.
struct SavePlacement {
  std::vector<uint32_t> dirClusters;
  std::vector<std::vector<uint32_t>> fileClusters;
};

SavePlacement PlaceSave(const Ps2Save& a, const std::vector<uint32_t>& run) {
  SavePlacement p;
  const std::size_t entries = a.files.size() + 2;
  const std::size_t dirCount = std::max<std::size_t>(1, (entries + 1) / 2);
  std::size_t next = 0;
  p.dirClusters.push_back(run[next++]);
  for (std::size_t j = 2; j < entries; ++j) {
    if (j % 2 == 0) p.dirClusters.push_back(run[next++]);
    std::vector<uint32_t> data;
    for (uint32_t k = 0; k < ClustersFor(a.files[j - 2].data.size()); ++k) data.push_back(run[next++]);
    p.fileClusters.push_back(std::move(data));
  }
  while (p.dirClusters.size() < dirCount) p.dirClusters.push_back(run[next++]);
  return p;
}

using Page = Ps2Page;

Page EntryPage(const Ps2DirEntry& e) {
  Page p;
  std::memcpy(p.data(), e.bytes.data(), kPs2PageSize);
  return p;
}

Page ErasedPage() {
  Page p;
  p.fill(0xFF);
  return p;
}

}  // namespace

ImportResult TPS2Lib::ImportSave(const Ps2Save& archive, bool checkName, bool silent) {
  needsRoomForBoth_ = false;
  // Entries marked deleted in the archive are not part of the save.
  Ps2Save a = archive;
  std::erase_if(a.files, [](const Ps2SaveFile& f) { return !f.entry.InUse(); });
  auto failed = [this]() {
    Report();
    host_.CloseNotices();
    return ImportResult::Failed;
  };
  const std::string name = a.header.Name();
  if (!IsAcceptableSaveName(name) || name.front() == '.') {
    Note("unacceptable save name \"" + name + "\"");
    return failed();
  }
  if (name.size() > kMaxCardSaveName) {
    Note("save name \"" + name + "\" is longer than " + std::to_string(kMaxCardSaveName) + " bytes");
    return failed();
  }
  if (a.files.size() + 2 > kMaxSaveEntries) {
    Note("save " + name + " has too many files");
    return failed();
  }
  if (!EnsureWritable()) return failed();
  auto root = ReadRoot();
  if (!root) return failed();

  // A listed save of the same name is replaced by the new one; else a deleted root entry is
  // reused before the root grows.
  std::optional<uint32_t> oldIndex;
  std::optional<uint32_t> deletedIndex;
  Ps2DirEntry old;
  for (uint32_t i = RootDir::kFirstSave; i < root->count; ++i) {
    auto e = DirEntryAt(root->clusters, i);
    if (!e) return failed();
    if (!oldIndex && e->Listed() && e->IsDirectory() && e->Name() == name) {
      oldIndex = i;
      old = e.value();
    }
    if (!deletedIndex && !e->InUse()) deletedIndex = i;
  }
  if (oldIndex && checkName && !silent) {
    const std::string question =
        host_.Text(UiText::OverwritePrefix) + std::string(TrimCardText(name)) + host_.Text(UiText::OverwriteSuffix);
    if (!host_.AskYesNo(question)) {
      host_.CloseNotices();
      return ImportResult::Declined;
    }
  }
  std::vector<std::vector<uint32_t>> oldChains;
  uint32_t oldClusterCount = 0;
  if (oldIndex) {
    auto damaged = [&](const std::string& why) {
      Note("cannot replace save " + name + ": it is damaged on the card (" + why + ")");
      return failed();
    };
    auto dirChain = fat_.Chain(old.Cluster(), 1024);
    if (!dirChain) return damaged(dirChain.error());
    oldChains.push_back(dirChain.value());
    const uint32_t n = std::min<uint32_t>(old.Length(), static_cast<uint32_t>(2 * dirChain->size()));
    for (uint32_t j = 2; j < n; ++j) {
      auto f = DirEntryAt(dirChain.value(), j);
      if (!f) return failed();
      if (!f->InUse() || f->NameStartsWithDot() || f->Length() == 0) continue;
      auto chain = fat_.Chain(f->Cluster(), fat_.AllocEnd());
      if (!chain) return damaged(chain.error());
      oldChains.push_back(chain.value());
    }
    for (const auto& c : oldChains) oldClusterCount += static_cast<uint32_t>(c.size());
  }

  const uint32_t slot = oldIndex ? *oldIndex : deletedIndex ? *deletedIndex : root->count;
  const bool appended = slot == root->count;
  const bool needRootCluster = appended && root->count == 2 * root->clusters.size();

  // Clusters: the first free run that holds the save, else any free ones.
  const std::size_t entries = a.files.size() + 2;
  uint64_t needed = std::max<std::size_t>(1, (entries + 1) / 2);
  for (const auto& f : a.files) needed += ClustersFor(f.data.size());
  const FatTable before = fat_;
  const uint64_t want = needed + (needRootCluster ? 1 : 0);
  std::vector<uint32_t> rootRun;
  std::vector<uint32_t> run;
  if (want <= fat_.AllocEnd()) {
    if (needRootCluster) {
      rootRun = fat_.FindFree(1);
      if (!rootRun.empty()) fat_.SetEntry(rootRun.front(), kFatChainEnd);  // held while the save's clusters are chosen
    }
    run = fat_.FindFreeRun(static_cast<uint32_t>(needed));
    if (run.empty()) run = fat_.FindFree(static_cast<uint32_t>(needed));
  }
  if (fat_.LoadFailed()) {
    fat_ = before;
    NoteCard("the allocation table could not be read");
    return failed();
  }
  if (run.size() < needed || (needRootCluster && rootRun.empty())) {
    fat_ = before;
    const uint64_t freeClusters = run.size() + rootRun.size();
    const std::string text = host_.Text(UiText::NoSpaceWarning);
    host_.ShowMessage(text);
    lastError_ = text + " (" + std::to_string(want) + " KB needed, " + std::to_string(freeClusters) + " KB free)";
    if (oldIndex && want <= freeClusters + oldClusterCount) {
      // Room only once the old save is gone: the old save is not given up for the new one.
      needsRoomForBoth_ = true;
      lastError_ += "; the old save " + std::string(TrimCardText(name)) +
                    " stays until the new one is written, so both must fit: back the old one up and delete it first";
    }
    host_.CloseNotices();
    return ImportResult::Failed;
  }
  host_.SetProgressPosition(1);
  host_.SetProgressRange(1, static_cast<int>(root->count) + 4);
  const SavePlacement place = PlaceSave(a, run);

  // The save's directory and data into its clusters.
  Ps2DirEntry dot = a.dot;
  WriteLe32(dot.bytes, Ps2DirEntry::kParentIndex, slot);
  auto entryAt = [&](std::size_t j) -> std::optional<Ps2DirEntry> {
    if (j == 0) return dot;
    if (j == 1) return a.dotdot;
    if (j >= entries) return std::nullopt;
    Ps2DirEntry e = a.files[j - 2].entry;
    e.SetLength(static_cast<uint32_t>(a.files[j - 2].data.size()));
    e.SetCluster(place.fileClusters[j - 2].empty() ? kFatChainEnd : place.fileClusters[j - 2].front());
    return e;
  };
  for (std::size_t k = 0; k < place.dirClusters.size(); ++k)
    for (std::size_t half = 0; half < 2; ++half) {
      const auto e = entryAt(2 * k + half);
      Stage(layout_.ClusterPage(place.dirClusters[k]) + static_cast<uint32_t>(half), e ? EntryPage(*e) : ErasedPage(), kData);
    }
  for (std::size_t f = 0; f < a.files.size(); ++f) {
    const auto& data = a.files[f].data;
    for (std::size_t k = 0; k < place.fileClusters[f].size(); ++k)
      for (std::size_t half = 0; half < 2; ++half) {
        Page p = ErasedPage();
        const std::size_t off = k * kPs2ClusterSize + half * kPs2PageSize;
        if (off < data.size()) std::memcpy(p.data(), data.data() + off, std::min<std::size_t>(kPs2PageSize, data.size() - off));
        Stage(layout_.ClusterPage(place.fileClusters[f][k]) + static_cast<uint32_t>(half), p, kData);
      }
  }
  Ps2DirEntry rootEntry = a.header;
  rootEntry.SetCluster(place.dirClusters.front());
  rootEntry.SetLength(static_cast<uint32_t>(entries));
  if (needRootCluster) {
    Stage(layout_.ClusterPage(rootRun.front()), EntryPage(rootEntry), kData);
    Stage(layout_.ClusterPage(rootRun.front()) + 1, ErasedPage(), kData);
  }

  // The allocation table: the new chains (the root grows by its new cluster).
  fat_.Link(place.dirClusters);
  for (const auto& c : place.fileClusters)
    if (!c.empty()) fat_.Link(c);
  if (needRootCluster) {
    std::vector<uint32_t> grown = root->clusters;
    grown.push_back(rootRun.front());
    fat_.Link(grown);
  }
  // Undoes the table on the card where it was written already; a repair reclaims what
  // this cannot.
  auto undo = [&]() {
    const std::string failure = lastError_;
    fat_ = before;
    pending_.clear();
    // Not when the next open finishes a rewrite from its copy: it may be the root entry,
    // which needs the table as written.
    if (!leftForNextOpen_ && StageTable(kTableAlloc)) Flush();
    lastError_ = failure;
    return failed();
  };
  if (!StageTable(kTableAlloc)) return undo();

  // The root entry and, for an appended save, the root's entry count.
  if (!needRootCluster) Stage(root->EntryPage(layout_, slot), EntryPage(rootEntry), kDirectory);
  if (appended) {
    const uint32_t countPage = layout_.ClusterPage(root->clusters.front());
    Page first{};
    if (!ReadPages(countPage, first)) return undo();
    WriteLe32(first, Ps2DirEntry::kLength, root->count + 1);
    Stage(countPage, first, kRootCount);
  }
  if (!Flush()) return undo();
  host_.StepProgress();
  host_.StepProgress();

  // The replaced save's clusters are free now.
  if (oldIndex) {
    for (const auto& c : oldChains) fat_.Free(c);
    if (!StageTable(kTableFree) || !Flush()) {
      Note("save " + name + " was written, but the old one's clusters could not be freed (" + lastError_ +
           "); a repair of the card reclaims them");
      return failed();
    }
  }
  host_.StepProgress();
  host_.CloseNotices();
  return ImportResult::Written;
}

}  // namespace memdeck
