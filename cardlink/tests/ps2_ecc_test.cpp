#include "common/ps2_ecc.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "test_support.h"

namespace {

using cardlink::test::ReadFile;
using cardlink::test::SampleCard;

TEST(Ps2Ecc, ErasedAndZeroChunksHaveTheNeutralCode) {
  const std::vector<uint8_t> ff(128, 0xFF);
  const std::vector<uint8_t> zero(128, 0x00);
  const std::array<uint8_t, 3> neutral{0x77, 0x7F, 0x7F};
  EXPECT_EQ(ps2ecc::ChunkEcc(ff.data()), neutral);
  EXPECT_EQ(ps2ecc::ChunkEcc(zero.data()), neutral);
}

// A Hamming code tells every single-bit error apart: each of the 1024 bit flips of a chunk
// must give its own code, different from the unflipped chunk's.
TEST(Ps2Ecc, EverySingleBitFlipGivesADistinctCode) {
  std::vector<uint8_t> chunk = cardlink::test::Pattern(128, 7);
  const std::array<uint8_t, 3> clean = ps2ecc::ChunkEcc(chunk.data());
  std::set<std::array<uint8_t, 3>> codes;
  for (size_t byte = 0; byte < 128; ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      chunk[byte] = static_cast<uint8_t>(chunk[byte] ^ (1u << bit));
      const std::array<uint8_t, 3> code = ps2ecc::ChunkEcc(chunk.data());
      chunk[byte] = static_cast<uint8_t>(chunk[byte] ^ (1u << bit));
      EXPECT_NE(code, clean) << "byte " << byte << " bit " << bit;
      codes.insert(code);
    }
  }
  EXPECT_EQ(codes.size(), 1024u);
}

TEST(Ps2Ecc, PageCodesFollowChunkOrderThenFourZeroBytes) {
  const std::vector<uint8_t> data = cardlink::test::Pattern(512, 3);
  uint8_t spare[16];
  std::fill(std::begin(spare), std::end(spare), 0xAA);
  ps2ecc::PageEcc(data.data(), spare);
  for (size_t c = 0; c < 4; ++c) {
    const std::array<uint8_t, 3> code = ps2ecc::ChunkEcc(data.data() + 128 * c);
    EXPECT_EQ(spare[3 * c], code[0]);
    EXPECT_EQ(spare[3 * c + 1], code[1]);
    EXPECT_EQ(spare[3 * c + 2], code[2]);
  }
  for (size_t k = 12; k < 16; ++k) EXPECT_EQ(spare[k], 0x00);
}

// The sample card was formatted and written by a console: every programmed page carries the
// code we compute, spare tail included. Page 1 is the one exception: the tool that made the
// sample patched its data without updating its spare bytes (it still holds an erased page's
// code), so it must fail the check.
TEST(Ps2Ecc, MatchesEveryProgrammedPageOfTheSampleCard) {
  const auto path = SampleCard();
  if (path.empty()) GTEST_SKIP() << "samples folder absent: " << MEMDECK_SAMPLES_DIR;
  const std::vector<uint8_t> image = ReadFile(path);
  ASSERT_EQ(image.size(), 16384u * 528u);
  size_t programmed = 0;
  size_t matching = 0;
  std::vector<size_t> mismatched;
  for (size_t page = 0; page < 16384; ++page) {
    const uint8_t* raw = image.data() + page * 528;
    if (ps2ecc::IsErased(raw)) continue;
    ++programmed;
    uint8_t spare[16];
    ps2ecc::PageEcc(raw, spare);
    if (std::equal(spare, spare + 16, raw + 512)) {
      ++matching;
      EXPECT_TRUE(ps2ecc::EccMatches(raw)) << page;
    } else {
      mismatched.push_back(page);
      EXPECT_FALSE(ps2ecc::EccMatches(raw)) << page;
    }
  }
  EXPECT_EQ(programmed, 224u);
  EXPECT_EQ(matching, 223u);
  EXPECT_EQ(mismatched, std::vector<size_t>{1});
}

}  // namespace
