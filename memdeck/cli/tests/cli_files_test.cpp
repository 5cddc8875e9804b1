// memdeck-cli's files, end to end on cards of both kinds: which format an output name gets,
// folders and links at the output, uploads of many files, convert and formats.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "memdeck/cli/tests/cli_test_support.h"
#include "memdeck/ps1card/tests/ps1_test_support.h"
#include "memdeck/saves/psu.h"
#include "memdeck/saves/save_format.h"

namespace memdeck {
namespace {

namespace fs = std::filesystem;

using clitest::CliRun;
using clitest::CountLines;
using clitest::Sh;
using clitest::Slurp;

Ps2Save MakePs2Save(const std::string& name, uint32_t size) {
  Ps2Save a;
  a.header = Ps2DirEntry::Make(kPs2ModeDirectory, 3, name);
  a.dot = Ps2DirEntry::Make(kPs2ModeDirectory, 0, ".");
  a.dotdot = Ps2DirEntry::Make(kPs2ModeDirectory, 0, "..");
  Ps2SaveFile f;
  f.entry = Ps2DirEntry::Make(kPs2ModeFile, size, "data");
  f.data.assign(size, static_cast<uint8_t>(name.size()));
  a.files.push_back(f);
  return a;
}

class CliFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = clitest::FreshTestDir("cli_files_"); }
  void TearDown() override { fs::remove_all(dir_); }

  CliRun Cli(const std::string& args) {
    return clitest::RunInShell(Sh(MEMDECK_CLI_PATH) + " --device " + Sh("image:" + card_.string()) + " " + args, dir_);
  }
  // A formatted card of the kind with one save on it.
  void MakeCard(CardKind kind) {
    card_ = dir_ / (kind == CardKind::Ps2 ? "card.ps2" : "card.mcd");
    ASSERT_EQ(Cli("format-image " + Sh(card_.string()) + " --kind " + (kind == CardKind::Ps2 ? "ps2" : "ps1")).code, 0);
    const fs::path save = kind == CardKind::Ps2 ? Ps2File("BESLES-ONE", 3000) : Ps1File("BESLES-ONE", 1);
    ASSERT_EQ(Cli("upload " + Sh(save.string())).code, 0);
  }
  fs::path Ps2File(const std::string& name, uint32_t size) {
    const fs::path p = dir_ / (name + ".psu");
    EXPECT_TRUE(WriteWholeFile(p, SerializePsu(MakePs2Save(name, size))).ok());
    return p;
  }
  fs::path Ps1File(const std::string& name, int blocks) {
    const fs::path p = dir_ / (name + ".ps1");
    EXPECT_TRUE(WriteWholeFile(p, test::MakeSave(name, blocks).Serialize()).ok());
    return p;
  }
  // The format the file is read as (the extension settles formats of one layout).
  static std::string FormatOf(const fs::path& p) {
    auto bytes = ReadWholeFile(p);
    if (!bytes) return "unreadable";
    auto read = ReadSaveBytes(bytes.value(), p.filename().string());
    return read ? std::string(read->format->id) : "not a save";
  }

  fs::path dir_;
  fs::path card_;
};

TEST_F(CliFiles, BackupWritesTheFormatTheOutputNames) {
  struct Case {
    CardKind kind;
    std::string out;
    std::string flags;
    std::string format;  // empty: refused, nothing written
  };
  const std::vector<Case> cases = {
      {CardKind::Ps2, "a.psu", "", "psu"},
      {CardKind::Ps2, "a.PSU", "", "psu"},
      {CardKind::Ps2, "a.bin", "", "psu"},  // no known extension: the kind's default
      {CardKind::Ps2, "noext", "", "psu"},
      {CardKind::Ps2, "a.bin", "--format psu", "psu"},
      {CardKind::Ps2, "a.xps", "", ""},              // read only
      {CardKind::Ps2, "a.ps1", "", ""},              // a PS1 format
      {CardKind::Ps2, "a.bin", "--format mcs", ""},  // a PS1 format
      {CardKind::Ps2, "a.bin", "--format nosuch", ""},
      {CardKind::Ps1, "a.ps1", "", "ps1"},
      {CardKind::Ps1, "a.mcs", "", "mcs"},
      {CardKind::Ps1, "a.bin", "", "ps1"},
      {CardKind::Ps1, "a.bin", "--format=ps1", "ps1"},
      {CardKind::Ps1, "a.bin", "--format=nosuch", ""},
      {CardKind::Ps1, "a.psu", "", ""},
      {CardKind::Ps1, "a.bin", "--format psu", ""},
  };
  for (const CardKind kind : {CardKind::Ps2, CardKind::Ps1}) {
    MakeCard(kind);
    for (const Case& c : cases) {
      if (c.kind != kind) continue;
      const fs::path out = dir_ / c.out;
      fs::remove(out);
      const CliRun r = Cli("backup BESLES-ONE " + Sh(out.string()) + " " + c.flags);
      const std::string what = c.out + " " + c.flags;
      if (c.format.empty()) {
        EXPECT_EQ(r.code, 1) << what;
        EXPECT_EQ(CountLines(r.err), 1) << what << ": " << r.err;
        EXPECT_FALSE(fs::exists(out)) << what;
      } else {
        EXPECT_EQ(r.code, 0) << what << ": " << r.err;
        EXPECT_EQ(FormatOf(out), c.format) << what;
      }
    }
  }
}

TEST_F(CliFiles, BackupRefusesFoldersAndTheRootEntries) {
  MakeCard(CardKind::Ps2);
  const fs::path folder = dir_ / "folder";
  fs::create_directories(folder);
  for (const std::string& out : {folder.string() + "/", folder.string()}) {
    const CliRun r = Cli("--yes backup BESLES-ONE " + Sh(out));
    EXPECT_EQ(r.code, 1) << out;
    EXPECT_NE(r.err.find("is a folder"), std::string::npos) << r.err;
    EXPECT_EQ(CountLines(r.err), 1) << r.err;
    EXPECT_TRUE(fs::is_empty(folder)) << out;
  }
  // A folder that is not there: the system's reason, never a "Success".
  const CliRun missing = Cli("backup BESLES-ONE " + Sh((dir_ / "missing" / "x.psu").string()));
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.err.find("Success"), std::string::npos) << missing.err;
  // PS2 icons are 3D models: no list bitmap to write.
  const CliRun icon = Cli("icon BESLES-ONE " + Sh((dir_ / "icon.bmp").string()));
  EXPECT_EQ(icon.code, 1);
  EXPECT_EQ(CountLines(icon.err), 1) << icon.err;
  EXPECT_FALSE(fs::exists(dir_ / "icon.bmp"));
  for (const char* name : {".", ".."}) {
    const fs::path out = dir_ / "root.psu";
    const CliRun r = Cli(std::string("backup ") + name + " " + Sh(out.string()));
    EXPECT_EQ(r.code, 1) << name;
    EXPECT_NE(r.err.find("is not a save"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out)) << name;
  }
}

TEST_F(CliFiles, AnOutputLinkIsAskedAboutAndReplacedNeverWrittenThrough) {
  for (const CardKind kind : {CardKind::Ps2, CardKind::Ps1}) {
    MakeCard(kind);
    const fs::path target = dir_ / "target.txt";
    WriteWholeFile(target, std::vector<uint8_t>{'k', 'e', 'e', 'p'});
    for (const char* command : {"backup BESLES-ONE", "dump"}) {
      const fs::path link = dir_ / (kind == CardKind::Ps2 ? "link.psu" : "link.ps1");
      fs::remove(link);
      fs::create_symlink(target, link);
      const CliRun refused = Cli(std::string(command) + " " + Sh(link.string()));
      EXPECT_EQ(refused.code, 1) << command;
      EXPECT_NE(refused.err.find("not replaced"), std::string::npos) << refused.err;
      EXPECT_TRUE(fs::is_symlink(link)) << command;
      const CliRun yes = Cli(std::string("--yes ") + command + " " + Sh(link.string()));
      EXPECT_EQ(yes.code, 0) << command << ": " << yes.err;
      EXPECT_FALSE(fs::is_symlink(link)) << command;
      EXPECT_GT(fs::file_size(link), 4u) << command;
      EXPECT_EQ(Slurp(target), "keep") << command;
    }
  }
}

TEST_F(CliFiles, UploadChecksEveryFileFirstAndNamesWhatWasWritten) {
  MakeCard(CardKind::Ps1);  // 14 blocks free
  const fs::path a = Ps1File("BESLES-AAA", 5);
  const fs::path b = Ps1File("BESLES-BBB", 5);
  const fs::path tooBig = Ps1File("BESLES-CCC", 6);
  const fs::path ps2 = Ps2File("BESLES-PS2", 100);
  fs::path cut = dir_ / "cut.ps1";
  {
    auto bytes = ReadWholeFile(Ps1File("BESLES-CUT", 2)).value();
    bytes.resize(bytes.size() - 100);
    WriteWholeFile(cut, bytes);
  }
  const std::string before = Slurp(card_);
  struct Case {
    std::vector<fs::path> files;
    const char* reason;
  };
  for (const Case& c : {Case{{a, b, cut}, "cut.ps1: "}, Case{{a, ps2}, "a PS2 save cannot be written to a PS1 card"},
                        Case{{a, dir_ / "missing.ps1"}, "cannot open"}}) {
    std::string args;
    for (const auto& f : c.files) args += " " + Sh(f.string());
    const CliRun r = Cli("upload" + args);
    EXPECT_EQ(r.code, 1) << c.reason;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(CountLines(r.err), 1) << r.err;
    EXPECT_EQ(Slurp(card_), before) << c.reason;
  }

  const CliRun partly = Cli("upload " + Sh(a.string()) + " " + Sh(b.string()) + " " + Sh(tooBig.string()));
  EXPECT_EQ(partly.code, 1);
  EXPECT_EQ(CountLines(partly.err), 1) << partly.err;
  EXPECT_NE(partly.err.find("BESLES-CCC"), std::string::npos) << partly.err;
  EXPECT_NE(partly.err.find("written before it: BESLES-AAA, BESLES-BBB"), std::string::npos) << partly.err;
  const std::string list = Cli("list").out;
  EXPECT_NE(list.find("BESLES-AAA"), std::string::npos) << list;
  EXPECT_NE(list.find("BESLES-BBB"), std::string::npos) << list;
  EXPECT_EQ(list.find("BESLES-CCC"), std::string::npos) << list;
}

TEST_F(CliFiles, ConvertAndFormatsNeedNoCard) {
  card_ = dir_ / "no-such-card.ps2";  // never opened
  const CliRun formats = Cli("formats");
  ASSERT_EQ(formats.code, 0) << formats.err;
  EXPECT_EQ(CountLines(formats.out), static_cast<int>(SaveFormats().size()));
  EXPECT_NE(formats.out.find("psu\tPSU archive\tPS2\t.psu\tread/write\n"), std::string::npos) << formats.out;
  EXPECT_NE(formats.out.find("xps\t"), std::string::npos) << formats.out;

  const fs::path ps1 = Ps1File("BESLES-CONV", 2);
  const fs::path mcs = dir_ / "conv.mcs";
  ASSERT_EQ(Cli("convert " + Sh(ps1.string()) + " " + Sh(mcs.string())).code, 0);
  EXPECT_EQ(FormatOf(mcs), "mcs");
  const fs::path back = dir_ / "back.ps1";
  ASSERT_EQ(Cli("convert " + Sh(mcs.string()) + " " + Sh(back.string())).code, 0);
  EXPECT_EQ(Slurp(back), Slurp(ps1));

  const fs::path psu = Ps2File("BESLES-PSU", 500);
  struct Refused {
    std::string args;
    const char* reason;
  };
  for (const Refused& c : {Refused{Sh(psu.string()) + " " + Sh((dir_ / "x.ps1").string()), "holds PS1 saves"},
                           Refused{Sh(psu.string()) + " " + Sh((dir_ / "x.xps").string()), "read but not written"},
                           Refused{Sh(ps1.string()) + " " + Sh(back.string()), "not replaced"},
                           Refused{Sh((dir_ / "none.psu").string()) + " " + Sh((dir_ / "y.psu").string()), "cannot open"},
                           Refused{Sh(psu.string()), "usage"}}) {
    const CliRun r = Cli("convert " + c.args);
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(CountLines(r.err), 1) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "x.ps1"));
  EXPECT_FALSE(fs::exists(dir_ / "x.xps"));
}

}  // namespace
}  // namespace memdeck
