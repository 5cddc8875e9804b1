#include "device_open.h"

#include <cstdlib>

#include "card_image.h"
#include "libusb_link.h"
#include "ppdev_port_io.h"
#include "raw_port_io.h"
#include "sim_device.h"

namespace cardlink {
namespace {

std::unique_ptr<SimDevice> OpenImageDevice(const std::string& path, std::string* error) {
  FaultPlan faults;
  if (const char* text = std::getenv("CARDLINK_SIM_FAULT")) {
    std::string why;
    if (!FaultPlan::Parse(text, &faults, &why)) {
      *error = "CARDLINK_SIM_FAULT: " + why;
      return nullptr;
    }
  }
  std::unique_ptr<CardImage> image = CardImage::Open(path, error);
  if (!image) return nullptr;
  auto device = std::make_unique<SimDevice>(std::move(image));
  device->Faults() = std::move(faults);
  return device;
}

}  // namespace

std::unique_ptr<SimUsbAdapter> OpenImageUsbAdapter(const std::string& path, std::string* error) {
  std::unique_ptr<SimDevice> device = OpenImageDevice(path, error);
  if (!device) return nullptr;
  return std::make_unique<SimUsbAdapter>(std::move(device));
}

std::unique_ptr<SimParallelAdapter> OpenImageParallelAdapter(const std::string& path,
                                                             std::string* error) {
  std::unique_ptr<SimDevice> device = OpenImageDevice(path, error);
  if (!device) return nullptr;
  return std::make_unique<SimParallelAdapter>(std::move(device));
}

std::unique_ptr<UsbLink> OpenUsbLink(uint16_t vendor, uint16_t product, std::string* error) {
  return LibusbLink::Open(vendor, product, error);
}

std::unique_ptr<PortIo> OpenRealPort(const DeviceSetting& setting, int* errorCode) {
  if (setting.kind == DeviceSetting::Kind::RawPort) return RawPortIo::Open(setting.portBase, errorCode);
  return PpdevPortIo::Open(setting.path, errorCode);
}

}  // namespace cardlink
