#include "device_setting.h"

#include <gtest/gtest.h>

namespace cardlink {
namespace {

using Kind = DeviceSetting::Kind;

struct SettingCase {
  const char* device;
  const char* usb;
  bool valid;
  Kind kind;
  uint16_t vendor;
  uint16_t product;
  std::string path;
  uint16_t portBase;
};

TEST(DeviceSetting, NamesTheDeviceToOpen) {
  const SettingCase cases[] = {
      {nullptr, nullptr, true, Kind::Auto, 0x1209, 0x0001, "/dev/parport0", 0x378},
      {"", nullptr, true, Kind::Auto, 0x1209, 0x0001, "/dev/parport0", 0x378},
      {nullptr, "054c:02ea", true, Kind::Auto, 0x054C, 0x02EA, "/dev/parport0", 0x378},
      {"usb", "0x1234:0xABCD", true, Kind::Usb, 0x1234, 0xABCD, "/dev/parport0", 0x378},
      {"usb:1d6b:0002", "054c:02ea", true, Kind::Usb, 0x1D6B, 0x0002, "/dev/parport0", 0x378},
      {"parport", nullptr, true, Kind::Parport, 0x1209, 0x0001, "/dev/parport0", 0x378},
      {"parport:/dev/parport2", nullptr, true, Kind::Parport, 0x1209, 0x0001, "/dev/parport2", 0x378},
      {"parport:0x278", nullptr, true, Kind::RawPort, 0x1209, 0x0001, "/dev/parport0", 0x278},
      {"image:/tmp/x.ps2", nullptr, true, Kind::Image, 0x1209, 0x0001, "/tmp/x.ps2", 0x378},
      {"image:rel/x:y.mcr", nullptr, true, Kind::Image, 0x1209, 0x0001, "rel/x:y.mcr", 0x378},
      {"image-parallel:/tmp/x.ps2", nullptr, true, Kind::ImageParallel, 0x1209, 0x0001, "/tmp/x.ps2", 0x378},
      {"image:", nullptr, false, Kind::Auto, 0, 0, "", 0},
      {"image-parallel:", nullptr, false, Kind::Auto, 0, 0, "", 0},
      {"usb:1234", nullptr, false, Kind::Auto, 0, 0, "", 0},
      {"usb:12345:1", nullptr, false, Kind::Auto, 0, 0, "", 0},
      {"usb:g:1", nullptr, false, Kind::Auto, 0, 0, "", 0},
      {"parport:parport0", nullptr, false, Kind::Auto, 0, 0, "", 0},
      {"parport:0x", nullptr, false, Kind::Auto, 0, 0, "", 0},
      {"USB", nullptr, false, Kind::Auto, 0, 0, "", 0},
      {nullptr, "1234", false, Kind::Auto, 0, 0, "", 0},
      {"image:/tmp/x.ps2", ":", false, Kind::Auto, 0, 0, "", 0},
  };
  for (const SettingCase& c : cases) {
    const std::string name = std::string(c.device ? c.device : "(unset)") + " / " + (c.usb ? c.usb : "(unset)");
    DeviceSetting setting;
    std::string error;
    ASSERT_EQ(ParseDeviceSetting(c.device, c.usb, &setting, &error), c.valid) << name;
    if (!c.valid) {
      EXPECT_FALSE(error.empty()) << name;
      continue;
    }
    EXPECT_EQ(setting.kind, c.kind) << name;
    EXPECT_EQ(setting.vendor, c.vendor) << name;
    EXPECT_EQ(setting.product, c.product) << name;
    EXPECT_EQ(setting.path, c.path) << name;
    EXPECT_EQ(setting.portBase, c.portBase) << name;
  }
}

}  // namespace
}  // namespace cardlink
