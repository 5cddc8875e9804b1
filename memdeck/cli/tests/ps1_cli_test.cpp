// memdeck-cli on PS1 cards, end to end: the built program over card images through the
// virtual USB adapter (CARDLINK_DEVICE=image:PATH).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "memdeck/cli/tests/cli_test_support.h"
#include "memdeck/saves/ps1_save_file.h"
#include "memdeck/ps1card/ps1_card_image.h"
#include "memdeck/ps1card/ps1_card_lib.h"
#include "memdeck/ps1card/ps1_check.h"
#include "memdeck/ps1card/tests/ps1_test_support.h"

namespace memdeck {
namespace {

namespace fs = std::filesystem;

using Result = clitest::CliRun;
using clitest::Bytes;
using clitest::Put;
using clitest::Sh;

std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(clitest::CountLines(text)); }

class Ps1Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = clitest::FreshTestDir("ps1_cli_");
    card_ = dir_ / "card.mcd";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A card with a 1-block save (Shift-JIS title) and a 3-block save on blocks 2, 5, 9.
  std::vector<uint8_t> DemoCard() {
    std::vector<uint8_t> image = FormatPs1CardImage();
    test::PlaceSave(image, {0}, "BISLPS-00001ONE", "\x83\x81\x83\x82\x83\x8a", 0x21);  // "メモリ"
    test::PlaceSave(image, {2, 5, 9}, "BESLES-00002THREE", "THREE BLOCKS", 0x22);
    return image;
  }

  Result Run(const std::string& args, const std::string& env = "") {
    return clitest::RunInShell("env CARDLINK_DEVICE=" + Sh("image:" + card_.string()) + " " + env + " " + Sh(MEMDECK_CLI_PATH) + " " + args, dir_);
  }
  std::string Path(const std::string& name) const { return Sh((dir_ / name).string()); }

  fs::path dir_;
  fs::path card_;
};

TEST_F(Ps1Cli, InfoAndListShowTheCard) {
  Put(card_, DemoCard());
  const Result info = Run("info");
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_EQ(info.out, "kind: ps1\nadapter: usb\nfree_kb: 88\n");
  const Result list = Run("list");
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out, "BISLPS-00001ONE\t8\tメモリ\nBESLES-00002THREE\t24\tTHREE BLOCKS\n");
}

// info names the adapter the card is in, the PS1 card readers too (they are not USB
// adapters, and the serial ones are no parallel port either).
TEST_F(Ps1Cli, InfoNamesTheAdapterKind) {
  Put(card_, DemoCard());
  const struct {
    const char* device;
    const char* adapter;
  } cases[] = {
      {"image:", "usb"},
      {"image-parallel:", "parallel"},
      {"sim-ps3mca:", "ps3mca"},
      {"sim-memcarduino:", "memcarduino"},
      {"sim-dexdrive:", "dexdrive"},
  };
  for (const auto& c : cases) {
    const Result info = Run("--device " + Sh(c.device + card_.string()) + " info");
    ASSERT_EQ(info.code, 0) << c.device << info.err;
    EXPECT_EQ(info.out, std::string("kind: ps1\nadapter: ") + c.adapter + "\nfree_kb: 88\n") << c.device;
  }
}

TEST_F(Ps1Cli, BackupThenUploadToAnotherCardRoundTrips) {
  const std::vector<uint8_t> image = DemoCard();
  Put(card_, image);
  const Result backup = Run("backup BESLES-00002THREE " + Path("three.ps1"));
  ASSERT_EQ(backup.code, 0) << backup.err;
  const auto file = Bytes(dir_ / "three.ps1");
  ASSERT_EQ(file.size(), 128u + 3 * 8192);
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 128, image.begin() + 3 * 128));
  const std::vector<int> chain{2, 5, 9};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_TRUE(std::equal(file.begin() + 128 + static_cast<std::ptrdiff_t>(k * 8192),
                           file.begin() + 128 + static_cast<std::ptrdiff_t>((k + 1) * 8192),
                           image.begin() + (chain[k] + 1) * 8192));
  }
  // Onto a fresh card, then back out: the same file.
  Put(card_, FormatPs1CardImage());
  ASSERT_EQ(Run("upload " + Path("three.ps1")).code, 0);
  ASSERT_EQ(Run("backup BESLES-00002THREE " + Path("again.ps1")).code, 0);
  auto again = Bytes(dir_ / "again.ps1");
  EXPECT_EQ(again.size(), file.size());
  EXPECT_TRUE(std::equal(file.begin() + 128, file.end(), again.begin() + 128));
  EXPECT_TRUE(Ps1Check(Bytes(card_)).Clean());
}

TEST_F(Ps1Cli, UploadAcceptsMcsAndAsksBeforeOverwriting) {
  Put(card_, DemoCard());
  std::vector<uint8_t> save = test::MakeSave("BISLPS-00001ONE", 2, 5).Serialize();
  Put(dir_ / "one.mcs", save);
  const auto before = Bytes(card_);
  const Result refused = Run("upload " + Path("one.mcs"));
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(Lines(refused.err), 1u) << refused.err;
  EXPECT_NE(refused.err.find("--yes"), std::string::npos) << refused.err;
  EXPECT_EQ(Bytes(card_), before);

  const Result yes = Run("--yes upload " + Path("one.mcs"));
  ASSERT_EQ(yes.code, 0) << yes.err;
  const Result list = Run("list");
  EXPECT_NE(list.out.find("BISLPS-00001ONE\t16\tSAVE"), std::string::npos) << list.out;
  EXPECT_TRUE(Ps1Check(Bytes(card_)).Clean());
}

TEST_F(Ps1Cli, BadUploadsAreRefusedBeforeTheCardIsTouched) {
  Put(card_, DemoCard());
  std::vector<uint8_t> shortFile = test::MakeSave("BESLES-SHORT", 2).Serialize();
  shortFile.resize(shortFile.size() - 100);
  Put(dir_ / "short.ps1", shortFile);
  Put(dir_ / "unsafe.ps1", test::MakeSave("../../etc", 1).Serialize());
  Put(dir_ / "big.ps1", test::MakeSave("BESLES-BIG", 13).Serialize());
  Put(dir_ / "notes.txt", std::vector<uint8_t>(300, 'x'));
  struct Case {
    const char* file;
    const char* errorPart;
  };
  const auto before = Bytes(card_);
  for (const Case c : {Case{"short.ps1", "size field"}, Case{"unsafe.ps1", "not usable"},
                       Case{"big.ps1", "not enough space"}, Case{"notes.txt", "not a PS2 or PS1 save"},
                       Case{"missing.ps1", "cannot open"}}) {
    const Result r = Run("--yes upload " + Path(c.file));
    EXPECT_EQ(r.code, 1) << c.file;
    EXPECT_EQ(Lines(r.err), 1u) << c.file << ": " << r.err;
    EXPECT_NE(r.err.find(c.errorPart), std::string::npos) << c.file << ": " << r.err;
    EXPECT_EQ(Bytes(card_), before) << c.file;
  }
}

TEST_F(Ps1Cli, DeleteMarksTheChainDeleted) {
  Put(card_, DemoCard());
  ASSERT_EQ(Run("--yes delete BESLES-00002THREE").code, 0);
  const auto image = Bytes(card_);
  EXPECT_EQ(test::StateAt(image, 2), 0xA1);
  EXPECT_EQ(test::StateAt(image, 5), 0xA2);
  EXPECT_EQ(test::StateAt(image, 9), 0xA3);
  EXPECT_TRUE(Ps1Check(image).Clean());
  const Result again = Run("--yes delete BESLES-00002THREE");
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("no save named"), std::string::npos) << again.err;
}

TEST_F(Ps1Cli, CheckReportsProblemsWithExitOne) {
  std::vector<uint8_t> image = DemoCard();
  Put(card_, image);
  const Result clean = Run("check");
  EXPECT_EQ(clean.code, 0) << clean.err << clean.out;
  image[6 * 128 + 50] ^= 0x40;  // directory frame 6: checksum no longer matches
  Put(card_, image);
  const Result bad = Run("check");
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.out.find("directory frame 6: checksum"), std::string::npos) << bad.out;
  EXPECT_EQ(Lines(bad.err), 1u) << bad.err;
}

TEST_F(Ps1Cli, DumpAndRestoreMoveTheWholeCard) {
  const std::vector<uint8_t> image = DemoCard();
  Put(card_, image);
  ASSERT_EQ(Run("dump " + Path("dump.mcd")).code, 0);
  EXPECT_EQ(Bytes(dir_ / "dump.mcd"), image);

  std::vector<uint8_t> other = FormatPs1CardImage();
  test::PlaceSave(other, {7}, "BESLES-RESTORED");
  Put(dir_ / "other.mcd", other);
  ASSERT_EQ(Run("--yes restore " + Path("other.mcd")).code, 0);
  EXPECT_EQ(Bytes(card_), other);

  Put(dir_ / "half.mcd", std::vector<uint8_t>(65536, 0));
  const Result half = Run("--yes restore " + Path("half.mcd"));
  EXPECT_EQ(half.code, 1);
  EXPECT_EQ(Bytes(card_), other);
}

TEST_F(Ps1Cli, IconWritesTheListBitmap) {
  Put(card_, DemoCard());
  ASSERT_EQ(Run("icon BISLPS-00001ONE " + Path("one.bmp")).code, 0);
  const auto bmp = Bytes(dir_ / "one.bmp");
  ASSERT_EQ(bmp.size(), 630u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(Run("icon BESLES-NONE " + Path("none.bmp")).code, 1);
  EXPECT_FALSE(fs::exists(dir_ / "none.bmp"));
}

TEST_F(Ps1Cli, FormatImageMakesACleanCardAndNeverOverwrites) {
  const fs::path image = dir_ / "new.mcd";
  const Result made = Run("format-image " + Sh(image.string()) + " --kind ps1");
  ASSERT_EQ(made.code, 0) << made.err;
  const auto bytes = Bytes(image);
  EXPECT_EQ(bytes, FormatPs1CardImage());
  EXPECT_TRUE(Ps1Check(bytes).Clean());
  Put(image, {1, 2, 3});
  const Result again = Run("format-image " + Sh(image.string()) + " --kind ps1");
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(Lines(again.err), 1u) << again.err;
  EXPECT_EQ(Bytes(image), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(Ps1Cli, AdapterFailuresStopTheOperationAndAreReported) {
  Put(card_, DemoCard());
  const auto before = Bytes(card_);
  // Operation 1 is the identification; a backup of the 3-block save then reads 16 directory
  // frames and 192 block frames: a fault on frame 100 stops it.
  const Result backup = Run("backup BESLES-00002THREE " + Path("b.ps1"), "CARDLINK_SIM_FAULT=nak:100");
  EXPECT_EQ(backup.code, 1);
  EXPECT_NE(backup.err.find("read failed"), std::string::npos) << backup.err;
  EXPECT_FALSE(fs::exists(dir_ / "b.ps1"));

  Put(dir_ / "new.ps1", test::MakeSave("BESLES-NEW", 2).Serialize());
  const Result upload = Run("upload " + Path("new.ps1"), "CARDLINK_SIM_FAULT=timeout:60");
  EXPECT_EQ(upload.code, 1);
  EXPECT_NE(upload.err.find("write failed"), std::string::npos) << upload.err;
  // The directory was never written: the card lists what it listed before.
  const auto after = Bytes(card_);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 2048, after.begin()));
  EXPECT_TRUE(Ps1Check(after).Clean());
}

}  // namespace
}  // namespace memdeck
