// TPS2Lib: deleting a save and the Format action.
#include "memdeck/ps2card/tps2lib.h"

namespace memdeck {

bool TPS2Lib::DeleteSave(std::string_view name) {
  if (!EnsureWritable()) return Report();
  auto root = ReadRoot();
  if (!root) return Report();
  std::optional<uint32_t> index;
  // Only a save in use: deleting a deleted entry again would free clusters that may belong
  // to another save by now.
  for (uint32_t i = 2; i < root->count && !index; ++i) {
    const Ps2DirEntry e = root->EntryAt(i);
    if (e.Listed() && e.IsDirectory() && e.Name() == name) index = i;
  }
  if (!index) {
    Note("no save named \"" + std::string(name) + "\" on the card");
    return Report();
  }
  const Ps2DirEntry save = root->EntryAt(*index);
  auto dirChain = fat_.Chain(save.Cluster(), 1024);
  if (!dirChain) {
    NoteCard("save " + save.Name() + ": directory " + dirChain.error());
    return Report();
  }
  auto dir = ReadDirectory(save.Cluster());
  if (!dir) return Report();
  host_.StepProgress();
  // Every chain is checked before any is freed, so a damaged save changes nothing.
  std::vector<std::vector<uint32_t>> chains;
  const uint32_t n = std::min<uint32_t>(save.Length(), static_cast<uint32_t>(dir->size() / kPs2EntrySize));
  for (uint32_t j = 2; j < n; ++j) {
    host_.StepProgress();
    const Ps2DirEntry f = Ps2DirEntry::FromBytes(std::span(dir.value()).subspan(std::size_t{j} * kPs2EntrySize));
    if (!f.InUse() || f.NameStartsWithDot() || f.Length() == 0) continue;
    auto chain = fat_.Chain(f.Cluster(), fat_.AllocEnd());
    if (!chain) {
      NoteCard("save " + save.Name() + ": file " + f.Name() + " " + chain.error());
      return Report();
    }
    chains.push_back(chain.value());
  }
  chains.push_back(dirChain.value());

  const FatTable before = fat_;
  for (const auto& c : chains) fat_.Free(c);
  // The root entry is marked deleted first: a failure after it leaves allocated clusters
  // that belong to nothing, never a listed save whose clusters are free.
  const uint32_t entryPage = root->EntryPage(layout_, *index);
  if (!EditPages({{entryPage, PageEdit{false, [](uint8_t* page) { page[1] = 0x04; }}}})) {
    fat_ = before;
    return Report();
  }
  if (!WriteBackFat()) return Report();

  // Entries 2 to 4 of the freed directory are marked deleted too, as a console does.
  std::map<uint32_t, PageEdit> marks;
  const auto& dc = dirChain.value();
  if (dc.size() > 1) {
    marks[layout_.ClusterPage(dc[1])] = PageEdit{false, [](uint8_t* page) { page[1] = 0x04; }};
    marks[layout_.ClusterPage(dc[1]) + 1] = PageEdit{false, [](uint8_t* page) { page[1] = 0x04; }};
  }
  if (dc.size() > 2) marks[layout_.ClusterPage(dc[2])] = PageEdit{false, [](uint8_t* page) { page[1] = 0x04; }};
  if (!EditPages(marks)) return Report();
  host_.StepProgress();
  return true;
}

bool TPS2Lib::EraseCard() {
  if (layout_.sizeClass >= 4) {
    Note("formatting class " + std::to_string(layout_.sizeClass) +
         " cards is not supported: their erase unit is not known; nothing was erased");
    return Report();
  }
  if (layout_.sizeClass == 1) {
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
