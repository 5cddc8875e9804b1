// How an identification reply names the card in the adapter.
#pragma once

#include <cstdint>

namespace cardlink {

inline constexpr int kIdentifyBytes = 8;

// USB reply: 2 PS2 card, 1 PS1 card, 0 not recognised.
int32_t UsbCardKind(const uint8_t* reply8);

// Parallel reply, which also accepts the other PS2 reply form; *ps2ByOtherForm tells which
// rule matched.
int32_t ParallelCardKind(const uint8_t* reply8, bool* ps2ByOtherForm);

}  // namespace cardlink
