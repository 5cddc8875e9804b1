#include "memdeck/ps1card/ps1_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "memdeck/ps1card/ps1_card_image.h"
#include "memdeck/ps1card/tests/ps1_test_support.h"

namespace memdeck {
namespace {

using test::PlaceSave;
using test::PutDirectoryFrame;

TEST(Ps1CardImage, FormattedCardLooksLikeAConsoleFormattedOne) {
  const std::vector<uint8_t> image = FormatPs1CardImage();
  ASSERT_EQ(image.size(), 131072u);
  EXPECT_EQ(image[0], 'M');
  EXPECT_EQ(image[1], 'C');
  EXPECT_EQ(image[127], 0x0E);
  for (int i = 1; i <= 15; ++i) {
    EXPECT_EQ(image[i * 128], 0xA0) << i;
    EXPECT_EQ(image[i * 128 + 8], 0xFF) << i;
    EXPECT_EQ(image[i * 128 + 127], 0xA0) << i;
  }
  for (int i = 16; i < 36; ++i) {
    EXPECT_EQ(image[i * 128], 0xFF) << i;  // no broken sector
    EXPECT_EQ(image[i * 128 + 4], 0x00) << i;
  }
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 128, image.begin() + 63 * 128));
  const Ps1CheckResult check = Ps1Check(image);
  EXPECT_TRUE(check.Clean());
  EXPECT_EQ(check.freeBlocks, 15);
  EXPECT_EQ(check.saves, 0);
}

struct CheckCase {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> damage;
  const char* problemPart;  // nullptr: clean
};

class Ps1CheckFinds : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Ps1CheckFinds, TheProblem) {
  const CheckCase& c = GetParam();
  std::vector<uint8_t> image = FormatPs1CardImage();
  PlaceSave(image, {2, 5, 9}, "BESLES-GOOD");
  c.damage(image);
  const Ps1CheckResult check = Ps1Check(image);
  if (c.problemPart == nullptr) {
    EXPECT_TRUE(check.Clean()) << c.what << ": " << (check.problems.empty() ? "" : check.problems[0]);
    return;
  }
  ASSERT_FALSE(check.Clean()) << c.what;
  bool found = false;
  for (const auto& p : check.problems) found = found || p.find(c.problemPart) != std::string::npos;
  EXPECT_TRUE(found) << c.what << ": first problem: " << check.problems[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ps1CheckFinds,
    ::testing::Values(
        CheckCase{"clean 3-block save", [](std::vector<uint8_t>&) {}, nullptr},
        CheckCase{"deleted save is fine", [](std::vector<uint8_t>& i) {
                    PutDirectoryFrame(i, 0, 0xA1, 8192, 0xFFFF, "BESLES-OLD");
                  }, nullptr},
        CheckCase{"bad checksum", [](std::vector<uint8_t>& i) { i[6 * 128 + 40] ^= 0x10; }, "checksum"},
        CheckCase{"header without MC", [](std::vector<uint8_t>& i) { i[0] = 0; }, "\"MC\""},
        CheckCase{"unknown state", [](std::vector<uint8_t>& i) { PutDirectoryFrame(i, 0, 0x77, 0, 0xFFFF, ""); },
                  "unknown state"},
        CheckCase{"link outside the card", [](std::vector<uint8_t>& i) {
                    PutDirectoryFrame(i, 5, 0x52, 0, 0x00FF, "");
                  }, "outside the card"},
        CheckCase{"loop", [](std::vector<uint8_t>& i) { PutDirectoryFrame(i, 9, 0x53, 0, 2, ""); }, "loop"},
        CheckCase{"size field disagrees with the chain", [](std::vector<uint8_t>& i) {
                    PutDirectoryFrame(i, 2, 0x51, 2 * 8192, 5, "BESLES-GOOD");
                  }, "chain has 3"},
        CheckCase{"size not whole blocks", [](std::vector<uint8_t>& i) {
                    PutDirectoryFrame(i, 2, 0x51, 3 * 8192 + 1, 5, "BESLES-GOOD");
                  }, "not 1 to 15"},
        CheckCase{"middle block marked last", [](std::vector<uint8_t>& i) {
                    PutDirectoryFrame(i, 5, 0x53, 0, 9, "");
                  }, "expected 0x52"},
        CheckCase{"orphan block", [](std::vector<uint8_t>& i) { PutDirectoryFrame(i, 12, 0x52, 0, 0xFFFF, ""); },
                  "no save links"},
        CheckCase{"two saves share a block", [](std::vector<uint8_t>& i) {
                    PutDirectoryFrame(i, 0, 0x51, 2 * 8192, 9, "BESLES-THIEF");
                    i[8192] = 'S';
                    i[8193] = 'C';
                  }, "another save"},
        CheckCase{"first block without SC", [](std::vector<uint8_t>& i) { i[3 * 8192] = 0; }, "\"SC\""},
        // Some games (Mega Man X4 among them) write their header mark in lower case.
        CheckCase{"lower-case sc mark is a game's own", [](std::vector<uint8_t>& i) {
                    i[3 * 8192] = 's';
                    i[3 * 8192 + 1] = 'c';
                  }, nullptr}));

TEST(Ps1Check, DirectoryOnlyDataSkipsTheBlockHeaders) {
  std::vector<uint8_t> image = FormatPs1CardImage();
  PlaceSave(image, {0}, "BESLES-ONE");
  image[8192] = 0;  // no "SC", but the blocks are not given
  EXPECT_TRUE(Ps1Check(std::span(image).first(2048)).Clean());
  EXPECT_FALSE(Ps1Check(image).Clean());
  EXPECT_FALSE(Ps1Check(std::span(image).first(100)).Clean());
}

}  // namespace
}  // namespace memdeck
