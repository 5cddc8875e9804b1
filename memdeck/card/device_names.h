// The device settings of the adapter library (CARDLINK_DEVICE, memdeck-cli's --device, --from
// and --to, the window's second card): whether two of them reach the same card.
#pragma once

#include <string_view>

namespace memdeck {

// True when a and b reach the same card: the same text, the same file or serial port under
// two names (image:card.ps2 and image-parallel:./card.ps2), or the default USB ids or
// parallel port written out.
bool SameCardDevice(std::string_view a, std::string_view b);

}  // namespace memdeck
