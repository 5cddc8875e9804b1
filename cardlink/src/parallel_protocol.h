// Lines, command bytes and timing of the parallel-port adapter.
#pragma once

#include <cstdint>

namespace cardlink::parproto {

inline constexpr uint8_t kStatusReady = 0x80;   // status bit 7: the adapter's ready/answer line
inline constexpr uint8_t kControlStrobe = 0x02;
inline constexpr uint8_t kControlSelect = 0x08;
inline constexpr uint8_t kControlInput = 0x20;  // data lines driven by the adapter
inline constexpr uint8_t kEcrByteMode = 0x20;

struct CommandSet {
  uint8_t read, readAck;
  uint8_t write, writeAck;
  uint8_t identify, identifyAck;
  uint8_t erase, eraseAck;
};

inline constexpr CommandSet kSetA{0xA5, 0x69, 0xC8, 0xA2, 0x51, 0x26, 0x8C, 0x67};
inline constexpr CommandSet kSetB{0xA9, 0x85, 0xBA, 0x99, 0x2C, 0x88, 0x37, 0x81};

inline constexpr uint8_t kPs1Read = 0xE3, kPs1ReadAck = 0xA4;
inline constexpr uint8_t kPs1Write = 0xE9, kPs1WriteAck = 0xDC;
inline constexpr uint8_t kRelease = 0x63, kReleaseAck = 0x24;
inline constexpr uint8_t kReleaseTail0 = 0x53, kReleaseTail1 = 0xBA;

inline constexpr int kPs2PageBytes = 528;
inline constexpr int kPs1FrameBytes = 128;
// PS1 reads accept the length the USB adapter accepts; one frame is delivered.
inline constexpr int kPs1ReadLimit = 512;

inline constexpr int64_t kWaitReadyUs = 200'000;     // GetReSource, GetCard, after programming
inline constexpr int64_t kByteWaitUs = 100'000;      // each edge of a byte handshake
inline constexpr int64_t kReadyLimitUs = 3'000'000;  // before a command, and programming time

}  // namespace cardlink::parproto
