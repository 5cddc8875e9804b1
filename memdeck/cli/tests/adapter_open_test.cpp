// Opening the adapter for a command when the open fails: the reason given is the one that holds
// when the program looks, and a card image its holder let go of in the meantime is opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "memdeck/card/adapter.h"
#include "memdeck/card/adapter_session.h"
#include "memdeck/cli/adapter_wait.h"
#include "memdeck/cli/cli_host.h"
#include "memdeck/cli/tests/cli_test_support.h"
#include "memdeck/ps1card/ps1_card_image.h"

namespace memdeck {
namespace {

namespace fs = std::filesystem;

// An adapter whose first `failures` opens fail, as cardlink's does while another program
// holds the card image.
class LateAdapter final : public Adapter {
 public:
  explicit LateAdapter(int failures) : failures_(failures) {}
  bool Open() override {
    ++opens;
    open_ = opens > failures_;
    return open_;
  }
  bool Close() override {
    open_ = false;
    return true;
  }
  bool IsOpen() override { return open_; }
  bool IsUsb() override { return true; }
  int GetCard() override { return 1; }
  void SetCardType(int) override {}
  CardPort& Port() override { return port_; }

  int opens = 0;

 private:
  int failures_;
  bool open_ = false;
  MemoryPs1Port port_{FormatPs1CardImage()};
};

class AdapterOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = clitest::FreshTestDir("adapter_open_");
    image_ = dir_ / "card.mcd";
    clitest::Put(image_, FormatPs1CardImage());
    if (const char* old = std::getenv("CARDLINK_DEVICE")) oldDevice_ = old;
    ::setenv("CARDLINK_DEVICE", ("image:" + image_.string()).c_str(), 1);
  }
  void TearDown() override {
    if (oldDevice_) ::setenv("CARDLINK_DEVICE", oldDevice_->c_str(), 1);
    else ::unsetenv("CARDLINK_DEVICE");
    fs::remove_all(dir_);
  }

  fs::path dir_;
  fs::path image_;
  std::optional<std::string> oldDevice_;
};

TEST_F(AdapterOpen, ReasonIsTheOneThatHoldsAfterTheFailedOpen) {
  const std::string generic = "cannot open the card adapter image:" + image_.string() + " (CARDLINK_TRACE=1 shows why)";
  const std::string inUse = image_.string() + " is in use by another program";
  struct Case {
    const char* what;
    int failures;
    bool heldByAnother;
    std::string reason;  // "" when the adapter opens
    int opens;
  } cases[] = {
      {"let go between the failed open and the look", 1, false, "", 2},
      {"held at every look", 1000, true, inUse, 1},
      {"no problem to be seen, yet it never opens", 1000, false, generic, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int holder = -1;
    if (c.heldByAnother) {
      holder = ::open(image_.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(holder, 0);
      ASSERT_EQ(::flock(holder, LOCK_EX), 0);  // another open file, as another program's
    }
    LateAdapter adapter(c.failures);
    AdapterSession session(adapter);
    cli::CliHost host(false);
    EXPECT_EQ(cli::OpenAdapterSession(session, host), c.reason);
    EXPECT_EQ(adapter.opens, c.opens);
    if (holder >= 0) ::close(holder);
  }
}

}  // namespace
}  // namespace memdeck
