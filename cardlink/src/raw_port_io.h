// The parallel port through raw I/O-port access (ioperm, inb, outb): root only, x86 only.
#pragma once

#include <memory>

#include "port_io.h"

namespace cardlink {

class RawPortIo final : public PortIo {
 public:
  // Null (and *errorCode an errno value) without access to the ports.
  static std::unique_ptr<RawPortIo> Open(uint16_t base, int* errorCode);
  ~RawPortIo() override;

  uint8_t Read(PortRegister reg) override;
  int Write(PortRegister reg, uint8_t value) override;
  bool IsOpen() const override { return open_; }
  intptr_t Handle() const override { return open_ ? base_ : -1; }
  bool Close() override;

 private:
  explicit RawPortIo(uint16_t base) : base_(base) {}
  uint16_t base_;
  bool open_ = true;
};

}  // namespace cardlink
