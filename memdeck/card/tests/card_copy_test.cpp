// The comparison of two cards' listings and of two saves.
#include <gtest/gtest.h>

#include "memdeck/card/card_copy.h"

namespace memdeck {
namespace {

TEST(CompareListings, NamesAreMatchedTrimmedAndOnceEach) {
  using M = CompareMark;
  // "B " and "B" are one name to the card libraries; a damaged card listing "A" twice counts it once.
  const std::vector<std::string> left = {"A", "B ", "C", "A"};
  const std::vector<std::string> right = {"D", "B", "A"};
  std::vector<std::pair<std::size_t, std::size_t>> asked;
  const CardComparison result = CompareListings(left, right, [&](std::size_t i, std::size_t j) {
    asked.emplace_back(i, j);
    return left[i] == "A";  // A differs, B is the same
  });
  EXPECT_EQ(asked, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 1}}));
  EXPECT_EQ(result.left, (std::vector<M>{M::Differs, M::Same, M::OnlyHere, M::OnlyHere}));
  EXPECT_EQ(result.right, (std::vector<M>{M::OnlyHere, M::Same, M::Differs}));
}

TEST(SameSave, EveryByteAndNameCountsButNotTheCardsPlaces) {
  Ps1Save a;
  a.frame.SetState(0x51);
  a.frame.SetSizeBytes(8192);
  const std::string name = "BESLES-12345";
  std::copy(name.begin(), name.end(), a.frame.bytes.begin() + 10);
  a.data.assign(8192, 0x11);
  Ps1Save b = a;
  b.frame.SetNext(3);  // another next-block link: the card's own place for it
  EXPECT_TRUE(SameSave(Save(a), Save(b)));
  b.data[8191] = 0x12;
  EXPECT_FALSE(SameSave(Save(a), Save(b)));
  b = a;
  b.frame.bytes[21] = 'X';
  EXPECT_FALSE(SameSave(Save(a), Save(b)));
  EXPECT_FALSE(SameSave(Save(a), Save(Ps2Save{})));
}

}  // namespace
}  // namespace memdeck
