#include "memdeck/card/device_names.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace memdeck {
namespace {

namespace fs = std::filesystem;

struct Named {
  std::string_view kind;  // the word before the first ':'
  std::string_view rest;  // after it; empty when there is none
};

Named Split(std::string_view device) {
  const std::size_t colon = device.find(':');
  if (colon == std::string_view::npos) return {device, {}};
  return {device.substr(0, colon), device.substr(colon + 1)};
}

// The kinds whose argument is a file: a card image, a serial port or a ppdev device.
bool NamesFile(std::string_view kind) {
  return kind == "image" || kind == "image-parallel" || kind == "parport" || kind == "memcarduino" ||
         kind == "dexdrive" || kind == "sim-ps3mca" || kind == "sim-memcarduino" || kind == "sim-dexdrive";
}

// "VID:PID" as one number, the defaults when empty; nothing for text that is no pair of ids.
std::optional<uint32_t> UsbIds(std::string_view rest) {
  if (rest.empty()) return (uint32_t{0x1209} << 16) | 0x0001;
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  uint32_t ids = 0;
  for (const std::string_view part : {rest.substr(0, colon), rest.substr(colon + 1)}) {
    uint16_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value, 16);
    if (part.empty() || ec != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    ids = (ids << 16) | value;
  }
  return ids;
}

bool SameFile(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  if (fs::equivalent(fs::path(a), fs::path(b), ec) && !ec) return true;
  // Files that are not there yet are compared by name.
  const fs::path ca = fs::weakly_canonical(fs::path(a), ec);
  if (ec) return false;
  const fs::path cb = fs::weakly_canonical(fs::path(b), ec);
  return !ec && ca == cb;
}

}  // namespace

bool SameCardDevice(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const Named na = Split(a);
  const Named nb = Split(b);
  if (na.kind == "usb" && nb.kind == "usb") {
    const auto ia = UsbIds(na.rest);
    return ia && ia == UsbIds(nb.rest);
  }
  if (!NamesFile(na.kind) || !NamesFile(nb.kind)) return false;
  const std::string_view pa = na.kind == "parport" && na.rest.empty() ? "/dev/parport0" : na.rest;
  const std::string_view pb = nb.kind == "parport" && nb.rest.empty() ? "/dev/parport0" : nb.rest;
  if (pa == pb && !pa.empty()) return true;
  return SameFile(pa, pb);
}

}  // namespace memdeck
