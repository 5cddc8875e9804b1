// Turn-taking adapters over one stand-in library that, like cardlink, keeps one device open
// and reads the device setting at open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "memdeck/card/adapter_turns.h"
#include "memdeck/ps1card/ps1_card_image.h"

namespace memdeck {
namespace {

struct OneDeviceLibrary {
  bool open = false;
  std::string device;  // the setting the open device was opened with
  bool closeFails = false;
  MemoryPs1Port port{FormatPs1CardImage()};
};

class LibraryAdapter final : public Adapter {
 public:
  explicit LibraryAdapter(OneDeviceLibrary& lib) : lib_(lib) {}
  bool Open() override {
    if (!lib_.open) {
      const char* setting = std::getenv(kDeviceVariable);
      lib_.device = setting ? setting : "(auto)";
      lib_.open = true;
    }
    return true;
  }
  bool Close() override {
    if (lib_.closeFails) return false;
    lib_.open = false;
    return true;
  }
  bool IsOpen() override { return lib_.open; }
  bool IsUsb() override { return true; }
  int GetCard() override { return 1; }
  void SetCardType(int) override {}
  CardPort& Port() override { return lib_.port; }

 private:
  OneDeviceLibrary& lib_;
};

class AdapterTurns : public ::testing::Test {
 protected:
  void SetUp() override { setenv(kDeviceVariable, "image:left.ps2", 1); }
  void TearDown() override { unsetenv(kDeviceVariable); }
  OneDeviceLibrary lib;
};

TEST_F(AdapterTurns, EachOpenGetsItsOwnDeviceAndTheSettingIsPutBack) {
  auto left = TakeTurns(std::make_unique<LibraryAdapter>(lib));
  auto right = TakeTurns(std::make_unique<LibraryAdapter>(lib), "image:right.ps2");
  ASSERT_TRUE(left->Open());
  EXPECT_EQ(lib.device, "image:left.ps2");
  EXPECT_TRUE(left->IsOpen());
  EXPECT_FALSE(right->IsOpen());  // the library is open, but with the other card

  ASSERT_TRUE(right->Open());
  EXPECT_EQ(lib.device, "image:right.ps2");
  EXPECT_FALSE(left->IsOpen());
  EXPECT_STREQ(std::getenv(kDeviceVariable), "image:left.ps2");
  EXPECT_TRUE(left->Close());  // not its device: nothing to close
  EXPECT_TRUE(lib.open);

  ASSERT_TRUE(left->Open());
  EXPECT_EQ(lib.device, "image:left.ps2");
  EXPECT_TRUE(left->Close());
  EXPECT_FALSE(lib.open);
}

TEST_F(AdapterTurns, ADeviceThatCannotBeClosedIsNotTakenOver) {
  auto left = TakeTurns(std::make_unique<LibraryAdapter>(lib));
  auto right = TakeTurns(std::make_unique<LibraryAdapter>(lib), "image:right.ps2");
  ASSERT_TRUE(right->Open());
  lib.closeFails = true;  // its changes are not in the file yet
  EXPECT_FALSE(left->Open());
  EXPECT_FALSE(left->IsOpen());
  EXPECT_TRUE(right->IsOpen());
  EXPECT_EQ(lib.device, "image:right.ps2");
  lib.closeFails = false;
  EXPECT_TRUE(left->Open());
  EXPECT_EQ(lib.device, "image:left.ps2");
}

TEST_F(AdapterTurns, ADeviceOpenedOutsideTheTurnsIsClosedFirst) {
  setenv(kDeviceVariable, "usb", 1);
  LibraryAdapter plain(lib);
  plain.Open();
  unsetenv(kDeviceVariable);
  auto right = TakeTurns(std::make_unique<LibraryAdapter>(lib), "image:right.ps2");
  ASSERT_TRUE(right->Open());
  EXPECT_EQ(lib.device, "image:right.ps2");
  EXPECT_EQ(std::getenv(kDeviceVariable), nullptr);
}

}  // namespace
}  // namespace memdeck
