// The parallel port through Linux ppdev (/dev/parportN). The direction bit of the control
// register goes through PPDATADIR, the extended control register's mode field through the
// port mode (byte mode for 0x20).
#pragma once

#include <memory>
#include <string>

#include "port_io.h"

namespace cardlink {

class PpdevPortIo final : public PortIo {
 public:
  // Null (and *errorCode an errno value) when the device cannot be opened or claimed.
  static std::unique_ptr<PpdevPortIo> Open(const std::string& path, int* errorCode);
  ~PpdevPortIo() override;

  uint8_t Read(PortRegister reg) override;
  int Write(PortRegister reg, uint8_t value) override;
  bool IsOpen() const override { return fd_ >= 0; }
  intptr_t Handle() const override { return fd_; }
  bool Close() override;

 private:
  explicit PpdevPortIo(int fd) : fd_(fd) {}
  int fd_;
  bool input_ = false;
};

}  // namespace cardlink
