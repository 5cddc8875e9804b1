// memdeck-cli --wait: a card image another program holds is waited for, not refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "memdeck/cli/tests/cli_test_support.h"

namespace memdeck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using clitest::Sh;

class WaitCli : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = clitest::FreshTestDir("wait_cli_"); }
  void TearDown() override { fs::remove_all(dir_); }

  struct Run : clitest::CliRun {
    std::chrono::milliseconds took{0};
  };
  Run Cli(const std::string& args) {
    const auto start = std::chrono::steady_clock::now();
    Run r{clitest::RunInShell(Sh(MEMDECK_CLI_PATH) + " " + args, dir_)};
    r.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return r;
  }
  fs::path Image(const std::string& name, const char* kind) {
    const fs::path p = dir_ / name;
    EXPECT_EQ(Cli("format-image " + Sh(p.string()) + " --kind " + kind).code, 0);
    return p;
  }
  static std::string On(const fs::path& image) { return "--device " + Sh("image:" + image.string()); }

  fs::path dir_;
};

// Another program's lock, as cardlink takes it for a session, let go after `hold`.
class HeldImage {
 public:
  HeldImage(const fs::path& image, std::chrono::milliseconds hold) : fd_(::open(image.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    release_ = std::thread([this, hold] {
      std::this_thread::sleep_for(hold);
      ::close(fd_);
    });
  }
  ~HeldImage() { release_.join(); }

 private:
  int fd_;
  std::thread release_;
};

TEST_F(WaitCli, WaitsForAHeldImageAndSaysSoOnce) {
  const fs::path card = Image("card.ps2", "ps2");
  const fs::path other = Image("other.mcd", "ps1");
  const fs::path dest = Image("dest.ps2", "ps2");
  struct Case {
    fs::path held;
    std::string args;
    std::string out;
  };
  const Case cases[] = {
      {card, "--wait " + On(card) + " info", "kind: ps2\nadapter: usb\nclass: 1\nfree_kb: 8134\n"},
      {other, On(other) + " --wait list", ""},
      {card, "--wait copy --from " + Sh("image:" + card.string()) + " --to " + Sh("image:" + dest.string()) + " NONE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Run r;
    {
      HeldImage held(c.held, 300ms);
      r = Cli(c.args);
    }
    EXPECT_GE(r.took, 250ms);
    EXPECT_LT(r.took, 10s);
    EXPECT_EQ(r.err.rfind("waiting for " + c.held.string() + "...\n", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("waiting for", 1), std::string::npos) << r.err;
    if (c.args.find("copy") == std::string::npos) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.out, c.out);
    } else {
      // The copy got past the open: what stops it is the save it names.
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(r.err.find("NONE"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("in use"), std::string::npos) << r.err;
    }
  }
}

TEST_F(WaitCli, OnlyAnImageInUseIsWaitedFor) {
  const fs::path card = Image("card.ps2", "ps2");
  {
    HeldImage held(card, 1500ms);
    const Run r = Cli(On(card) + " list");  // without --wait: refused at once
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "memdeck-cli: list: " + card.string() + " is in use by another program\n");
    EXPECT_LT(r.took, 1000ms);
  }
  const fs::path missing = dir_ / "missing.ps2";
  const Run r = Cli("--wait " + On(missing) + " list");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "memdeck-cli: list: " + missing.string() + ": no such file\n");
  EXPECT_LT(r.took, 1000ms);
}

}  // namespace
}  // namespace memdeck
