// The virtual USB adapter: answers command packets and data transfers from a virtual card.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "sim_device.h"
#include "usb_link.h"

namespace cardlink {

class SimUsbAdapter final : public UsbLink {
 public:
  explicit SimUsbAdapter(std::unique_ptr<SimDevice> device);

  int32_t Send(const uint8_t* data, int32_t length) override;
  int32_t Receive(uint8_t* data, int32_t length) override;
  bool IsOpen() const override { return device_->IsOpen(); }
  intptr_t Handle() const override { return device_->Handle(); }
  bool Close() override;
  // Every page of a PS2 card in the slot, also past page 65535 (64 MB cards).
  uint32_t Ps2PageReach() const override;

  SimDevice& Device() { return *device_; }

 private:
  enum class Pending { None, Identify, Ps2Read, Ps1Read, Ps2Write, Ps1Write };

  int32_t Command(const uint8_t* packet, int32_t length);
  int32_t Refuse();
  int32_t WriteData(const uint8_t* data, int32_t length);

  std::unique_ptr<SimDevice> device_;
  Pending pending_ = Pending::None;
  uint32_t address_ = 0;
  std::optional<FaultKind> dataFault_;
};

}  // namespace cardlink
