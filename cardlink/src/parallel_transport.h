// The adapter on the parallel port: every byte moves with a strobe (control bit 1) answered on
// status bit 7; commands are one byte answered by an acknowledge byte.
#pragma once

#include <memory>

#include "adapter_transport.h"
#include "clock.h"
#include "parallel_protocol.h"
#include "port_io.h"

namespace cardlink {

class ParallelTransport final : public AdapterTransport {
 public:
  // Sets the port up (InitPort). The clock must outlive the transport.
  ParallelTransport(std::unique_ptr<PortIo> io, Clock& clock);

  int32_t GetReSource() override;
  int32_t ReleaseReSource() override;
  int32_t GetCard() override;
  int32_t PS1CardRead(int32_t frame, uint8_t* buffer, int32_t length) override;
  int32_t PS2CardRead(int32_t page, uint8_t* buffer, int32_t length) override;
  int32_t PS1CardWrite(int32_t frame, const uint8_t* buffer, int32_t length) override;
  int32_t PS2CardWrite(int32_t page, const uint8_t* buffer, int32_t length) override;
  int32_t PS2CardErasure(int32_t page) override;
  void SetCardType(uint8_t cardType) override;

  bool IsHandleOpen() const override { return io_->IsOpen(); }
  intptr_t Handle() const override { return io_->Handle(); }
  bool CloseHandle() override { return io_->Close(); }

  const parproto::CommandSet& Commands() const { return set_; }

 private:
  void InitPort();
  uint8_t ReadPort(PortRegister reg) { return io_->Read(reg); }
  void WritePort(PortRegister reg, uint8_t value);
  void WriteControl() { WritePort(PortRegister::Control, control_); }
  void SetControl(uint8_t bits, bool on);

  // Polls status bit 7 until it reads `set`; false when `limitUs` ran out first.
  bool WaitLine(bool set, int64_t limitUs);
  int32_t WaitReady();
  // Repeats WaitReady until it succeeds or the programming limit runs out.
  bool WaitProgrammed();

  bool SendByte(uint8_t value);
  bool ReceiveByte(uint8_t* value);
  bool SendBytes(const uint8_t* data, int count);
  bool ReceiveBytes(uint8_t* data, int count);
  // Waits for the adapter, selects it, sends the command and takes its acknowledge.
  // False (deselected again) when the adapter did not answer.
  bool OpenCommand(uint8_t command, uint8_t* ack);
  void Select() { SetControl(parproto::kControlSelect, true); }
  void Deselect() { SetControl(parproto::kControlSelect, false); }

  std::unique_ptr<PortIo> io_;
  Clock& clock_;
  parproto::CommandSet set_ = parproto::kSetA;
  uint8_t control_ = 0;
};

}  // namespace cardlink
