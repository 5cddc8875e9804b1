// The USB adapter's pipe: command packets and data go out, data comes in.
#pragma once

#include <cstdint>

#include "usb_protocol.h"

namespace cardlink {

class UsbLink {
 public:
  virtual ~UsbLink() = default;
  // Bytes moved (possibly fewer than asked), or CARDLINK_ERR_TRANSFER / CARDLINK_ERR_TIMEOUT.
  virtual int32_t Send(const uint8_t* data, int32_t length) = 0;
  virtual int32_t Receive(uint8_t* data, int32_t length) = 0;
  virtual bool IsOpen() const = 0;
  virtual intptr_t Handle() const = 0;
  // False when closing failed; the link then stays open.
  virtual bool Close() = 0;
  // PS2 pages the adapter at the other end can address. A real adapter takes 16-bit page
  // numbers (the packet's two address bytes); the virtual adapter holds the whole card image
  // and also reads the next two packet bytes, which a real adapter leaves zero, as bits 16-31.
  virtual uint32_t Ps2PageReach() const { return usbproto::kPageReach; }
};

}  // namespace cardlink
