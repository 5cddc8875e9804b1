// Whole-card read and write below the file system, for dump and restore.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memdeck/card/card_image.h"
#include "memdeck/core/recording_host.h"
#include "memdeck/ps1card/ps1_card_image.h"
#include "memdeck/ps2card/ps2_image.h"

namespace memdeck {
namespace {

TEST(CardImage, Ps2CardRoundTripsAndAnUnformattedCardIsReadAsEightMegabytes) {
  RecordingHost host;
  MemoryPs2Card source(MakeFormattedPs2Card());
  source.MutablePages()[40 * kPs2PageSize] = 0x12;  // a mark outside the file system's pages
  auto image = ReadWholeCard(CardKind::Ps2, source, host);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image.value(), source.Pages());

  MemoryPs2Card blank(std::vector<uint8_t>(16384 * kPs2PageSize, 0xFF));
  auto blankImage = ReadWholeCard(CardKind::Ps2, blank, host);
  ASSERT_TRUE(blankImage.ok()) << blankImage.error();
  EXPECT_EQ(blankImage->size(), 16384u * kPs2PageSize);

  int asked = 0;
  auto written = WriteWholeCard(CardKind::Ps2, blank, host, image.value(), [&] { return ++asked > 0; });
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(blank.Pages(), source.Pages());
}

TEST(CardImage, AWriteIsCheckedThenConfirmedBeforeTheCardIsTouched) {
  struct Case {
    CardKind kind;
    std::size_t size;
    bool confirm;
    const char* reason;
  };
  const Case cases[] = {
      {CardKind::Ps2, 16384 * kPs2PageSize - 1, true, "not the size of a PS2 card"},
      {CardKind::Ps2, 3 * 16384 * kPs2PageSize, true, "not the size of a PS2 card"},
      {CardKind::Ps2, 2 * 16384 * kPs2PageSize, true, "class 2 card, the card is class 1"},
      {CardKind::Ps2, 16384 * kPs2PageSize, false, "not restored"},
      {CardKind::Ps1, kPs1CardBytes / 2, true, "a PS1 card image is 131072"},
      {CardKind::Ps1, kPs1CardBytes, false, "not restored"},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    MemoryPs2Card ps2(MakeFormattedPs2Card());
    MemoryPs1Port ps1(FormatPs1CardImage());
    CardPort& port = c.kind == CardKind::Ps2 ? static_cast<CardPort&>(ps2) : ps1;
    const std::vector<uint8_t> image(c.size, 0x5A);
    bool asked = false;
    auto written = WriteWholeCard(c.kind, port, host, image, [&] {
      asked = true;
      return c.confirm;
    });
    EXPECT_FALSE(written.ok()) << c.reason;
    EXPECT_NE(written.error().find(c.reason), std::string::npos) << written.error();
    EXPECT_EQ(asked, !c.confirm) << c.reason;
    EXPECT_EQ(ps2.Stats().writes + ps2.Stats().erases, 0u) << c.reason;
    EXPECT_EQ(ps1.writes, 0) << c.reason;
  }
}

TEST(CardImage, Ps1CardRoundTripsAndAFailedTransferIsNamed) {
  RecordingHost host;
  std::vector<uint8_t> bytes = FormatPs1CardImage();
  bytes[5000] = 0x77;
  MemoryPs1Port source(bytes);
  auto image = ReadWholeCard(CardKind::Ps1, source, host);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image.value(), bytes);

  MemoryPs1Port target(FormatPs1CardImage());
  ASSERT_TRUE(WriteWholeCard(CardKind::Ps1, target, host, bytes, [] { return true; }).ok());
  EXPECT_EQ(target.Image(), bytes);

  source.failReadFrame = 700;
  auto failed = ReadWholeCard(CardKind::Ps1, source, host);
  EXPECT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("frame 700"), std::string::npos) << failed.error();
  target.failWriteFrame = 9;
  auto cut = WriteWholeCard(CardKind::Ps1, target, host, FormatPs1CardImage(), [] { return true; });
  EXPECT_FALSE(cut.ok());
  EXPECT_NE(cut.error().find("part-written"), std::string::npos) << cut.error();
}

// A sink that keeps what it is given and can refuse the n-th part.
struct KeepingSink final : CardImageSink {
  std::string Begin(std::size_t cardBytes) override {
    begun = cardBytes;
    return {};
  }
  std::string Put(std::span<const uint8_t> part) override {
    if (parts == refuseAt) return "the disk is full";
    ++parts;
    largest = std::max(largest, part.size());
    bytes.insert(bytes.end(), part.begin(), part.end());
    return {};
  }
  std::size_t begun = 0, parts = 0, largest = 0, refuseAt = SIZE_MAX;
  std::vector<uint8_t> bytes;
};

// An image in memory that fails to read from failAt on.
struct FailingSource final : CardImageSource {
  FailingSource(std::vector<uint8_t> bytes, std::size_t failFrom) : image(std::move(bytes)), failAt(failFrom) {}
  std::size_t Bytes() const override { return image.size(); }
  std::string Read(std::size_t offset, std::span<uint8_t> out) override {
    if (offset + out.size() > failAt) return "image read failed";
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return {};
  }
  std::vector<uint8_t> image;
  std::size_t failAt;
};

TEST(CardImage, AStreamedReadHandsTheCardOnAPartAtATimeAndStopsAtTheSinksReason) {
  RecordingHost host;
  MemoryPs2Card ps2(MakeFormattedPs2Card());
  ps2.MutablePages()[9000 * kPs2PageSize + 7] = 0x42;
  MemoryPs1Port ps1(FormatPs1CardImage());
  struct Case {
    CardKind kind;
    CardPort* port;
    const std::vector<uint8_t>* card;
    std::size_t part;
  };
  const Case cases[] = {
      {CardKind::Ps2, &ps2, &ps2.Pages(), kPs2BlockSize},
      {CardKind::Ps1, &ps1, &ps1.Image(), kPs1FrameBytes},
  };
  for (const Case& c : cases) {
    KeepingSink whole;
    auto read = ReadWholeCardInto(c.kind, *c.port, host, whole);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(whole.begun, c.card->size());
    EXPECT_EQ(whole.largest, c.part);
    EXPECT_TRUE(whole.bytes == *c.card);

    KeepingSink full;
    full.refuseAt = 10;
    ps2.ResetStats();
    ps1.reads = 0;
    auto stopped = ReadWholeCardInto(c.kind, *c.port, host, full);
    EXPECT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(), "the disk is full");
    EXPECT_EQ(full.parts, 10u);
    // Nothing is read past the refused part (the size probe reads a few pages first).
    const uint64_t reads = c.kind == CardKind::Ps2 ? ps2.Stats().reads : static_cast<uint64_t>(ps1.reads);
    EXPECT_LE(reads, c.kind == CardKind::Ps2 ? 11u * kPs2PagesPerBlock + 8 : 11u);
  }
}

TEST(CardImage, ARestoreWritesEachEraseUnitOnceKeepsPartnerHalvesAndSkipsWhatTheCardHolds) {
  // 16 MB cards erase 32 pages at once: a change in one half must not lose the other.
  for (const int sizeClass : {1, 2}) {
    SCOPED_TRACE(sizeClass);
    RecordingHost host;
    std::vector<uint8_t> image = MakeFormattedPs2Card(sizeClass);
    const std::size_t blocks = image.size() / kPs2BlockSize;
    for (const std::size_t block : {std::size_t{40}, std::size_t{57}, blocks / 2 + 1})
      std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(block * kPs2BlockSize + 3 * kPs2PageSize), 100, 0x3C);
    std::vector<uint8_t> old = MakeFormattedPs2Card(sizeClass);
    for (const std::size_t block : {std::size_t{56}, std::size_t{90}})
      std::fill_n(old.begin() + static_cast<std::ptrdiff_t>(block * kPs2BlockSize), 600, 0x11);
    // Block 70 is the same on both; block 71, its partner on a 16 MB card, is not.
    for (std::vector<uint8_t>* pages : {&image, &old})
      std::fill_n(pages->begin() + static_cast<std::ptrdiff_t>(70 * kPs2BlockSize), 700, 0x55);
    std::fill_n(old.begin() + static_cast<std::ptrdiff_t>(71 * kPs2BlockSize), 700, 0x66);
    MemoryPs2Card card(old);
    card.SetEraseUnit(sizeClass == 1 ? 16 : 32);
    auto written = WriteWholeCard(CardKind::Ps2, card, host, image, [] { return true; });
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_TRUE(card.Pages() == image);
    // Only what held other data is erased (blocks 56, 71 (with 70 on a 16 MB card) and 90,
    // and the root's when the two cards' time stamps differ); blank blocks are written
    // without an erase.
    EXPECT_GE(card.Stats().erases, 3u);
    EXPECT_LE(card.Stats().erases, sizeClass == 1 ? 4u : 6u);

    card.ResetStats();
    ASSERT_TRUE(WriteWholeCard(CardKind::Ps2, card, host, image, [] { return true; }).ok());
    EXPECT_EQ(card.Stats().writes + card.Stats().erases, 0u);
    EXPECT_GE(card.Stats().reads, card.PageCount());
  }
}

TEST(CardImage, AnImageThatCannotBeReadHalfWayLeavesTheCardPartWrittenAndSaysSo) {
  struct Case {
    CardKind kind;
    std::vector<uint8_t> image;
  };
  std::vector<uint8_t> ps2Image = MakeFormattedPs2Card();
  std::fill(ps2Image.begin() + 100 * kPs2BlockSize, ps2Image.end(), 0x00);
  const Case cases[] = {{CardKind::Ps2, ps2Image}, {CardKind::Ps1, std::vector<uint8_t>(kPs1CardBytes, 0x00)}};
  for (const Case& c : cases) {
    RecordingHost host;
    MemoryPs2Card ps2(MakeFormattedPs2Card());
    MemoryPs1Port ps1(FormatPs1CardImage());
    CardPort& port = c.kind == CardKind::Ps2 ? static_cast<CardPort&>(ps2) : ps1;
    FailingSource source(c.image, c.image.size() / 2);
    auto written = WriteWholeCardFrom(c.kind, port, host, source, [] { return true; });
    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.error().find("image read failed"), std::string::npos) << written.error();
    EXPECT_NE(written.error().find("part-written"), std::string::npos) << written.error();
    EXPECT_GT(ps2.Stats().writes + static_cast<uint64_t>(ps1.writes), 0u);
  }
}

// A card whose adapter reaches reach pages.
struct ReachingCard final : CardPort {
  ReachingCard(MemoryPs2Card& c, uint32_t r) : card(c), reach(r) {}
  int32_t Ps2Read(int32_t page, uint8_t* buffer, int32_t length) override { return card.Ps2Read(page, buffer, length); }
  int32_t Ps2Write(int32_t page, uint8_t* buffer, int32_t length) override { return card.Ps2Write(page, buffer, length); }
  int32_t Ps2Erase(int32_t page) override { return card.Ps2Erase(page); }
  int32_t Ps1Read(int32_t, uint8_t*, int32_t) override { return -1; }
  int32_t Ps1Write(int32_t, uint8_t*, int32_t) override { return -1; }
  uint32_t Ps2PageReach() override { return reach; }
  MemoryPs2Card& card;
  uint32_t reach;
};

// The card's own pages as the image to write back.
struct CardPagesSource final : CardImageSource {
  explicit CardPagesSource(const MemoryPs2Card& c) : card(c) {}
  std::size_t Bytes() const override { return card.Pages().size(); }
  std::string Read(std::size_t offset, std::span<uint8_t> out) override {
    std::copy_n(card.Pages().begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return {};
  }
  const MemoryPs2Card& card;
};

TEST(CardImage, A64MegabyteCardIsReadAndWrittenOnlyWhereTheAdapterReachesAllOfIt) {
  MemoryPs2Card card(MakeFormattedPs2Card(4));
  for (const uint32_t reach : {65536u, 131072u}) {
    SCOPED_TRACE(reach);
    RecordingHost host;
    ReachingCard port(card, reach);
    struct CountingSink final : CardImageSink {
      std::string Begin(std::size_t cardBytes) override {
        begun = cardBytes;
        return {};
      }
      std::string Put(std::span<const uint8_t> part) override {
        got += part.size();
        return {};
      }
      std::size_t begun = 0, got = 0;
    } sink;
    auto read = ReadWholeCardInto(CardKind::Ps2, port, host, sink);
    CardPagesSource source(card);
    bool asked = false;
    card.ResetStats();
    auto written = WriteWholeCardFrom(CardKind::Ps2, port, host, source, [&] { return asked = true; });
    if (reach == 65536u) {
      EXPECT_FALSE(read.ok());
      EXPECT_NE(read.error().find("out of reach"), std::string::npos) << read.error();
      EXPECT_EQ(sink.begun, 0u);
      EXPECT_FALSE(written.ok());
      EXPECT_NE(written.error().find("out of reach"), std::string::npos) << written.error();
      EXPECT_FALSE(asked);
    } else {
      ASSERT_TRUE(read.ok()) << read.error();
      EXPECT_EQ(sink.got, card.Pages().size());
      ASSERT_TRUE(written.ok()) << written.error();
      EXPECT_TRUE(asked);
      EXPECT_GE(card.Stats().reads, 131072u);
    }
    EXPECT_EQ(card.Stats().writes + card.Stats().erases, 0u);
  }
}

}  // namespace
}  // namespace memdeck
