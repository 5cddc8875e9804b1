// The real USB adapter through libusb-1.0: interface 0, its first bulk OUT and bulk IN
// endpoints, a timeout on every transfer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "usb_link.h"

struct libusb_context;
struct libusb_device_handle;

namespace cardlink {

class LibusbLink final : public UsbLink {
 public:
  static constexpr unsigned kTransferTimeoutMs = 2000;

  // The first present device with these ids; null (and *error says why) when there is none or
  // it cannot be claimed.
  static std::unique_ptr<LibusbLink> Open(uint16_t vendor, uint16_t product, std::string* error);
  ~LibusbLink() override;

  int32_t Send(const uint8_t* data, int32_t length) override;
  int32_t Receive(uint8_t* data, int32_t length) override;
  bool IsOpen() const override { return handle_ != nullptr; }
  intptr_t Handle() const override { return IsOpen() ? deviceId_ : -1; }
  bool Close() override;

 private:
  LibusbLink() = default;
  int32_t Transfer(uint8_t endpoint, uint8_t* data, int32_t length);

  libusb_context* context_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
  uint8_t outEndpoint_ = 0;
  uint8_t inEndpoint_ = 0;
  intptr_t deviceId_ = -1;
};

}  // namespace cardlink
