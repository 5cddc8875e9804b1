#include "memdeck/card/card_copy.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "memdeck/core/safe_name.h"

namespace memdeck {
namespace {

bool SamePs2Save(const Ps2Save& a, const Ps2Save& b) {
  if (a.Name() != b.Name() || a.header.Mode() != b.header.Mode() || a.files.size() != b.files.size()) return false;
  // Files compared by name: cluster numbers and entry order are the card's own.
  auto sorted = [](const Ps2Save& save) {
    std::vector<const Ps2SaveFile*> files;
    for (const Ps2SaveFile& f : save.files) files.push_back(&f);
    std::sort(files.begin(), files.end(),
              [](const Ps2SaveFile* x, const Ps2SaveFile* y) { return x->entry.Name() < y->entry.Name(); });
    return files;
  };
  const auto fa = sorted(a);
  const auto fb = sorted(b);
  for (std::size_t i = 0; i < fa.size(); ++i) {
    const Ps2DirEntry& ea = fa[i]->entry;
    const Ps2DirEntry& eb = fb[i]->entry;
    if (ea.Name() != eb.Name() || ea.Mode() != eb.Mode() || ea.Length() != eb.Length() || fa[i]->data != fb[i]->data) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool SameSave(const Save& a, const Save& b) {
  if (a.index() != b.index()) return false;
  if (const auto* pa = std::get_if<Ps2Save>(&a)) return SamePs2Save(*pa, std::get<Ps2Save>(b));
  const Ps1Save& sa = std::get<Ps1Save>(a);
  const Ps1Save& sb = std::get<Ps1Save>(b);
  return sa.Name() == sb.Name() && sa.frame.SizeBytes() == sb.frame.SizeBytes() && sa.data == sb.data;
}

std::vector<std::pair<std::size_t, std::size_t>> CommonNames(const std::vector<std::string>& left,
                                                             const std::vector<std::string>& right) {
  // A card lists each name once; should a damaged one list it twice, the first one counts.
  std::map<std::string_view, std::size_t> rightAt;
  for (std::size_t j = 0; j < right.size(); ++j) rightAt.emplace(TrimCardText(right[j]), j);
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::map<std::string_view, bool> seen;
  for (std::size_t i = 0; i < left.size(); ++i) {
    const std::string_view name = TrimCardText(left[i]);
    if (!seen.emplace(name, true).second) continue;
    if (const auto it = rightAt.find(name); it != rightAt.end()) pairs.emplace_back(i, it->second);
  }
  return pairs;
}

}  // namespace memdeck
