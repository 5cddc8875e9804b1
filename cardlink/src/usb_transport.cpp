#include "usb_transport.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "card_identity.h"
#include "cardlink.h"
#include "trace.h"

namespace cardlink {

using namespace usbproto;

namespace {

bool LengthFits(const void* buffer, int32_t length, int32_t limit) {
  return length >= 0 && length <= limit && (buffer != nullptr || length == 0);
}

}  // namespace

UsbTransport::UsbTransport(std::unique_ptr<UsbLink> link, Clock& clock)
    : link_(std::move(link)), clock_(clock) {}

int32_t UsbTransport::SendPacket(Command command, uint8_t address0, uint8_t address1, uint8_t address2,
                                 uint8_t address3) {
  std::array<uint8_t, kPacketSize> packet{};
  packet[0] = command.code;
  packet[1] = command.check;
  packet[2] = address0;
  packet[3] = address1;
  packet[4] = address2;
  packet[5] = address3;
  return link_->Send(packet.data(), kPacketSize);
}

int32_t UsbTransport::SendPs2Page(Command command, int32_t page) {
  if (link_->Ps2PageReach() <= kPageReach) return SendAddressed(command, page, AddressOrder::LowFirst);
  const auto p = static_cast<uint32_t>(page);
  return SendPacket(command, static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16),
                    static_cast<uint8_t>(p >> 24));
}

int32_t UsbTransport::PS2PageReach() const {
  return static_cast<int32_t>(std::min<uint32_t>(link_->Ps2PageReach(), 0x7FFFFFFF));
}

int32_t UsbTransport::SendAddressed(Command command, int32_t address, AddressOrder order) {
  const auto low = static_cast<uint8_t>(address & 0xFF);
  const auto high = static_cast<uint8_t>((address >> 8) & 0xFF);
  return order == AddressOrder::LowFirst ? SendPacket(command, low, high)
                                         : SendPacket(command, high, low);
}

int32_t UsbTransport::GetReSource() {
  SendPacket(kResource, kResourceTake, 0x00);
  return SendPacket(kResource, kResourceConfirm, 0x00) > 0 ? 1 : 0;
}

int32_t UsbTransport::ReleaseReSource() {
  return SendPacket(kResource, kResourceTake, 0x00) == kPacketSize ? 1 : 0;
}

int32_t UsbTransport::GetCard() {
  if (SendPacket(kIdentify, 0x00, 0x00) == kPacketSize) {
    std::array<uint8_t, kIdentifyReplyMax> reply{};
    if (link_->Receive(reply.data(), kIdentifyReplyMax) <= 0) return CARDLINK_CARD_EMPTY_REPLY;
    Trace("ID:%02X %02X %02X %02X %02X %02X %02X %02X\n", reply[0], reply[1], reply[2], reply[3],
          reply[4], reply[5], reply[6], reply[7]);
    const int32_t kind = UsbCardKind(reply.data());
    if (kind != 0) return kind;
  }
  link_->Close();
  return CARDLINK_CARD_NONE;
}

int32_t UsbTransport::PS1CardRead(int32_t frame, uint8_t* buffer, int32_t length) {
  if (!LengthFits(buffer, length, kReadLimit)) return CARDLINK_ERR_LENGTH;
  if (SendAddressed(kPs1Read, frame, AddressOrder::HighFirst) != kPacketSize) {
    return CARDLINK_ERR_PACKET;
  }
  clock_.SleepUs(kPs1PauseUs);
  return link_->Receive(buffer, length);
}

int32_t UsbTransport::PS2CardRead(int32_t page, uint8_t* buffer, int32_t length) {
  if (!LengthFits(buffer, length, kReadLimit)) return CARDLINK_ERR_LENGTH;
  if (SendPs2Page(kPs2Read, page) != kPacketSize) {
    return CARDLINK_ERR_PACKET;
  }
  clock_.SleepUs(kPs2PauseUs);
  return link_->Receive(buffer, length);
}

int32_t UsbTransport::PS1CardWrite(int32_t frame, const uint8_t* buffer, int32_t length) {
  if (!LengthFits(buffer, length, kPs1WriteLimit)) return CARDLINK_ERR_LENGTH;
  if (SendAddressed(kPs1Write, frame, AddressOrder::HighFirst) != kPacketSize) {
    return CARDLINK_ERR_PACKET;
  }
  clock_.SleepUs(kPs1PauseUs);
  return link_->Send(buffer, length);
}

int32_t UsbTransport::PS2CardWrite(int32_t page, const uint8_t* buffer, int32_t length) {
  if (!LengthFits(buffer, length, kPs2WriteLimit)) return CARDLINK_ERR_LENGTH;
  if (SendPs2Page(kPs2Write, page) != kPacketSize) {
    return CARDLINK_ERR_PACKET;
  }
  clock_.SleepUs(kPs2PauseUs);
  return link_->Send(buffer, length);
}

int32_t UsbTransport::PS2CardErasure(int32_t page) {
  return SendPs2Page(kPs2Erase, page) == kPacketSize ? 1 : 0;
}

}  // namespace cardlink
