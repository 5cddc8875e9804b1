// memdeck-cli dump and restore, end to end: the whole card streamed between the virtual
// adapter and an image file, in little memory, never leaving a half-written image under the
// output's name, and checked whole before the card is touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cardlink/src/image_codec.h"
#include "memdeck/cli/tests/cli_test_support.h"
#include "memdeck/ps1card/ps1_card_image.h"
#include "memdeck/saves/psu.h"

extern char** environ;

namespace memdeck {
namespace {

namespace fs = std::filesystem;

// The limit on any command's peak resident memory, whatever the card size.
constexpr long kPeakLimitKb = 10 * 1024;
// AddressSanitizer's own memory alone passes that limit, so sanitizer builds check the results only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakIsMeasured = false;
#else
constexpr bool kPeakIsMeasured = true;
#endif

struct CliRun {
  int code = -1;
  std::string out;
  std::string err;
  long maxRssKb = 0;
};

using clitest::Slurp;

// The two images hold the same card pages (their containers may differ: ECC or not).
bool SamePages(const fs::path& a, const fs::path& b, std::string* why) {
  cardlink::ImageFileReader x, y;
  if (!x.Open(a.string(), why) || !y.Open(b.string(), why)) return false;
  if (x.Format().kind != y.Format().kind || x.Format().units != y.Format().units) {
    *why = "the images are of different cards";
    return false;
  }
  std::vector<uint8_t> p(512), q(512);
  for (uint32_t u = 0; u < x.Format().units; ++u) {
    if (!x.ReadUnit(u, p, why) || !y.ReadUnit(u, q, why)) return false;
    if (p != q) {
      *why = "unit " + std::to_string(u) + " differs";
      return false;
    }
  }
  return true;
}

class DumpRestoreCli : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = clitest::FreshTestDir("dump_restore_cli_"); }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs memdeck-cli with args in its own process (fork and exec, no shell), the card image
  // as its device, and reads that process's peak resident memory from wait4: a forked child
  // starts from this process's current pages, not its peak, so the figure is the command's.
  CliRun Cli(const fs::path& card, const std::vector<std::string>& args, const std::string& fault = "") {
    std::vector<std::string> words = {MEMDECK_CLI_PATH};
    if (!card.empty()) {
      words.push_back("--device");
      words.push_back("image:" + card.string());
    }
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view v = *e;
      if (!v.starts_with("CARDLINK_DEVICE=") && !v.starts_with("CARDLINK_SIM_FAULT=")) env.emplace_back(v);
    }
    if (!fault.empty()) env.push_back("CARDLINK_SIM_FAULT=" + fault);
    std::vector<char*> argv, envp;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = (dir_ / "out").string(), err = (dir_ / "err").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(127);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    CliRun r;
    int status = 0;
    rusage usage{};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
      r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      r.maxRssKb = usage.ru_maxrss;
    }
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }

  fs::path FormattedCard(const std::string& name, const std::vector<std::string>& options) {
    const fs::path card = dir_ / name;
    std::vector<std::string> args = {"format-image", card.string()};
    args.insert(args.end(), options.begin(), options.end());
    EXPECT_EQ(Cli({}, args).code, 0) << name;
    return card;
  }

  // A PSU of one save with a file of `bytes` bytes.
  fs::path Psu(const std::string& name, uint32_t bytes) {
    Ps2Save a;
    a.header = Ps2DirEntry::Make(kPs2ModeDirectory, 3, name);
    a.dot = Ps2DirEntry::Make(kPs2ModeDirectory, 0, ".");
    a.dotdot = Ps2DirEntry::Make(kPs2ModeDirectory, 0, "..");
    Ps2SaveFile f;
    f.entry = Ps2DirEntry::Make(kPs2ModeFile, bytes, "data");
    f.data.resize(bytes);
    for (uint32_t i = 0; i < bytes; ++i) f.data[i] = static_cast<uint8_t>(i * 7 + 1);
    a.files.push_back(std::move(f));
    const fs::path p = dir_ / (name + ".psu");
    EXPECT_TRUE(WriteWholeFile(p, SerializePsu(a)).ok());
    return p;
  }

  // Dumps a card of sizeMb (with or without ECC) holding a save, restores the dump onto a
  // fresh card of that size, and checks both commands' peak memory. False when the card
  // cannot be dumped at all here (the reason in *skip).
  void DumpAndRestoreInLittleMemory(int sizeMb, bool ecc, std::string* skip) {
    std::vector<std::string> options = {"--kind", "ps2", "--size", std::to_string(sizeMb)};
    if (!ecc) options.push_back("--no-ecc");
    const fs::path card = FormattedCard("card.ps2", options);
    const fs::path other = FormattedCard("other.ps2", options);
    const CliRun upload = Cli(card, {"upload", Psu("BIGSAVE", 300000).string()});
    const fs::path dump = dir_ / "dump.ps2";
    const CliRun dumped = Cli(card, {"dump", dump.string()});
    if (dumped.code != 0 && dumped.err.find("out of reach") != std::string::npos) {
      *skip = std::to_string(sizeMb) + " MB cards are out of reach of the adapter here: " + dumped.err;
      return;
    }
    ASSERT_EQ(dumped.code, 0) << dumped.err;
    if (kPeakIsMeasured) {
      EXPECT_LT(dumped.maxRssKb, kPeakLimitKb) << "dump of a " << sizeMb << " MB card";
    }
    EXPECT_EQ(fs::file_size(dump), (static_cast<std::uintmax_t>(sizeMb) << 20) / 512 * 528);
    std::string why;
    EXPECT_TRUE(SamePages(card, dump, &why)) << why;

    const CliRun restored = Cli(other, {"--yes", "restore", dump.string()});
    if (restored.code != 0 && upload.code != 0) {
      *skip = std::to_string(sizeMb) + " MB cards cannot be written here: " + restored.err;
      return;
    }
    ASSERT_EQ(restored.code, 0) << restored.err;
    if (kPeakIsMeasured) {
      EXPECT_LT(restored.maxRssKb, kPeakLimitKb) << "restore of a " << sizeMb << " MB card";
    }
    EXPECT_TRUE(SamePages(other, card, &why)) << why;
    EXPECT_NE(Cli(other, {"list"}).out.find("BIGSAVE"), std::string::npos);
  }

  fs::path dir_;
};

TEST_F(DumpRestoreCli, A32MegabyteCardWithEccIsDumpedAndRestoredInUnderTenMegabytes) {
  std::string skip;
  DumpAndRestoreInLittleMemory(32, true, &skip);
  EXPECT_TRUE(skip.empty()) << skip;
}

TEST_F(DumpRestoreCli, A64MegabyteCardIsDumpedAndRestoredInUnderTenMegabytes) {
  std::string skip;
  DumpAndRestoreInLittleMemory(64, false, &skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
}

TEST_F(DumpRestoreCli, ADumpThatFailsHalfWayLeavesNoFileUnderItsNameAndSaysWhy) {
  const fs::path card = FormattedCard("card.ps2", {"--kind", "ps2"});
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "over an existing file" : "a new file");
    const fs::path out = dir_ / "dump.ps2";
    fs::remove(out);
    if (existed) {
      ASSERT_TRUE(WriteWholeFile(out, std::vector<uint8_t>{'o', 'l', 'd'}).ok());
    }
    // The card is pulled after 3000 of its 16384 page reads.
    const CliRun r = Cli(card, {"--yes", "dump", out.string()}, "pull:3000");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("memdeck-cli: dump: card read failed at page"), std::string::npos) << r.err;
    EXPECT_EQ(fs::exists(out), existed);
    if (existed) {
      EXPECT_EQ(Slurp(out), "old");
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    const std::vector<std::string> expected =
        existed ? std::vector<std::string>{"card.ps2", "dump.ps2", "err", "out"} : std::vector<std::string>{"card.ps2", "err", "out"};
    EXPECT_EQ(left, expected) << "no temporary file is left behind";
  }
}

TEST_F(DumpRestoreCli, ARestoreChecksTheWholeImageBeforeItAsksAndAFailureHalfWayIsNamed) {
  const fs::path card = FormattedCard("card.ps2", {"--kind", "ps2"});
  ASSERT_EQ(Cli(card, {"upload", Psu("KEEPME", 5000).string()}).code, 0);
  const std::string before = Slurp(card);
  const fs::path big = FormattedCard("big.ps2", {"--kind", "ps2", "--size", "16"});
  const fs::path ps1 = FormattedCard("ps1.mcd", {"--kind", "ps1"});
  const fs::path cut = dir_ / "cut.ps2";
  {
    const std::string whole = Slurp(card);
    ASSERT_TRUE(WriteWholeFile(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + 1000000)).ok());
  }
  struct Case {
    fs::path image;
    const char* reason;
  };
  const Case cases[] = {
      {big, "the image is for a class 2 card, the card is class 1"},
      {ps1, "a PS1 card image, not a PS2 one"},
      {cut, "1,000,000 bytes is not the size of a PS1 or PS2 card image"},
      {dir_ / "missing.ps2", "cannot open"},
  };
  for (const Case& c : cases) {
    // With --yes: the refusal must come from the check, not from the question.
    const CliRun r = Cli(card, {"--yes", "restore", c.image.string()});
    EXPECT_EQ(r.code, 1) << c.reason;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(Slurp(card) == before) << c.reason;
  }

  // Pulled half way through the writes: the user is told the card is part-written.
  const fs::path blank = FormattedCard("blank.ps2", {"--kind", "ps2"});
  const CliRun pulled = Cli(card, {"--yes", "restore", blank.string()}, "pull:200");
  EXPECT_EQ(pulled.code, 1);
  EXPECT_NE(pulled.err.find("the card was left part-written"), std::string::npos) << pulled.err;
}

TEST_F(DumpRestoreCli, Ps1CardsDumpIntoTheContainerTheNameAsksForAndRestoreFromIt) {
  std::vector<uint8_t> bytes = FormatPs1CardImage();
  bytes[3 * 8192 + 77] = 0x5A;  // a mark in a data block
  const fs::path card = dir_ / "card.mcd";
  ASSERT_TRUE(WriteWholeFile(card, bytes).ok());
  struct Case {
    const char* name;
    std::uintmax_t size;
    const char* magic;
  };
  const Case cases[] = {
      {"dump.mcr", 131072, ""},
      {"dump.gme", 3904 + 131072, "123-456-STD"},
      {"dump.vgs", 64 + 131072, "VgsM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir_ / c.name;
    const CliRun dumped = Cli(card, {"dump", out.string()});
    ASSERT_EQ(dumped.code, 0) << dumped.err;
    EXPECT_EQ(fs::file_size(out), c.size);
    EXPECT_EQ(Slurp(out).substr(0, std::strlen(c.magic)), c.magic);

    const fs::path target = dir_ / "target.mcd";
    ASSERT_TRUE(WriteWholeFile(target, FormatPs1CardImage()).ok());
    const CliRun restored = Cli(target, {"--yes", "restore", out.string()});
    ASSERT_EQ(restored.code, 0) << restored.err;
    EXPECT_TRUE(ReadWholeFile(target).value() == bytes);
  }
  const CliRun vmp = Cli(card, {"dump", (dir_ / "dump.vmp").string()});
  EXPECT_EQ(vmp.code, 1);
  EXPECT_NE(vmp.err.find("cannot be written"), std::string::npos) << vmp.err;
  EXPECT_FALSE(fs::exists(dir_ / "dump.vmp"));
}

}  // namespace
}  // namespace memdeck
