// The object that talks to the open adapter: one per open device, chosen by OpenDevice.
#pragma once

#include <cstdint>

namespace cardlink {

class AdapterTransport {
 public:
  virtual ~AdapterTransport() = default;

  // Nonzero when the adapter is ready for commands.
  virtual int32_t GetReSource() = 0;
  virtual int32_t ReleaseReSource() = 0;
  // 1 PS1 card, 2 PS2 card, 0 none or unknown (the device is closed), -1 empty reply.
  virtual int32_t GetCard() = 0;
  // Byte counts, or a negative CARDLINK_ERR_* code.
  virtual int32_t PS1CardRead(int32_t frame, uint8_t* buffer, int32_t length) = 0;
  virtual int32_t PS2CardRead(int32_t page, uint8_t* buffer, int32_t length) = 0;
  virtual int32_t PS1CardWrite(int32_t frame, const uint8_t* buffer, int32_t length) = 0;
  virtual int32_t PS2CardWrite(int32_t page, const uint8_t* buffer, int32_t length) = 0;
  // 1 when the erase went through, 0 otherwise.
  virtual int32_t PS2CardErasure(int32_t page) = 0;
  // Neither adapter has a delete command: nothing is sent.
  int32_t PS1CardDelete(int32_t, const uint8_t*, int32_t) { return 1; }
  virtual void SetCardType(uint8_t cardType) = 0;
  // PS2 pages the adapter can address: 65536 (16-bit page numbers on both adapters' wires)
  // unless the adapter says it reaches more (the virtual USB adapter: the whole card).
  virtual int32_t PS2PageReach() const { return 0x10000; }

  // The device handle behind the transport.
  virtual bool IsHandleOpen() const = 0;
  virtual intptr_t Handle() const = 0;
  // False when closing failed; the handle then stays open.
  virtual bool CloseHandle() = 0;
};

}  // namespace cardlink
