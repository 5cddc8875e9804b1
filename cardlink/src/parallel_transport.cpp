#include "parallel_transport.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "card_identity.h"
#include "cardlink.h"
#include "trace.h"

namespace cardlink {

using namespace parproto;

namespace {

bool LengthFits(const void* buffer, int32_t length, int32_t limit) {
  return length >= 0 && length <= limit && (buffer != nullptr || length == 0);
}

uint8_t Low(int32_t n) { return static_cast<uint8_t>(n & 0xFF); }
uint8_t High(int32_t n) { return static_cast<uint8_t>((n >> 8) & 0xFF); }

}  // namespace

ParallelTransport::ParallelTransport(std::unique_ptr<PortIo> io, Clock& clock)
    : io_(std::move(io)), clock_(clock) {
  InitPort();
}

void ParallelTransport::WritePort(PortRegister reg, uint8_t value) {
  const int error = io_->Write(reg, value);
  if (error != 0) Trace("Value:%02X,Error:%08X\n", value, static_cast<unsigned>(error));
}

void ParallelTransport::SetControl(uint8_t bits, bool on) {
  control_ = on ? static_cast<uint8_t>(control_ | bits) : static_cast<uint8_t>(control_ & ~bits);
  WriteControl();
}

void ParallelTransport::InitPort() {
  Trace("InitPort:");
  if ((ReadPort(PortRegister::ExtendedControl) & 0xF0) != kEcrByteMode) {
    WritePort(PortRegister::ExtendedControl, kEcrByteMode);
  }
  control_ = static_cast<uint8_t>(ReadPort(PortRegister::Control) & ~kControlStrobe);
  WriteControl();
  Deselect();
  Trace("\n");
}

void ParallelTransport::SetCardType(uint8_t cardType) {
  set_ = cardType == 1 ? kSetA : kSetB;
  InitPort();
}

bool ParallelTransport::WaitLine(bool set, int64_t limitUs) {
  const int64_t start = clock_.NowUs();
  for (;;) {
    if (((ReadPort(PortRegister::Status) & kStatusReady) != 0) == set) return true;
    if (clock_.NowUs() - start >= limitUs) return false;
    clock_.Yield();
  }
}

int32_t ParallelTransport::WaitReady() {
  const int64_t start = clock_.NowUs();
  while ((ReadPort(PortRegister::Status) & kStatusReady) == 0 &&
         clock_.NowUs() - start < kWaitReadyUs) {
    clock_.Yield();
  }
  return clock_.NowUs() - start < kWaitReadyUs ? 1 : 0;
}

bool ParallelTransport::WaitProgrammed() {
  const int64_t start = clock_.NowUs();
  while (WaitReady() == 0) {
    if (clock_.NowUs() - start >= kReadyLimitUs) return false;
  }
  return true;
}

bool ParallelTransport::SendByte(uint8_t value) {
  if (!WaitLine(true, kByteWaitUs)) return false;
  SetControl(kControlInput, false);
  WritePort(PortRegister::Data, value);
  SetControl(kControlStrobe, true);
  const bool taken = WaitLine(false, kByteWaitUs);
  SetControl(kControlInput, true);
  SetControl(kControlStrobe, false);
  return taken;
}

bool ParallelTransport::ReceiveByte(uint8_t* value) {
  if (!WaitLine(true, kByteWaitUs)) return false;
  SetControl(kControlStrobe, true);
  const bool offered = WaitLine(false, kByteWaitUs);
  if (offered) *value = ReadPort(PortRegister::Data);
  SetControl(kControlStrobe, false);
  return offered;
}

bool ParallelTransport::SendBytes(const uint8_t* data, int count) {
  for (int i = 0; i < count; ++i) {
    if (!SendByte(data[i])) return false;
  }
  return true;
}

bool ParallelTransport::ReceiveBytes(uint8_t* data, int count) {
  for (int i = 0; i < count; ++i) {
    if (!ReceiveByte(&data[i])) return false;
  }
  return true;
}

bool ParallelTransport::OpenCommand(uint8_t command, uint8_t* ack) {
  if (!WaitLine(true, kReadyLimitUs)) return false;
  Select();
  if (SendByte(command) && ReceiveByte(ack)) return true;
  Deselect();
  return false;
}

int32_t ParallelTransport::GetReSource() { return WaitReady(); }

int32_t ParallelTransport::ReleaseReSource() {
  uint8_t ack = 0;
  if (!OpenCommand(kRelease, &ack)) return 0;
  Trace("ReleaseReSource:%02X\n", ack);
  bool done = false;
  if (ack == kReleaseAck) {
    const uint8_t tail[2] = {kReleaseTail0, kReleaseTail1};
    done = SendBytes(tail, 2);
  }
  Deselect();
  return done ? 1 : 0;
}

int32_t ParallelTransport::GetCard() {
  std::array<uint8_t, kIdentifyBytes> id{};
  bool answered = false;
  if (WaitReady() == 0) {
    Trace("Busy\n");
  } else {
    uint8_t ack = 0;
    if (OpenCommand(set_.identify, &ack)) {
      Trace("Read:%02X\n", ack);
      answered = ack != set_.identifyAck || ReceiveBytes(id.data(), kIdentifyBytes);
      Deselect();
      if (answered) {
        Trace("ID:%02X %02X %02X %02X %02X %02X %02X %02X\n", id[0], id[1], id[2], id[3], id[4],
              id[5], id[6], id[7]);
      }
    }
  }
  if (answered) {
    bool otherForm = false;
    const int32_t kind = ParallelCardKind(id.data(), &otherForm);
    if (otherForm) Trace("CardID:PS2\n");
    if (kind != 0) return kind;
  }
  io_->Close();
  return CARDLINK_CARD_NONE;
}

int32_t ParallelTransport::PS1CardRead(int32_t frame, uint8_t* buffer, int32_t length) {
  if (!LengthFits(buffer, length, kPs1ReadLimit)) return CARDLINK_ERR_LENGTH;
  uint8_t ack = 0;
  if (!OpenCommand(kPs1Read, &ack)) return CARDLINK_ERR_TIMEOUT;
  Trace("PS1CardRead:%02X\n", ack);
  if (ack != kPs1ReadAck) {
    Deselect();
    return CARDLINK_ERR_REFUSED;
  }
  std::array<uint8_t, kPs1FrameBytes> frameData{};
  const uint8_t address[2] = {High(frame), Low(frame)};
  const bool moved = SendBytes(address, 2) && ReceiveBytes(frameData.data(), kPs1FrameBytes);
  Deselect();
  if (!moved) return CARDLINK_ERR_TIMEOUT;
  const int32_t delivered = std::min(length, int32_t{kPs1FrameBytes});
  if (delivered > 0) std::memcpy(buffer, frameData.data(), static_cast<size_t>(delivered));
  return delivered;
}

int32_t ParallelTransport::PS2CardRead(int32_t page, uint8_t* buffer, int32_t length) {
  if (!LengthFits(buffer, length, kPs2PageBytes)) return CARDLINK_ERR_LENGTH;
  uint8_t ack = 0;
  if (!OpenCommand(set_.read, &ack)) return CARDLINK_ERR_TIMEOUT;
  Trace("PS2CardRead:%02X\n", ack);
  if (ack != set_.readAck) {
    Deselect();
    return CARDLINK_ERR_REFUSED;
  }
  std::array<uint8_t, kPs2PageBytes> work{};
  const uint8_t address[2] = {Low(page), High(page)};
  const bool moved = SendBytes(address, 2) && ReceiveBytes(work.data(), kPs2PageBytes);
  Deselect();
  if (!moved) return CARDLINK_ERR_TIMEOUT;
  if (length > 0) std::memcpy(buffer, work.data(), static_cast<size_t>(length));
  return length;
}

int32_t ParallelTransport::PS1CardWrite(int32_t frame, const uint8_t* buffer, int32_t length) {
  if (!LengthFits(buffer, length, kPs1FrameBytes)) return CARDLINK_ERR_LENGTH;
  std::array<uint8_t, kPs1FrameBytes> work;
  work.fill(0xFF);
  if (length > 0) std::memcpy(work.data(), buffer, static_cast<size_t>(length));
  uint8_t ack = 0;
  if (!OpenCommand(kPs1Write, &ack)) return CARDLINK_ERR_TIMEOUT;
  Trace("PS1CardWrite:%02X\n", ack);
  if (ack != kPs1WriteAck) {
    Deselect();
    return CARDLINK_ERR_REFUSED;
  }
  const uint8_t address[2] = {High(frame), Low(frame)};
  const bool done = SendBytes(address, 2) && SendBytes(work.data(), kPs1FrameBytes) &&
                    WaitProgrammed();
  Deselect();
  return done ? length : CARDLINK_ERR_TIMEOUT;
}

int32_t ParallelTransport::PS2CardWrite(int32_t page, const uint8_t* buffer, int32_t length) {
  if (!LengthFits(buffer, length, kPs2PageBytes)) return CARDLINK_ERR_LENGTH;
  std::array<uint8_t, kPs2PageBytes> work;
  work.fill(0xFF);
  if (length > 0) std::memcpy(work.data(), buffer, static_cast<size_t>(length));
  uint8_t ack = 0;
  if (!OpenCommand(set_.write, &ack)) return CARDLINK_ERR_TIMEOUT;
  Trace("PS2CardWrite:%02X\n", ack);
  if (ack != set_.writeAck) {
    Deselect();
    return CARDLINK_ERR_REFUSED;
  }
  const uint8_t address[2] = {Low(page), High(page)};
  const bool done = SendBytes(address, 2) && SendBytes(work.data(), kPs2PageBytes) &&
                    WaitProgrammed();
  Deselect();
  return done ? length : CARDLINK_ERR_TIMEOUT;
}

int32_t ParallelTransport::PS2CardErasure(int32_t page) {
  uint8_t ack = 0;
  if (!OpenCommand(set_.erase, &ack)) return 0;
  if (ack != set_.eraseAck) {
    Deselect();
    return 0;
  }
  const uint8_t address[2] = {Low(page), High(page)};
  const bool done = SendBytes(address, 2) && WaitProgrammed();
  Deselect();
  return done ? 1 : 0;
}

}  // namespace cardlink
