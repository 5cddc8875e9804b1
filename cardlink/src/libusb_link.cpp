#include "libusb_link.h"

#include <libusb.h>

#include <cstdio>

#include "cardlink.h"
#include "trace.h"

namespace cardlink {
namespace {

// Endpoints of the first bulk OUT and bulk IN pipes of interface 0, alternate setting 0.
bool FindBulkEndpoints(libusb_device* device, uint8_t* out, uint8_t* in) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != 0) return false;
  bool haveOut = false;
  bool haveIn = false;
  if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
    const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
    for (int i = 0; i < setting.bNumEndpoints; ++i) {
      const libusb_endpoint_descriptor& ep = setting.endpoint[i];
      if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
      if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) {
        if (!haveIn) *in = ep.bEndpointAddress, haveIn = true;
      } else if (!haveOut) {
        *out = ep.bEndpointAddress, haveOut = true;
      }
    }
  }
  libusb_free_config_descriptor(config);
  return haveOut && haveIn;
}

}  // namespace

std::unique_ptr<LibusbLink> LibusbLink::Open(uint16_t vendor, uint16_t product, std::string* error) {
  std::unique_ptr<LibusbLink> link(new LibusbLink());
  if (libusb_init(&link->context_) != 0) {
    link->context_ = nullptr;
    *error = "libusb could not start";
    return nullptr;
  }
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(link->context_, &list);
  libusb_device* found = nullptr;
  for (ssize_t i = 0; i < count && found == nullptr; ++i) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(list[i], &descriptor) == 0 && descriptor.idVendor == vendor &&
        descriptor.idProduct == product) {
      found = list[i];
    }
  }
  char name[32];
  *error = "no USB adapter present";
  if (found != nullptr) {
    std::snprintf(name, sizeof name, "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(found),
                  libusb_get_device_address(found));
    Trace("%s\n", name);
    link->deviceId_ = intptr_t{libusb_get_bus_number(found)} << 8 | libusb_get_device_address(found);
    int rc = libusb_open(found, &link->handle_);
    if (rc != 0) {
      link->handle_ = nullptr;
      *error = std::string(name) + ": " + libusb_strerror(rc);
    } else if (!FindBulkEndpoints(found, &link->outEndpoint_, &link->inEndpoint_)) {
      *error = std::string(name) + ": no bulk endpoints on interface 0";
      link->Close();
    } else {
      libusb_set_auto_detach_kernel_driver(link->handle_, 1);
      rc = libusb_claim_interface(link->handle_, 0);
      if (rc != 0) {
        *error = std::string(name) + ": " + libusb_strerror(rc);
        link->Close();
      }
    }
  }
  if (list != nullptr) libusb_free_device_list(list, 1);
  if (link->handle_ == nullptr) return nullptr;
  error->clear();
  return link;
}

LibusbLink::~LibusbLink() {
  Close();
  if (context_ != nullptr) libusb_exit(context_);
}

bool LibusbLink::Close() {
  if (handle_ == nullptr) return true;
  libusb_release_interface(handle_, 0);
  libusb_close(handle_);
  handle_ = nullptr;
  return true;
}

int32_t LibusbLink::Transfer(uint8_t endpoint, uint8_t* data, int32_t length) {
  if (handle_ == nullptr || length < 0) return CARDLINK_ERR_TRANSFER;
  int transferred = 0;
  const int rc =
      libusb_bulk_transfer(handle_, endpoint, data, length, &transferred, kTransferTimeoutMs);
  if (rc == 0) return transferred;
  if (transferred > 0) return transferred;
  return rc == LIBUSB_ERROR_TIMEOUT ? CARDLINK_ERR_TIMEOUT : CARDLINK_ERR_TRANSFER;
}

int32_t LibusbLink::Send(const uint8_t* data, int32_t length) {
  // libusb takes a mutable pointer for both directions; an OUT transfer only reads it.
  return Transfer(outEndpoint_, const_cast<uint8_t*>(data), length);
}

int32_t LibusbLink::Receive(uint8_t* data, int32_t length) {
  return Transfer(inEndpoint_, data, length);
}

}  // namespace cardlink
