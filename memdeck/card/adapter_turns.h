// Two cards in one program over an adapter library that keeps one device open per process:
// each card's adapter takes its turn. Opening one first closes the device the other holds;
// a device is named for its own open only (cardlink reads CARDLINK_DEVICE at OpenDevice), so
// the other card's setting is left as it was.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "memdeck/card/adapter.h"

namespace memdeck {

inline constexpr const char* kDeviceVariable = "CARDLINK_DEVICE";

// inner is opened with kDeviceVariable set to *device for that open (then put back), or as
// the environment has it when device is empty. IsOpen is true only while this adapter holds
// the device; Close closes only its own device. Every turn-taking adapter of the process
// shares one turn, so an open never reuses a device another one opened.
std::unique_ptr<Adapter> TakeTurns(std::unique_ptr<Adapter> inner, std::optional<std::string> device = std::nullopt);

}  // namespace memdeck
