// memdeck-cli's image commands and card images in use, end to end: format-image,
// convert-image, the reasons an image cannot be used, one program at a time per image, a
// writer killed mid-write, and a 64 MB card.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "memdeck/cli/tests/cli_test_support.h"
#include "memdeck/saves/psu.h"

namespace memdeck {
namespace {

namespace fs = std::filesystem;

using clitest::Bytes;
using clitest::CliRun;
using clitest::Sh;
using clitest::Slurp;

bool AllFF(const std::vector<uint8_t>& b, std::size_t at, std::size_t n) {
  return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n),
                     [](uint8_t x) { return x == 0xFF; });
}

class ImageCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = clitest::FreshTestDir("image_cli_");
    fs::permissions(dir_, fs::perms::all);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The command line that runs memdeck-cli with `args` (stdout and stderr to files named by tag).
  std::string Line(const std::string& args, const std::string& tag = "") {
    return Sh(MEMDECK_CLI_PATH) + " " + args + " </dev/null >" + Sh((dir_ / ("out" + tag)).string()) + " 2>" +
               Sh((dir_ / ("err" + tag)).string());
  }
  CliRun Cli(const std::string& args, const std::string& prefix = "") {
    const int status = std::system((prefix + Line(args)).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir_ / "out"), Slurp(dir_ / "err")};
  }
  CliRun OnCard(const fs::path& card, const std::string& args) { return Cli("--device " + Sh("image:" + card.string()) + " " + args); }

  // A PSU file of one save with one file of `size` bytes.
  fs::path MakePsu(const std::string& name, uint32_t size) {
    Ps2Save a;
    a.header = Ps2DirEntry::Make(kPs2ModeDirectory, 3, name);
    a.dot = Ps2DirEntry::Make(kPs2ModeDirectory, 0, ".");
    a.dotdot = Ps2DirEntry::Make(kPs2ModeDirectory, 0, "..");
    Ps2SaveFile f;
    f.entry = Ps2DirEntry::Make(kPs2ModeFile, size, "data");
    f.data.resize(size);
    for (uint32_t i = 0; i < size; ++i) f.data[i] = static_cast<uint8_t>(i * 7 + name.size());
    a.files.push_back(f);
    const fs::path p = dir_ / (name + ".psu");
    EXPECT_TRUE(WriteWholeFile(p, SerializePsu(a)).ok());
    return p;
  }

  // Runs memdeck-cli with `args` (output dropped) allowed only `mb` MB of data (heap and
  // private mappings), and gives its exit code.
  static int RunWithin(long mb, const std::vector<std::string>& args) {
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
#if defined(__SANITIZE_ADDRESS__)  // AddressSanitizer's shadow memory alone passes any such limit
      static_cast<void>(mb);
#else
      const rlimit limit{static_cast<rlim_t>(mb) << 20, static_cast<rlim_t>(mb) << 20};
      if (::setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(126);
#endif
      std::vector<char*> argv{const_cast<char*>(MEMDECK_CLI_PATH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(MEMDECK_CLI_PATH, argv.data());
      ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
};

struct FormatCase {
  const char* flags;
  const char* file;
  std::uintmax_t size;
  std::size_t header;      // container header bytes
  std::size_t unit;        // file bytes per page or frame
  const char* magic;       // the container's first bytes
};

// New images are what a console (or the peer tools) make: the formatted area written, the
// root stamped with today's date, free space as the peer tools count it.
TEST_F(ImageCli, FormatImageMakesCardsAsAConsoleDoes) {
  const FormatCase cases[] = {
      {"--kind ps2", "a.ps2", 16384u * 528, 0, 528, "Sony PS2 Memory Card Format "},
      {"--kind ps2 --size 8 --no-ecc", "b.mcd", 16384u * 512, 0, 512, "Sony PS2 Memory Card Format "},
      {"--kind ps2 --size 16 --no-ecc", "c.mcd", 32768u * 512, 0, 512, "Sony PS2 Memory Card Format "},
      {"--kind ps1", "d.mcr", 131072, 0, 128, "MC"},
      {"--kind ps1 --container gme", "e.gme", 3904 + 131072, 3904, 128, "123-456-STD"},
      {"--kind ps1 --container vgs", "f.vgs", 64 + 131072, 64, 128, "VgsM"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.flags);
    const fs::path card = dir_ / c.file;
    const CliRun r = Cli("format-image " + Sh(card.string()) + " " + c.flags);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fs::file_size(card), c.size);
    const std::vector<uint8_t> b = Bytes(card);
    EXPECT_EQ(std::memcmp(b.data(), c.magic, std::strlen(c.magic)), 0);
    if (c.unit != 128) {
      // Page 1 (the superblock's cluster) holds data; page 17 (the indirect table's second
      // half) is programmed: with ECC its spare bytes are set.
      EXPECT_FALSE(AllFF(b, c.unit, 512));
      if (c.unit == 528) {
        EXPECT_FALSE(AllFF(b, 17 * 528 + 512, 16));
      }
      // The root's "." entry at page 82 (8 MB) or 146 (16 MB): dated from the clock (Japan
      // time, year at bytes 14-15 of the creation stamp).
      const std::size_t root = (c.size == 32768u * 512 ? 146 : 82) * c.unit;
      const unsigned year = b[root + 0x0E] | b[root + 0x0F] << 8;
      EXPECT_GE(year, 2024u);
      EXPECT_EQ(b[root + 0x40], '.');
    }
    const CliRun check = OnCard(card, "check");
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    if (c.size == 16384u * 528 || c.size == 16384u * 512) {
      // 8,135 allocatable clusters less the root's one.
      EXPECT_NE(check.out.find("free_kb: 8134"), std::string::npos) << check.out;
    }
    // Never over an existing file.
    const std::vector<uint8_t> before = Bytes(card);
    const CliRun again = Cli("format-image " + Sh(card.string()) + " " + c.flags);
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, "memdeck-cli: format-image: " + card.string() + " exists; not replaced\n");
    EXPECT_EQ(Bytes(card), before);
  }
  for (const char* bad : {"--kind ps2 --size 12", "--kind ps1 --container vmp", "--kind ps1 --no-ecc", "--kind ps3"}) {
    const CliRun r = Cli("format-image " + Sh((dir_ / "x.img").string()) + " " + bad);
    EXPECT_EQ(r.code, 1) << bad;
    EXPECT_FALSE(fs::exists(dir_ / "x.img")) << bad;
  }
  // Nothing but the images is left behind.
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().string().find(".tmp-"), std::string::npos) << e.path();
}

// Our 8 MB card against one a console formatted (the real sample, which has two saves since):
// the same superblock, indirect table and table layout, and the same formatted pages programmed.
TEST_F(ImageCli, FormattedCardMatchesAConsoleFormattedOne) {
  const fs::path sample = fs::path(MEMDECK_SAMPLES_DIR) / "mc01.ps2";
  if (!fs::exists(sample)) GTEST_SKIP() << "samples folder absent: " << sample;
  const fs::path card = dir_ / "card.ps2";
  ASSERT_EQ(Cli("format-image " + Sh(card.string()) + " --kind ps2").code, 0);
  const std::vector<uint8_t> ours = Bytes(card);
  const std::vector<uint8_t> console = Bytes(sample);
  ASSERT_EQ(ours.size(), console.size());
  constexpr std::size_t kPage = 528;
  EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + 0x154, console.begin())) << "superblock";
  EXPECT_TRUE(std::equal(ours.begin() + 16 * kPage, ours.begin() + 18 * kPage, console.begin() + 16 * kPage)) << "indirect table";
  auto entry = [&](const std::vector<uint8_t>& b, uint32_t c) {
    const std::size_t at = (18 + c / 128) * kPage + (c % 128) * 4;
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
  };
  for (uint32_t c = 0; c < 8192; ++c) {
    // Where they differ, the console's saves hold the cluster (allocated bit set), or its root
    // (cluster 0) has grown past one cluster.
    const bool same = entry(ours, c) == entry(console, c);
    const bool ourFree = entry(ours, c) == 0x7FFFFFFFu || c == 0;
    EXPECT_TRUE(same || (ourFree && (entry(console, c) & 0x80000000u) != 0)) << "cluster " << c;
  }
  for (std::size_t p = 0; p < 82; ++p) {
    EXPECT_FALSE(AllFF(ours, p * kPage + 512, 16)) << "page " << p << " left erased";
    EXPECT_FALSE(AllFF(console, p * kPage + 512, 16)) << "page " << p;
  }
}

// Each conversion and its way back give the bytes we started from; the same container keeps
// its header.
TEST_F(ImageCli, ConvertImageRoundTrips) {
  const fs::path ps2 = dir_ / "card.ps2";
  ASSERT_EQ(Cli("format-image " + Sh(ps2.string()) + " --kind ps2").code, 0);
  ASSERT_EQ(OnCard(ps2, "upload " + Sh(MakePsu("BESLES-12345", 40000).string())).code, 0);
  const fs::path ps1 = dir_ / "card.mcr";
  ASSERT_EQ(Cli("format-image " + Sh(ps1.string()) + " --kind ps1").code, 0);
  const fs::path gme = dir_ / "card.gme";
  ASSERT_EQ(Cli("format-image " + Sh(gme.string()) + " --kind ps1 --container gme").code, 0);
  {
    // A DexDrive comment for slot 1.
    std::vector<uint8_t> b = Bytes(gme);
    std::memcpy(b.data() + 64, "kept comment", 12);
    ASSERT_TRUE(WriteWholeFile(gme, b).ok());
  }
  struct Step {
    fs::path from, to;
    const char* flags;
    std::uintmax_t size;
  };
  const Step steps[] = {
      {ps2, dir_ / "raw.mcd", "--no-ecc", 16384u * 512},
      {dir_ / "raw.mcd", dir_ / "back.ps2", "", 16384u * 528},
      {ps1, dir_ / "a.gme", "", 3904 + 131072},
      {dir_ / "a.gme", dir_ / "a.vgs", "", 64 + 131072},
      {dir_ / "a.vgs", dir_ / "a.mcr", "", 131072},
      {gme, dir_ / "copy.gme", "", 3904 + 131072},
  };
  for (const Step& s : steps) {
    const CliRun r = Cli("convert-image " + Sh(s.from.string()) + " " + Sh(s.to.string()) + " " + s.flags);
    ASSERT_EQ(r.code, 0) << s.to << ": " << r.err;
    EXPECT_EQ(fs::file_size(s.to), s.size) << s.to;
  }
  // Page data comes back as it was; an ECC-less image cannot tell an all-0xFF page the
  // console programmed from an erased one, so only such pages may differ in their spare bytes.
  const std::vector<uint8_t> was = Bytes(ps2);
  const std::vector<uint8_t> back = Bytes(dir_ / "back.ps2");
  ASSERT_EQ(back.size(), was.size());
  for (std::size_t at = 0; at < was.size(); at += 528) {
    const bool same = std::equal(was.begin() + static_cast<std::ptrdiff_t>(at), was.begin() + static_cast<std::ptrdiff_t>(at + 528),
                                 back.begin() + static_cast<std::ptrdiff_t>(at));
    EXPECT_TRUE(same || (AllFF(was, at, 512) && AllFF(back, at, 512))) << "page " << at / 528;
  }
  EXPECT_EQ(Bytes(dir_ / "a.mcr"), Bytes(ps1));
  EXPECT_EQ(Bytes(dir_ / "copy.gme"), Bytes(gme));
  EXPECT_EQ(OnCard(dir_ / "raw.mcd", "list").out, OnCard(ps2, "list").out);

  const struct {
    std::string args;
    std::string err;
  } refused[] = {
      {Sh(ps2.string()) + " " + Sh((dir_ / "raw.mcd").string()), (dir_ / "raw.mcd").string() + " exists; not replaced"},
      {Sh(ps1.string()) + " " + Sh((dir_ / "x.vmp").string()),
       (dir_ / "x.vmp").string() + ": a .vmp image cannot be written (its signature cannot be made here)"},
      {Sh(ps1.string()) + " " + Sh((dir_ / "x.mcd").string()) + " --no-ecc", "--no-ecc is for PS2 images"},
      {Sh((dir_ / "none.ps2").string()) + " " + Sh((dir_ / "x.ps2").string()), (dir_ / "none.ps2").string() + ": no such file"},
  };
  for (const auto& r : refused) {
    const CliRun run = Cli("convert-image " + r.args);
    EXPECT_EQ(run.code, 1) << r.args;
    EXPECT_EQ(run.err, "memdeck-cli: convert-image: " + r.err + "\n");
  }
}

// Without the trace switch, a card command says what is wrong with the image.
TEST_F(ImageCli, ImagesThatCannotBeUsedSayWhy) {
  const fs::path odd = dir_ / "odd.gme";
  ASSERT_TRUE(WriteWholeFile(odd, std::vector<uint8_t>(134976)).ok());
  const fs::path locked = dir_ / "locked.mcr";
  ASSERT_EQ(Cli("format-image " + Sh(locked.string()) + " --kind ps1").code, 0);
  fs::permissions(locked, fs::perms::owner_write);
  const fs::path none = dir_ / "none.ps2";
  const struct {
    fs::path card;
    std::string prefix;  // to run as an ordinary user: root reads any file
    std::string reason;
  } cases[] = {
      {odd, "", odd.string() + ": 134,976 bytes is not the size of a PS1 or PS2 card image"},
      {none, "", none.string() + ": no such file"},
      {locked, "setpriv --reuid=65534 --regid=65534 --clear-groups ", locked.string() + ": permission denied"},
  };
  for (const auto& c : cases) {
    if (!c.prefix.empty() && std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true") != 0) continue;
    // Both virtual adapters over an image say the same.
    for (const char* device : {"image:", "image-parallel:"}) {
      const CliRun r = Cli("--device " + Sh(device + c.card.string()) + " list", c.prefix);
      EXPECT_EQ(r.code, 1) << device;
      EXPECT_EQ(r.err, "memdeck-cli: list: " + c.reason + "\n") << device;
    }
  }
}

// One program at a time per image: a second one is told at once; two uploads at the same
// moment never lose one another's save.
TEST_F(ImageCli, OneProgramAtATimePerImage) {
  const fs::path card = dir_ / "card.ps2";
  ASSERT_EQ(Cli("format-image " + Sh(card.string()) + " --kind ps2").code, 0);
  {
    const int fd = ::open(card.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // as a program holding the card does
    const auto start = std::chrono::steady_clock::now();
    const CliRun r = OnCard(card, "list");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "memdeck-cli: list: " + card.string() + " is in use by another program\n");
    const CliRun c = Cli("convert-image " + Sh(card.string()) + " " + Sh((dir_ / "copy.mcd").string()));
    EXPECT_EQ(c.err, "memdeck-cli: convert-image: " + card.string() + " is in use by another program\n");
    ::close(fd);
  }
  const std::string a = MakePsu("BESLES-AAAAA", 300000).string();
  const std::string b = MakePsu("BESLES-BBBBB", 300000).string();
  const std::string device = "--device " + Sh("image:" + card.string()) + " upload ";
  const std::string both = "(" + Line(device + Sh(a), "A") + "; echo $? >" + Sh((dir_ / "codeA").string()) + ") & (" +
                           Line(device + Sh(b), "B") + "; echo $? >" + Sh((dir_ / "codeB").string()) + "); wait";
  ASSERT_EQ(std::system(both.c_str()), 0);
  const std::string list = OnCard(card, "list").out;
  int uploaded = 0;
  for (const char* tag : {"A", "B"}) {
    const std::string code = Slurp(dir_ / (std::string("code") + tag));
    const std::string err = Slurp(dir_ / (std::string("err") + tag));
    const std::string name = std::string("BESLES-") + std::string(5, tag[0]);
    if (code == "0\n") {
      ++uploaded;
      EXPECT_NE(list.find(name), std::string::npos) << "a finished upload was lost: " << name;
    } else {
      EXPECT_NE(err.find("is in use by another program"), std::string::npos) << "exit " << code << "stderr: " << err
                                                                           << "stdout: " << Slurp(dir_ / (std::string("out") + tag));
      EXPECT_EQ(list.find(name), std::string::npos);
    }
  }
  EXPECT_GE(uploaded, 1);
  EXPECT_EQ(OnCard(card, "check").code, 0);
}

// A program killed while it writes leaves a card as a real card pulled at that moment: it
// opens (no lock, no stray files), and every save it had finished is whole. Clusters the upload
// had taken before its directory entry was written are lost, as on a pulled card; they are all
// the check may find, and the repair reclaims them.
TEST_F(ImageCli, KilledWriteLeavesACardThatOpensAndChecks) {
  const fs::path start = dir_ / "start.ps2";
  ASSERT_EQ(Cli("format-image " + Sh(start.string()) + " --kind ps2").code, 0);
  ASSERT_EQ(OnCard(start, "upload " + Sh(MakePsu("BESLES-KEEP1", 20000).string())).code, 0);
  const fs::path big = MakePsu("BESLES-BIG00", 2000000);
  const fs::path card = dir_ / "card.ps2";
  int killedMidway = 0;
  for (int delayMs : {5, 20, 60, 150, 400}) {
    SCOPED_TRACE(delayMs);
    fs::copy_file(start, card, fs::copy_options::overwrite_existing);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::execl(MEMDECK_CLI_PATH, MEMDECK_CLI_PATH, "--device", ("image:" + card.string()).c_str(), "upload", big.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) ++killedMidway;
    const CliRun list = OnCard(card, "list");
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find("BESLES-KEEP1"), std::string::npos);
    const CliRun check = OnCard(card, "check");
    if (check.code != 0) {
      std::istringstream lines(check.out);
      for (std::string line; std::getline(lines, line);)
        EXPECT_NE(line.find("lost clusters"), std::string::npos) << check.out << check.err;
      const CliRun repair = OnCard(card, "check --repair");
      EXPECT_EQ(repair.code, 0) << repair.out << repair.err;
      const CliRun again = OnCard(card, "check");
      EXPECT_EQ(again.code, 0) << again.out << again.err;
      EXPECT_NE(OnCard(card, "list").out.find("BESLES-KEEP1"), std::string::npos);
    }
    for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().string().find(".tmp-"), std::string::npos);
  }
  EXPECT_GT(killedMidway, 0) << "no run was killed before it finished";
}

// Large cards: a 32 MB card filled past its first 8 MB through memdeck-cli and checked; a
// 64 MB card formatted, read, checked and converted (its saves past page 65535 are the card
// library's own tests).
TEST_F(ImageCli, LargeCards) {
  const fs::path card = dir_ / "big.ps2";
  ASSERT_EQ(Cli("format-image " + Sh(card.string()) + " --kind ps2 --size 32").code, 0);
  std::string files;
  for (int i = 0; i < 5; ++i) files += " " + Sh(MakePsu("BESLES-3200" + std::to_string(i), 2000000).string());
  const CliRun up = OnCard(card, "upload" + files);
  ASSERT_EQ(up.code, 0) << up.err;
  const CliRun check = OnCard(card, "check");
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  const CliRun list = OnCard(card, "list");
  for (int i = 0; i < 5; ++i) EXPECT_NE(list.out.find("BESLES-3200" + std::to_string(i)), std::string::npos) << list.out;

  // 64 MB, page by page: no command holds the 69 MB image.
  const std::string huge = (dir_ / "huge.ps2").string();
  const std::string raw = (dir_ / "huge.mcd").string();
  const std::string device = "image:" + huge;
  const struct {
    std::vector<std::string> args;
  } steps[] = {
      {{"format-image", huge, "--kind", "ps2", "--size", "64"}},
      {{"--device", device, "info"}},
      {{"--device", device, "check"}},
      {{"--device", device, "list"}},
      {{"convert-image", huge, raw, "--no-ecc"}},
      {{"--device", "image:" + raw, "check"}},
  };
  for (const auto& step : steps) EXPECT_EQ(RunWithin(10, step.args), 0) << step.args[0] << " " << step.args.back();
  EXPECT_EQ(fs::file_size(huge), 131072u * 528);
  EXPECT_EQ(fs::file_size(raw), 131072u * 512);
  EXPECT_NE(OnCard(huge, "info").out.find("class: 4"), std::string::npos);
}

}  // namespace
}  // namespace memdeck
