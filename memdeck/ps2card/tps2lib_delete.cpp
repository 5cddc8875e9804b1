// TPS2Lib: deleting a save and the Format action.
#include "memdeck/ps2card/tps2lib.h"

namespace memdeck {

bool TPS2Lib::DeleteSave(std::string_view name) {
  if (!EnsureWritable()) return Report();
  auto root = ReadRoot();
  if (!root) return Report();
  std::optional<uint32_t> index;
  Ps2DirEntry save;
  // Only a save in use: deleting a deleted entry again would free clusters that may belong
  // to another save by now.
  for (uint32_t i = RootDir::kFirstSave; i < root->count && !index; ++i) {
    auto e = DirEntryAt(root->clusters, i);
    if (!e) return Report();
    if (e->Listed() && e->IsDirectory() && e->Name() == name) {
      index = i;
      save = e.value();
    }
  }
  if (!index) {
    Note("no save named \"" + std::string(name) + "\" on the card");
    return Report();
  }
  auto dirChain = fat_.Chain(save.Cluster(), 1024);
  if (!dirChain) {
    NoteCard("save " + save.Name() + ": directory " + dirChain.error());
    return Report();
  }
  host_.StepProgress();
  // Every chain is checked before any is freed, so a damaged save changes nothing.
  std::vector<std::vector<uint32_t>> chains;
  const uint32_t n = std::min<uint32_t>(save.Length(), static_cast<uint32_t>(2 * dirChain->size()));
  for (uint32_t j = 2; j < n; ++j) {
    host_.StepProgress();
    auto f = DirEntryAt(dirChain.value(), j);
    if (!f) return Report();
    if (!f->InUse() || f->NameStartsWithDot() || f->Length() == 0) continue;
    auto chain = fat_.Chain(f->Cluster(), fat_.AllocEnd());
    if (!chain) {
      NoteCard("save " + save.Name() + ": file " + f->Name() + " " + chain.error());
      return Report();
    }
    chains.push_back(chain.value());
  }
  chains.push_back(dirChain.value());
  if (fat_.LoadFailed()) {
    NoteCard("the allocation table could not be read");
    return Report();
  }

  // The root entry is marked deleted first: a failure after it leaves allocated clusters
  // that belong to nothing, never a listed save whose clusters are free. The freed
  // directory's pages are left as they are: nothing reads a free cluster.
  const FatTable before = fat_;
  const uint32_t entryPage = root->EntryPage(layout_, *index);
  Ps2Page marked{};
  if (!ReadPages(entryPage, marked)) return Report();
  marked[1] = 0x04;
  Stage(entryPage, marked, kDirectory);
  for (const auto& c : chains) fat_.Free(c);
  if (!StageTable(kTableFree) || !Flush()) {
    fat_ = before;
    return Report();
  }
  host_.StepProgress();
  return true;
}

bool TPS2Lib::EraseCard() {
  if (layout_.sizeClass >= 4) {
    if (!EraseUnitKnown()) {
      lastError_ += "; nothing was erased";
      return Report();
    }
    if (layout_.cardPages > reach_) {
      Note("the adapter reaches " + std::to_string(reach_) + " of the card's " + std::to_string(layout_.cardPages) +
           " pages; nothing was erased");
      return Report();
    }
  }
  if (layout_.sizeClass == 1 || layout_.sizeClass >= 4) {
    for (uint32_t i = 0; i < layout_.cardPages / kPs2PagesPerBlock; ++i) {
      if (!EraseBlock(kPs2PagesPerBlock * i)) return Report();
      host_.StepProgress();
      host_.ProcessEvents();
    }
    return true;
  }
  if (layout_.sizeClass == 0) {
    Note("the card size is not known");
    return Report();
  }
  if (!EraseBlock(0)) return Report();
  host_.StepProgress();
  return true;
}

}  // namespace memdeck
