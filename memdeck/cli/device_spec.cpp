#include "memdeck/cli/device_spec.h"

#include "memdeck/card/device_names.h"

namespace memdeck::cli {
namespace {

struct Named {
  std::string_view kind;  // the word before the first ':'
  std::string_view rest;  // after it; empty when there is none
};

Named Split(std::string_view device) {
  const std::size_t colon = device.find(':');
  if (colon == std::string_view::npos) return {device, {}};
  return {device.substr(0, colon), device.substr(colon + 1)};
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string AdapterKindName(std::string_view device, bool isUsb) {
  const std::string_view kind = Split(device).kind;
  if (kind == "image-parallel" || kind == "parport") return "parallel";
  if (kind == "image" || kind == "usb") return "usb";
  for (const std::string_view reader : {"ps3mca", "memcarduino", "dexdrive"}) {
    if (kind == reader || (StartsWith(kind, "sim-") && kind.substr(4) == reader)) return std::string(reader);
  }
  // No device named: cardlink tried the USB adapter, the parallel port, the PS3 adaptor.
  return isUsb ? "usb" : "parallel";
}

bool SameCard(std::string_view a, std::string_view b) { return SameCardDevice(a, b); }

}  // namespace memdeck::cli
