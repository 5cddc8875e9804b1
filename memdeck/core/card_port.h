// Page- and frame-level access to the card in the adapter. The card libraries reach the
// card only through this seam; production code uses the cardlink library behind it.
#pragma once

#include <cstdint>

namespace memdeck {

class CardPort {
 public:
  virtual ~CardPort() = default;
  // Results as cardlink's: bytes moved (or 1/0 for erase), negative on failure.
  virtual int32_t Ps2Read(int32_t page, uint8_t* buffer, int32_t length) = 0;
  virtual int32_t Ps2Write(int32_t page, uint8_t* buffer, int32_t length) = 0;
  virtual int32_t Ps2Erase(int32_t page) = 0;
  virtual int32_t Ps1Read(int32_t frame, uint8_t* buffer, int32_t length) = 0;
  virtual int32_t Ps1Write(int32_t frame, uint8_t* buffer, int32_t length) = 0;
  // PS2 pages the adapter can address: 65536 (its page numbers are 16 bits) unless the
  // adapter reaches further (a card image in the virtual adapter: the whole card).
  virtual uint32_t Ps2PageReach() { return 65536; }
};

// The process's adapter, through the cardlink exports (link memdeck_cardlink_port).
CardPort& CardlinkPort();

}  // namespace memdeck
