#include "device_setting.h"

#include <charconv>

namespace cardlink {
namespace {

bool ParseHex16(std::string_view text, uint16_t* value) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || text.size() > 4) return false;
  unsigned parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed, 16);
  if (ec != std::errc{} || end != text.data() + text.size()) return false;
  *value = static_cast<uint16_t>(parsed);
  return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool ParseUsbIds(std::string_view text, uint16_t* vendor, uint16_t* product) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  uint16_t v = 0;
  uint16_t p = 0;
  if (!ParseHex16(text.substr(0, colon), &v) || !ParseHex16(text.substr(colon + 1), &p)) {
    return false;
  }
  *vendor = v;
  *product = p;
  return true;
}

bool ParseDeviceSetting(const char* device, const char* usbIds, DeviceSetting* setting,
                        std::string* error) {
  DeviceSetting s;
  if (usbIds != nullptr && *usbIds != '\0' && !ParseUsbIds(usbIds, &s.vendor, &s.product)) {
    *error = std::string("CARDLINK_USB: \"") + usbIds + "\" is not VID:PID";
    return false;
  }
  const std::string_view value = device == nullptr ? std::string_view{} : std::string_view{device};
  if (value.empty()) {
    s.kind = DeviceSetting::Kind::Auto;
  } else if (value == "usb") {
    s.kind = DeviceSetting::Kind::Usb;
  } else if (StartsWith(value, "usb:")) {
    s.kind = DeviceSetting::Kind::Usb;
    if (!ParseUsbIds(value.substr(4), &s.vendor, &s.product)) {
      *error = std::string("CARDLINK_DEVICE: \"") + device + "\": expected usb:VID:PID";
      return false;
    }
  } else if (value == "parport") {
    s.kind = DeviceSetting::Kind::Parport;
  } else if (StartsWith(value, "parport:")) {
    const std::string_view rest = value.substr(8);
    if (StartsWith(rest, "/dev/") && rest.size() > 5) {
      s.kind = DeviceSetting::Kind::Parport;
      s.path = std::string(rest);
    } else if (StartsWith(rest, "0x") && ParseHex16(rest, &s.portBase)) {
      s.kind = DeviceSetting::Kind::RawPort;
    } else {
      *error = std::string("CARDLINK_DEVICE: \"") + device +
               "\": expected parport:/dev/parportN or parport:0xBASE";
      return false;
    }
  } else if (StartsWith(value, "image:") && value.size() > 6) {
    s.kind = DeviceSetting::Kind::Image;
    s.path = std::string(value.substr(6));
  } else if (StartsWith(value, "image-parallel:") && value.size() > 15) {
    s.kind = DeviceSetting::Kind::ImageParallel;
    s.path = std::string(value.substr(15));
  } else {
    *error = std::string("CARDLINK_DEVICE: \"") + device + "\" names no device";
    return false;
  }
  *setting = s;
  return true;
}

}  // namespace cardlink
