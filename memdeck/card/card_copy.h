// What copying a save from one card to another needs beyond the volumes: whether the copy a
// card holds is the save that was read, and which saves two cards hold differently.
#pragma once

#include <string>
#include <vector>

#include "memdeck/saves/save.h"

namespace memdeck {

// True when b is the same save as a: names, sizes and every byte of data. The places a card
// gives a save (clusters, blocks, entry order) are the card's own and do not count.
bool SameSave(const Save& a, const Save& b);

// How a save on one card stands against the other card.
enum class CompareMark { Same, Differs, OnlyHere };

// Marks for two listings, one per name in the same order: OnlyHere for a name the other list
// lacks (names compared trimmed, as the card libraries compare them); for a name on both,
// differs(i, j) decides between Same and Differs (i in left, j in right).
struct CardComparison {
  std::vector<CompareMark> left;
  std::vector<CompareMark> right;
};
template <typename Differs>
CardComparison CompareListings(const std::vector<std::string>& left, const std::vector<std::string>& right,
                               Differs differs);

// The pairs of indexes (left, right) of the names both listings hold.
std::vector<std::pair<std::size_t, std::size_t>> CommonNames(const std::vector<std::string>& left,
                                                             const std::vector<std::string>& right);

template <typename Differs>
CardComparison CompareListings(const std::vector<std::string>& left, const std::vector<std::string>& right,
                               Differs differs) {
  CardComparison result{std::vector<CompareMark>(left.size(), CompareMark::OnlyHere),
                        std::vector<CompareMark>(right.size(), CompareMark::OnlyHere)};
  for (const auto& [i, j] : CommonNames(left, right)) {
    const CompareMark mark = differs(i, j) ? CompareMark::Differs : CompareMark::Same;
    result.left[i] = mark;
    result.right[j] = mark;
  }
  return result;
}

}  // namespace memdeck
