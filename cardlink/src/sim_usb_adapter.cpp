#include "sim_usb_adapter.h"

#include <algorithm>
#include <cstring>

#include "cardlink.h"
#include "usb_protocol.h"

namespace cardlink {

using namespace usbproto;

namespace {

bool Is(const uint8_t* packet, usbproto::Command command) {
  return packet[0] == command.code && packet[1] == command.check;
}

}  // namespace

SimUsbAdapter::SimUsbAdapter(std::unique_ptr<SimDevice> device) : device_(std::move(device)) {}

bool SimUsbAdapter::Close() {
  pending_ = Pending::None;
  return device_->Close();
}

uint32_t SimUsbAdapter::Ps2PageReach() const {
  const VirtualCard* card = device_->IsOpen() ? device_->Card() : nullptr;
  if (card == nullptr || card->Kind() != CardKind::Ps2) return kPageReach;
  return std::max(card->Units(), kPageReach);
}

int32_t SimUsbAdapter::Refuse() {
  ++device_->Stats().refused;
  pending_ = Pending::None;
  return CARDLINK_ERR_TRANSFER;
}

int32_t SimUsbAdapter::Send(const uint8_t* data, int32_t length) {
  if (!device_->IsOpen() || length < 0) return CARDLINK_ERR_TRANSFER;
  if (pending_ == Pending::Ps2Write || pending_ == Pending::Ps1Write) return WriteData(data, length);
  pending_ = Pending::None;
  return Command(data, length);
}

int32_t SimUsbAdapter::Command(const uint8_t* packet, int32_t length) {
  if (length != kPacketSize) return Refuse();
  ++device_->Stats().packets;
  dataFault_.reset();

  if (Is(packet, kResource)) return kPacketSize;

  CardOp op;
  Pending next;
  if (Is(packet, kIdentify)) {
    op = CardOp::Identify;
    next = Pending::Identify;
  } else if (Is(packet, kPs2Read)) {
    op = CardOp::Read;
    next = Pending::Ps2Read;
  } else if (Is(packet, kPs1Read)) {
    op = CardOp::Read;
    next = Pending::Ps1Read;
  } else if (Is(packet, kPs2Write)) {
    op = CardOp::Write;
    next = Pending::Ps2Write;
  } else if (Is(packet, kPs1Write)) {
    op = CardOp::Write;
    next = Pending::Ps1Write;
  } else if (Is(packet, kPs2Erase)) {
    op = CardOp::Erase;
    next = Pending::None;
  } else {
    return Refuse();
  }

  const std::optional<FaultKind> fault = device_->Faults().Next(op);
  if (fault == FaultKind::Nak || fault == FaultKind::EraseFail) return Refuse();
  if (fault == FaultKind::Timeout && op == CardOp::Erase) {
    ++device_->Stats().refused;
    return CARDLINK_ERR_TIMEOUT;
  }
  // Without a card only the identification is answered (with a reply naming no card).
  if (fault == FaultKind::Pull && op != CardOp::Identify) return Refuse();

  const bool ps1 = next == Pending::Ps1Read || next == Pending::Ps1Write;
  // PS2 pages: two bytes low first, as a real adapter takes them, then (virtual adapter
  // only) bits 16-31 in the next two, zero from a host that speaks the real protocol.
  address_ = ps1 ? (uint32_t{packet[2]} << 8 | packet[3])
                 : (uint32_t{packet[2]} | uint32_t{packet[3]} << 8 | uint32_t{packet[4]} << 16 | uint32_t{packet[5]} << 24);
  if (op != CardOp::Identify) {
    VirtualCard* card = device_->Card();
    const CardKind wanted = ps1 ? CardKind::Ps1 : CardKind::Ps2;
    if (card == nullptr || card->Kind() != wanted || address_ >= card->Units()) return Refuse();
  }
  if (op == CardOp::Erase) {
    if (device_->Card()->EraseBlock(address_) != FlashResult::Ok) return Refuse();
    ++device_->Stats().erases;
    return kPacketSize;
  }
  pending_ = next;
  dataFault_ = fault;
  return kPacketSize;
}

int32_t SimUsbAdapter::Receive(uint8_t* data, int32_t length) {
  if (!device_->IsOpen() || length < 0) return CARDLINK_ERR_TRANSFER;
  const Pending pending = pending_;
  pending_ = Pending::None;
  if (dataFault_ == FaultKind::Timeout) return CARDLINK_ERR_TIMEOUT;

  std::array<uint8_t, kPs2RawPageSize> source{};
  size_t available = 0;
  switch (pending) {
    case Pending::Identify: {
      const std::array<uint8_t, 8> reply = device_->IdentifyReply();
      std::copy(reply.begin(), reply.end(), source.begin());
      available = reply.size();
      break;
    }
    case Pending::Ps2Read:
      // A page the image file cannot give is not sent.
      if (!device_->Card()->ReadPage(address_, source.data())) return Refuse();
      available = kPs2DataSize;
      ++device_->Stats().pagesRead;
      break;
    case Pending::Ps1Read:
      if (!device_->Card()->ReadFrame(address_, source.data())) return Refuse();
      available = kPs1FrameSize;
      ++device_->Stats().framesRead;
      break;
    default:
      // Nothing to send: the host's read runs into its timeout.
      return CARDLINK_ERR_TIMEOUT;
  }
  size_t count = std::min(available, static_cast<size_t>(length));
  if (dataFault_ == FaultKind::Short) count /= 2;
  if (count > 0) std::memcpy(data, source.data(), count);
  return static_cast<int32_t>(count);
}

int32_t SimUsbAdapter::WriteData(const uint8_t* data, int32_t length) {
  const Pending pending = pending_;
  pending_ = Pending::None;
  if (dataFault_ == FaultKind::Timeout) return CARDLINK_ERR_TIMEOUT;
  // A page or frame that arrives incomplete is not programmed.
  if (dataFault_ == FaultKind::Short) return length / 2;

  VirtualCard* card = device_->Card();
  const size_t unit = pending == Pending::Ps2Write ? kPs2DataSize : kPs1FrameSize;
  const size_t count = std::min(unit, static_cast<size_t>(length));
  if (pending == Pending::Ps2Write) {
    if (card->ProgramPage(address_, data, count) != FlashResult::Ok) return Refuse();
    ++device_->Stats().pagesWritten;
  } else {
    if (!card->WriteFrame(address_, data, count)) return Refuse();
    ++device_->Stats().framesWritten;
  }
  return length;
}

}  // namespace cardlink
