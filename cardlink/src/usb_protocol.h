// Bytes of the USB adapter's command packets.
#pragma once

#include <cstdint>

namespace cardlink::usbproto {

inline constexpr int kPacketSize = 16;

struct Command {
  uint8_t code;
  uint8_t check;
};

inline constexpr Command kResource{0xCA, 0x59};
inline constexpr Command kIdentify{0x51, 0x26};
inline constexpr Command kPs1Read{0xE3, 0xA4};
inline constexpr Command kPs2Read{0xA5, 0x69};
inline constexpr Command kPs1Write{0xE9, 0xDC};
inline constexpr Command kPs2Write{0xC8, 0xA2};
inline constexpr Command kPs2Erase{0x8C, 0x67};

inline constexpr uint8_t kResourceTake = 0x02;
inline constexpr uint8_t kResourceConfirm = 0x03;

// A real adapter's page numbers are 16 bits wide.
inline constexpr uint32_t kPageReach = 0x10000;

inline constexpr int kIdentifyReplyMax = 32;
inline constexpr int kReadLimit = 512;
inline constexpr int kPs1WriteLimit = 128;
inline constexpr int kPs2WriteLimit = 512;

// The adapter's time to fetch or accept a page or frame after its packet.
inline constexpr int64_t kPs1PauseUs = 20'000;
inline constexpr int64_t kPs2PauseUs = 10'000;

}  // namespace cardlink::usbproto
