#include "virtual_card.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <vector>

#include "card_image.h"
#include "common/ps2_ecc.h"
#include "test_support.h"

namespace cardlink {
namespace {

using test::Pattern;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::vector<uint8_t> Page(const VirtualCard& card, uint32_t page) {
  std::vector<uint8_t> raw(528);
  EXPECT_TRUE(card.ReadPage(page, raw.data()));
  return raw;
}

TEST(VirtualCard, ProgrammedPageCarriesDataAndEcc) {
  auto card = VirtualCard::NewPs2(1024);
  const std::vector<uint8_t> data = Pattern(512, 1);
  ASSERT_EQ(card->ProgramPage(5, data.data(), 512), FlashResult::Ok);
  const std::vector<uint8_t> raw = Page(*card, 5);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), raw.begin()));
  EXPECT_TRUE(ps2ecc::EccMatches(raw.data()));
  EXPECT_TRUE(ps2ecc::IsErased(Page(*card, 4).data()));
}

TEST(VirtualCard, ShortProgramLeavesTheRestOfThePageErased) {
  auto card = VirtualCard::NewPs2(1024);
  const std::vector<uint8_t> data = Pattern(100, 2);
  ASSERT_EQ(card->ProgramPage(0, data.data(), data.size()), FlashResult::Ok);
  const std::vector<uint8_t> raw = Page(*card, 0);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), raw.begin()));
  EXPECT_TRUE(std::all_of(raw.begin() + 100, raw.begin() + 512, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(ps2ecc::EccMatches(raw.data()));
}

TEST(VirtualCard, ProgrammingAnUnerasedPageFailsAndKeepsIt) {
  auto card = VirtualCard::NewPs2(1024);
  const std::vector<uint8_t> first = Pattern(512, 3);
  const std::vector<uint8_t> second = Pattern(512, 4);
  ASSERT_EQ(card->ProgramPage(7, first.data(), 512), FlashResult::Ok);
  const std::vector<uint8_t> before = Page(*card, 7);
  EXPECT_EQ(card->ProgramPage(7, second.data(), 512), FlashResult::NotErased);
  EXPECT_EQ(Page(*card, 7), before);
  // The same bytes again need no bit set: flash accepts that.
  EXPECT_EQ(card->ProgramPage(7, first.data(), 512), FlashResult::Ok);
}

TEST(VirtualCard, EraseClearsExactlyTheBlockHoldingThePage) {
  auto card = VirtualCard::NewPs2(1024);
  const std::vector<uint8_t> data = Pattern(512, 5);
  for (uint32_t page = 15; page <= 32; ++page) {
    ASSERT_EQ(card->ProgramPage(page, data.data(), 512), FlashResult::Ok);
  }
  ASSERT_EQ(card->EraseBlock(21), FlashResult::Ok);  // block 1: pages 16-31
  EXPECT_FALSE(ps2ecc::IsErased(Page(*card, 15).data()));
  for (uint32_t page = 16; page < 32; ++page) EXPECT_TRUE(ps2ecc::IsErased(Page(*card, page).data()));
  EXPECT_FALSE(ps2ecc::IsErased(Page(*card, 32).data()));
  EXPECT_EQ(card->ProgramPage(20, Pattern(512, 6).data(), 512), FlashResult::Ok);
}

TEST(VirtualCard, AddressesPastTheCardAreRefused) {
  auto ps2 = VirtualCard::NewPs2(1024);
  uint8_t raw[528];
  EXPECT_FALSE(ps2->ReadPage(1024, raw));
  EXPECT_EQ(ps2->ProgramPage(1024, raw, 512), FlashResult::OutOfRange);
  EXPECT_EQ(ps2->ProgramPage(0, raw, 513), FlashResult::OutOfRange);
  EXPECT_EQ(ps2->EraseBlock(1024), FlashResult::OutOfRange);
  auto ps1 = VirtualCard::NewPs1();
  EXPECT_FALSE(ps1->ReadFrame(1024, raw));
  EXPECT_FALSE(ps1->WriteFrame(0, raw, 129));
  EXPECT_FALSE(ps1->ReadPage(0, raw));
}

struct LayoutCase {
  uint64_t size;
  bool known;
  CardKind kind;
  uint32_t units;
  bool ecc;
};

TEST(ImageLayout, SizeDecidesTheCard) {
  const LayoutCase cases[] = {
      {131072, true, CardKind::Ps1, 1024, false},
      {8650752, true, CardKind::Ps2, 16384, true},   // 8 MB card with ECC
      {8388608, true, CardKind::Ps2, 16384, false},  // 8 MB card without
      {1024 * 528, true, CardKind::Ps2, 1024, true},
      {1024 * 512, true, CardKind::Ps2, 1024, false},
      {65536ull * 528, true, CardKind::Ps2, 65536, true},
      {131072ull * 528, false, CardKind::Ps2, 0, false},  // pages past a 16-bit address
      {512 * 528, false, CardKind::Ps2, 0, false},
      {3000 * 528, false, CardKind::Ps2, 0, false},
      {131073, false, CardKind::Ps1, 0, false},
      {0, false, CardKind::Ps1, 0, false},
  };
  for (const LayoutCase& c : cases) {
    const auto layout = LayoutForImageSize(c.size);
    ASSERT_EQ(layout.has_value(), c.known) << c.size;
    if (!layout) continue;
    EXPECT_EQ(layout->kind, c.kind) << c.size;
    EXPECT_EQ(layout->units, c.units) << c.size;
    EXPECT_EQ(layout->ecc, c.ecc) << c.size;
  }
}

TEST(CardImage, UnknownSizeAndMissingFileSayWhy) {
  TempDir dir;
  WriteFile(dir / "odd.bin", std::vector<uint8_t>(1000));
  std::string error;
  EXPECT_EQ(CardImage::Open((dir / "odd.bin").string(), &error), nullptr);
  EXPECT_NE(error.find("1000 bytes"), std::string::npos) << error;
  EXPECT_EQ(CardImage::Open((dir / "none.ps2").string(), &error), nullptr);
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_EQ(CardImage::Open(dir.Path().string(), &error), nullptr);
}

TEST(CardImage, ImageWithoutEccKeepsItsSizeAndGainsEccInMemory) {
  TempDir dir;
  std::vector<uint8_t> file(1024 * 512, 0xFF);
  const std::vector<uint8_t> page3 = Pattern(512, 9);
  std::copy(page3.begin(), page3.end(), file.begin() + 3 * 512);
  WriteFile(dir / "card.bin", file);
  std::string error;
  auto image = CardImage::Open((dir / "card.bin").string(), &error);
  ASSERT_NE(image, nullptr) << error;
  EXPECT_TRUE(ps2ecc::EccMatches(Page(image->Card(), 3).data()));
  EXPECT_TRUE(ps2ecc::IsErased(Page(image->Card(), 4).data()));

  const std::vector<uint8_t> page4 = Pattern(512, 10);
  ASSERT_EQ(image->Card().ProgramPage(4, page4.data(), 512), FlashResult::Ok);
  ASSERT_TRUE(image->WriteBack(&error)) << error;
  const std::vector<uint8_t> saved = ReadFile(dir / "card.bin");
  ASSERT_EQ(saved.size(), file.size());
  EXPECT_TRUE(std::equal(page3.begin(), page3.end(), saved.begin() + 3 * 512));
  EXPECT_TRUE(std::equal(page4.begin(), page4.end(), saved.begin() + 4 * 512));
}

TEST(CardImage, WriteBackReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  WriteFile(dir / "card.ps2", std::vector<uint8_t>(1024 * 528, 0xFF));
  std::string error;
  auto image = CardImage::Open((dir / "card.ps2").string(), &error);
  ASSERT_NE(image, nullptr) << error;
  ASSERT_EQ(image->Card().ProgramPage(1023, Pattern(512, 11).data(), 512), FlashResult::Ok);
  ASSERT_TRUE(image->WriteBack(&error)) << error;
  const std::vector<uint8_t> saved = ReadFile(dir / "card.ps2");
  ASSERT_EQ(saved.size(), 1024u * 528u);
  EXPECT_TRUE(ps2ecc::EccMatches(saved.data() + 1023 * 528));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// A file size limit makes the write fail midway, even for root.
TEST(CardImage, FailedWriteBackLeavesTheOldImage) {
  TempDir dir;
  const std::vector<uint8_t> original(131072, 0x11);
  WriteFile(dir / "card.mcr", original);
  std::string error;
  auto image = CardImage::Open((dir / "card.mcr").string(), &error);
  ASSERT_NE(image, nullptr) << error;
  ASSERT_TRUE(image->Card().WriteFrame(3, Pattern(128, 12).data(), 128));

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = image->WriteBack(&error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(written);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadFile(dir / "card.mcr"), original);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  // Without the limit the same changes go through.
  EXPECT_TRUE(image->WriteBack(&error)) << error;
  EXPECT_NE(ReadFile(dir / "card.mcr"), original);
}

// Replacing the file needs only the folder's permission; a card image the user cannot write
// must still keep its bytes. Root may write any file, so the rule is shown as an ordinary user.
TEST(CardImage, WriteProtectedImageIsNotReplaced) {
  TempDir dir;
  const std::filesystem::path path = dir / "card.mcr";
  const std::vector<uint8_t> original(131072, 0x22);
  WriteFile(path, original);
  namespace fs = std::filesystem;
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir.Path(), fs::perms::all);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    std::string error;
    auto image = CardImage::Open(path.string(), &error);
    if (!image || !image->Card().WriteFrame(3, Pattern(128, 13).data(), 128)) ::_exit(2);
    ::_exit(image->WriteBack(&error) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write-back went through, 2: setup failed";
  EXPECT_TRUE(ReadFile(path) == original);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 1);
}

// The replacement file is made by whoever runs the adapter; a card image written back by root
// must still belong to its owner, or the owner can no longer write it.
TEST(CardImage, WriteBackKeepsTheImagesOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the image another owner needs root";
  TempDir dir;
  const std::filesystem::path path = dir / "card.mcr";
  WriteFile(path, std::vector<uint8_t>(131072, 0x33));
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  std::string error;
  auto image = CardImage::Open(path.string(), &error);
  ASSERT_NE(image, nullptr) << error;
  ASSERT_TRUE(image->Card().WriteFrame(5, Pattern(128, 14).data(), 128));
  ASSERT_TRUE(image->WriteBack(&error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(ReadFile(path)[5 * 128], Pattern(128, 14)[0]);
}

TEST(CardImage, UnchangedCardIsNotWritten) {
  const auto sample = test::SampleCard();
  if (sample.empty()) GTEST_SKIP() << "samples folder absent: " << MEMDECK_SAMPLES_DIR;
  // The sample is read-only: opening and closing it must not need to write it.
  std::string error;
  auto image = CardImage::Open(sample.string(), &error);
  ASSERT_NE(image, nullptr) << error;
  EXPECT_TRUE(image->WriteBack(&error)) << error;
}

}  // namespace
}  // namespace cardlink
