// memdeck-cli on PS2 cards, end to end: the built program over card images through the
// virtual USB adapter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "memdeck/cli/tests/cli_test_support.h"
#include "memdeck/saves/psu.h"
#include "memdeck/saves/xps_archive.h"
#include "memdeck/ps2card/ps2_image.h"
#include "memdeck/ps2card/tests/ps2_test_card.h"

namespace memdeck {
namespace {

namespace fs = std::filesystem;

using clitest::CliRun;
using clitest::CountLines;
using clitest::Sh;
using clitest::Slurp;

class Ps2Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = clitest::FreshTestDir("ps2_cli_");
    card_ = dir_ / "card.ps2";
  }
  void TearDown() override { fs::remove_all(dir_); }

  CliRun Cli(const std::string& args, const std::string& env = "") {
    return clitest::RunInShell(
        "env " + env + " " + Sh(MEMDECK_CLI_PATH) + " --device " + Sh("image:" + card_.string()) + " " + args, dir_);
  }
  void Format() { ASSERT_EQ(Cli("format-image " + Sh(card_.string()) + " --kind ps2").code, 0); }
  bool UseSampleCard() {
    const fs::path sample = fs::path(MEMDECK_SAMPLES_DIR) / "mc01.ps2";
    if (!fs::exists(sample)) return false;
    fs::copy_file(sample, card_);
    fs::permissions(card_, fs::perms::owner_write, fs::perm_options::add);
    return true;
  }
  static fs::path Sample(const char* name) { return fs::path(MEMDECK_SAMPLES_DIR) / name; }
  // The files of two archives are the same.
  static void ExpectSameSave(const fs::path& a, const fs::path& b) {
    auto x = LoadSaveArchive(a);
    auto y = LoadSaveArchive(b);
    ASSERT_TRUE(x.ok()) << x.error();
    ASSERT_TRUE(y.ok()) << y.error();
    EXPECT_EQ(x->Name(), y->Name());
    ASSERT_EQ(x->files.size(), y->files.size());
    for (std::size_t i = 0; i < x->files.size(); ++i) {
      EXPECT_EQ(x->files[i].entry.Name(), y->files[i].entry.Name());
      EXPECT_EQ(x->files[i].data, y->files[i].data);
    }
  }
  // A PSU file of one save with files of the given sizes.
  fs::path MakePsu(const std::string& name, const std::vector<uint32_t>& sizes) {
    const Ps2Save a = testing::MakeCodedSave(name, sizes, [](std::size_t i) { return "file" + std::to_string(i); },
                                             [&name](std::size_t i, uint32_t) { return name.size() + i; });
    const fs::path p = dir_ / (name + ".psu");
    EXPECT_TRUE(WriteWholeFile(p, SerializePsu(a)).ok());
    return p;
  }

  fs::path dir_;
  fs::path card_;
};

TEST_F(Ps2Cli, FormatImageMakesSoundCardsAndNeverReplacesAFile) {
  struct Case {
    const char* flags;
    std::uintmax_t size;
  };
  for (const Case c : {Case{"", 16384u * 528}, Case{"--no-ecc", 16384u * 512}}) {
    fs::remove(card_);
    ASSERT_EQ(Cli("format-image " + Sh(card_.string()) + " --kind ps2 " + c.flags).code, 0);
    EXPECT_EQ(fs::file_size(card_), c.size);
    const CliRun info = Cli("info");
    EXPECT_EQ(info.code, 0) << info.err;
    EXPECT_EQ(info.out, "kind: ps2\nadapter: usb\nclass: 1\nfree_kb: 8134\n");
    EXPECT_EQ(Cli("check").code, 0);
    EXPECT_EQ(Cli("list").out, "");
    const CliRun again = Cli("format-image " + Sh(card_.string()) + " --kind ps2");
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(CountLines(again.err), 1);
    EXPECT_EQ(fs::file_size(card_), c.size);
  }
}

TEST_F(Ps2Cli, SampleCardListsBacksUpAndTakesUploads) {
  if (!UseSampleCard()) GTEST_SKIP() << "samples not found in " << MEMDECK_SAMPLES_DIR;
  EXPECT_EQ(Cli("info").out, "kind: ps2\nadapter: usb\nclass: 1\nfree_kb: 8075\n");
  const CliRun list = Cli("list");
  EXPECT_EQ(list.out,
            "BEDATA-SYSTEM\t6\tＹｏｕｒ　Ｓｙｓｔｅｍ Ｃｏｎｆｉｇｕｒａｔｉｏｎ\n"
            "BESCES-50501REZ\t53\tＲｅｚ\n");
  const fs::path backup = dir_ / "rez.psu";
  ASSERT_EQ(Cli("backup BESCES-50501REZ " + Sh(backup.string())).code, 0);
  ExpectSameSave(backup, Sample("BESCES-50501REZ.psu"));

  // Same name, no terminal, no --yes: refused with one line, nothing written.
  const auto before = Slurp(card_);
  const CliRun refused = Cli("upload " + Sh(Sample("BESCES-50501REZ.psu").string()));
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(CountLines(refused.err), 1);
  EXPECT_EQ(Slurp(card_), before);

  for (const char* sample : {"BESCES-50501REZ.psu", "BESCES-50501REZ.xps"}) {
    ASSERT_EQ(Cli("delete BESCES-50501REZ").code, 0);
    EXPECT_EQ(CountLines(Cli("list").out), 1);
    const CliRun up = Cli("upload " + Sh(Sample(sample).string()));
    ASSERT_EQ(up.code, 0) << up.err;
    const CliRun check = Cli("check");
    EXPECT_EQ(check.code, 0) << check.out;
    fs::remove(backup);
    ASSERT_EQ(Cli("backup BESCES-50501REZ " + Sh(backup.string())).code, 0);
    ExpectSameSave(backup, Sample("BESCES-50501REZ.psu"));
  }
  EXPECT_EQ(Cli("--yes upload " + Sh(Sample("BESCES-50501REZ.xps").string())).code, 0);
  EXPECT_EQ(Cli("list").out, list.out);
  EXPECT_EQ(Cli("info").out, "kind: ps2\nadapter: usb\nclass: 1\nfree_kb: 8075\n");
}

TEST_F(Ps2Cli, FailuresAreOneLineAndChangeNothing) {
  Format();
  const fs::path good = MakePsu("GOOD", {100});
  fs::path truncated = dir_ / "cut.psu";
  {
    auto bytes = ReadWholeFile(MakePsu("CUT", {5000})).value();
    bytes.resize(bytes.size() - 10);
    ASSERT_TRUE(WriteWholeFile(truncated, bytes).ok());
  }
  const auto before = Slurp(card_);
  struct Case {
    std::string args;
  };
  const std::vector<Case> cases = {
      {"frobnicate"},
      {""},  // no command at all
      {"backup"},
      {"backup NOSUCH " + Sh((dir_ / "x.psu").string())},
      {"delete NOSUCH"},
      {"erase"},
      {"upload " + Sh(good.string()) + " " + Sh(truncated.string())},  // all checked before any is written
      {"upload " + Sh((dir_ / "missing.psu").string())},
      {"upload " + Sh((dir_ / "notes.txt").string())},
  };
  for (const auto& c : cases) {
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_EQ(CountLines(r.err), 1) << c.args << ": " << r.err;
    EXPECT_EQ(Slurp(card_), before) << c.args;
  }
  const CliRun noCard = Cli("--device " + Sh("image:" + (dir_ / "missing.ps2").string()) + " info");
  EXPECT_EQ(noCard.code, 1);
  EXPECT_EQ(CountLines(noCard.err), 1);
  EXPECT_EQ(Cli("--help").code, 0);
}

TEST_F(Ps2Cli, FailedTransfersAreReportedAndSpareOtherSaves) {
  Format();
  const fs::path other = MakePsu("OTHER", {3000, 20});
  ASSERT_EQ(Cli("upload " + Sh(other.string())).code, 0);
  const fs::path big = MakePsu("BIG", {100000});
  const fs::path start = dir_ / "start.ps2";
  fs::copy_file(card_, start);
  // Operations are numbered from the start of each run: the table and root are read first,
  // then the save's blocks, the table and the root entry are rewritten (about 340 in all).
  for (const char* fault : {"nak:100", "short:200", "erase-fail:1", "timeout:300", "nak:320", "pull:260"}) {
    fs::copy_file(start, card_, fs::copy_options::overwrite_existing);
    const CliRun r = Cli("upload " + Sh(big.string()), std::string("CARDLINK_SIM_FAULT=") + fault);
    EXPECT_EQ(r.code, 1) << fault;
    EXPECT_EQ(CountLines(r.err), 1) << fault << ": " << r.err;
    EXPECT_EQ(Cli("list").out.find("BIG"), std::string::npos) << fault;
    const fs::path back = dir_ / "back.psu";
    fs::remove(back);
    const CliRun b = Cli("backup OTHER " + Sh(back.string()));
    ASSERT_EQ(b.code, 0) << fault << ": " << b.err;
    ExpectSameSave(back, other);
  }
}

TEST_F(Ps2Cli, ChangesThatDoNotReachTheImageAreAFailure) {
  Format();
  const fs::path psu = MakePsu("ONE", {1000});
  const std::string before = Slurp(card_);
  // A file size limit below the image's size makes writing the image back fail.
  const std::string line = "trap '' XFSZ; ulimit -f 1000; exec " + Sh(MEMDECK_CLI_PATH) + " --device " +
                           Sh("image:" + card_.string()) + " upload " + Sh(psu.string()) + " </dev/null >/dev/null 2>" +
                           Sh((dir_ / "err").string());
  const int status = std::system(("sh -c " + Sh(line)).c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(CountLines(Slurp(dir_ / "err")), 1) << Slurp(dir_ / "err");
  EXPECT_EQ(Slurp(card_), before);
}

TEST_F(Ps2Cli, DumpAndRestore) {
  Format();
  ASSERT_EQ(Cli("upload " + Sh(MakePsu("ONE", {1, 5000}).string()) + " " + Sh(MakePsu("TWO", {70000}).string())).code, 0);
  const fs::path dump = dir_ / "dump.ps2";
  ASSERT_EQ(Cli("dump " + Sh(dump.string())).code, 0);
  EXPECT_EQ(fs::file_size(dump), 16384u * 528);
  const fs::path raw = dir_ / "dump.bin";
  ASSERT_EQ(Cli("dump " + Sh(raw.string())).code, 0);
  EXPECT_EQ(fs::file_size(raw), 16384u * 512);
  const std::string list = Cli("list").out;

  ASSERT_EQ(Cli("--yes erase").code, 0);
  EXPECT_EQ(Cli("info").code, 1);  // nothing left to read
  EXPECT_EQ(Cli("restore " + Sh(dump.string())).code, 1);  // asks; nobody answers
  ASSERT_EQ(Cli("--yes restore " + Sh(dump.string())).code, 0);
  EXPECT_EQ(Cli("list").out, list);
  EXPECT_EQ(Cli("check").code, 0);
  auto a = ReadPs2ImageFile(card_);
  auto b = ReadPs2ImageFile(raw);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(a.value() == b.value());
}

}  // namespace
}  // namespace memdeck
