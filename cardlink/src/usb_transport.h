// The adapter on USB: one 16-byte command packet per operation, then for data operations a
// pause and one transfer of the caller's bytes.
#pragma once

#include <memory>

#include "adapter_transport.h"
#include "clock.h"
#include "usb_link.h"
#include "usb_protocol.h"

namespace cardlink {

class UsbTransport final : public AdapterTransport {
 public:
  // The clock must outlive the transport (the virtual adapter's clock lives in its link).
  UsbTransport(std::unique_ptr<UsbLink> link, Clock& clock);

  int32_t GetReSource() override;
  int32_t ReleaseReSource() override;
  int32_t GetCard() override;
  int32_t PS1CardRead(int32_t frame, uint8_t* buffer, int32_t length) override;
  int32_t PS2CardRead(int32_t page, uint8_t* buffer, int32_t length) override;
  int32_t PS1CardWrite(int32_t frame, const uint8_t* buffer, int32_t length) override;
  int32_t PS2CardWrite(int32_t page, const uint8_t* buffer, int32_t length) override;
  int32_t PS2CardErasure(int32_t page) override;
  void SetCardType(uint8_t) override {}
  int32_t PS2PageReach() const override;

  bool IsHandleOpen() const override { return link_->IsOpen(); }
  intptr_t Handle() const override { return link_->Handle(); }
  bool CloseHandle() override { return link_->Close(); }

 private:
  enum class AddressOrder { LowFirst, HighFirst };
  // Number of bytes the link reported for the packet.
  int32_t SendPacket(usbproto::Command command, uint8_t address0, uint8_t address1, uint8_t address2 = 0,
                     uint8_t address3 = 0);
  // A PS2 page: its low 16 bits low byte first; bits 16-31 after them only to an adapter that
  // reaches past page 65535 (a real one keeps those bytes zero and the page's low 16 bits).
  int32_t SendPs2Page(usbproto::Command command, int32_t page);
  int32_t SendAddressed(usbproto::Command command, int32_t address, AddressOrder order);

  std::unique_ptr<UsbLink> link_;
  Clock& clock_;
};

}  // namespace cardlink
