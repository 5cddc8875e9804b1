// TPS2Lib: listing the saves with their titles, and the two free-space figures.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "memdeck/core/safe_name.h"
#include "memdeck/saves/shift_jis.h"
#include "memdeck/ps2card/tps2lib.h"

namespace memdeck {

uint32_t Ps2SaveNode::ListedKb() const {
  uint64_t bytes = 0;
  for (const auto& c : children) bytes += c.Size;
  return static_cast<uint32_t>(std::nearbyint(static_cast<double>(bytes) / 1024.0)) +
         static_cast<uint32_t>(children.size() / 2);
}

Outcome<std::vector<Ps2SaveNode>> TPS2Lib::ScanSaves() {
  using R = Outcome<std::vector<Ps2SaveNode>>;
  auto fail = [this]() {
    Report();
    return R::Fail(lastError_);
  };
  auto root = ReadRoot();
  if (!root) return fail();
  std::vector<Ps2SaveNode> saves;
  for (uint32_t i = RootDir::kFirstSave; i < root->count; ++i) {
    auto entry = DirEntryAt(root->clusters, i);
    if (!entry) return fail();
    const Ps2DirEntry& e = entry.value();
    if (!e.Listed() || !e.IsDirectory()) continue;
    Ps2SaveNode node;
    node.dir = TPS2Dir{e.Name(), {}, e.Cluster(), e.Length()};
    node.rootIndex = i;
    auto chain = fat_.Chain(e.Cluster(), 1024);
    if (fat_.LoadFailed()) {
      NoteCard("the allocation table could not be read");
      return fail();
    }
    if (!chain) {
      NoteCard("directory " + chain.error());
      return fail();
    }
    if (e.Length() > 2 * chain->size()) {
      NoteCard("save " + e.Name() + " claims " + std::to_string(e.Length()) + " entries, its directory holds " +
               std::to_string(2 * chain->size()));
      return fail();
    }
    for (uint32_t j = 0; j < e.Length(); ++j) {
      auto child = DirEntryAt(chain.value(), j);
      if (!child) return fail();
      const Ps2DirEntry& c = child.value();
      if (!c.Listed()) {
        const std::string_view raw = c.RawName();
        node.children.push_back(TPS2Dir{std::string(raw.substr(0, std::min<std::size_t>(5, raw.find('\0')))), {}, c.Cluster(), 1024});
      } else {
        if (c.Length() >= 0x7FFFFFFFu) {
          NoteCard("file " + c.Name() + " of save " + e.Name() + " has length " + std::to_string(c.Length()));
          return fail();
        }
        node.children.push_back(TPS2Dir{c.Name(), {}, c.Cluster(), c.Length()});
      }
    }
    saves.push_back(std::move(node));
  }
  return saves;
}

bool TPS2Lib::ReadTitles(std::vector<Ps2SaveNode>& saves) {
  std::array<uint8_t, kPs2PageSize> page{};
  auto text = [&](std::size_t offset) {
    const std::string_view raw(reinterpret_cast<const char*>(page.data() + offset), 64);
    return std::string(TrimCardText(raw.substr(0, std::min<std::size_t>(raw.find('\0'), 64))));
  };
  auto readable = [&](const TPS2Dir& child) {
    return !child.Name.empty() && child.Name.front() != '.' && child.Size != 0 && fat_.InRange(child.Cluster);
  };
  for (auto& save : saves) {
    // icon.sys ("PS2D") gives the title: its first page is read first, the other files'
    // first pages only when it gives none. A PS1 save header ("SC" and an icon flag 0x11 to
    // 0x13) gives it only when the save has no icon.sys. A data file that merely starts with
    // "SC" (a product code) is not a title.
    const auto icon = std::find_if(save.children.begin(), save.children.end(),
                                   [&](const TPS2Dir& c) { return c.Name == "icon.sys" && readable(c); });
    if (icon != save.children.end()) {
      if (!ReadPages(layout_.ClusterPage(icon->Cluster), page)) return Report();
      if (std::memcmp(page.data(), "PS2D", 4) == 0 && page[0xC0] != 0) {
        save.dir.Title = text(0xC0);
        save.titleUtf8 = ShiftJisToUtf8(save.dir.Title);
        continue;
      }
    }
    std::optional<std::string> ps1Title;
    bool found = false;
    for (const auto& child : save.children) {
      if (!readable(child)) continue;
      if (!ReadPages(layout_.ClusterPage(child.Cluster), page)) return Report();
      if (std::memcmp(page.data(), "PS2D", 4) == 0) {
        save.dir.Title = text(0xC0);
        found = true;
        if (page[0xC0] != 0) break;
      } else if (!ps1Title && page[0] == 'S' && page[1] == 'C' && page[2] >= 0x11 && page[2] <= 0x13) {
        ps1Title = text(4);
      }
    }
    if (!found && ps1Title) save.dir.Title = *ps1Title;
    save.titleUtf8 = ShiftJisToUtf8(save.dir.Title);
  }
  return true;
}

bool TPS2Lib::SaveExists(const std::vector<Ps2SaveNode>& saves, std::string_view name) {
  return std::any_of(saves.begin(), saves.end(), [&](const Ps2SaveNode& s) { return s.dir.Name == name; });
}

int64_t TPS2Lib::EstimatedFreeKb(const std::vector<Ps2SaveNode>& saves) const {
  int64_t used = 0;
  for (const auto& s : saves) used += s.ListedKb();
  return (int64_t{8000} << (layout_.sizeClass - 1)) - 2 - used;
}

}  // namespace memdeck
