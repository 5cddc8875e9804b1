// Single-register access to the parallel port the adapter hangs on.
#pragma once

#include <cstdint>

namespace cardlink {

// Offsets from the port's base address.
enum class PortRegister : uint16_t {
  Data = 0,
  Status = 1,
  Control = 2,
  ExtendedControl = 0x402,
};

class PortIo {
 public:
  virtual ~PortIo() = default;
  // The register's value; 0 when the port is closed or the read was refused.
  virtual uint8_t Read(PortRegister reg) = 0;
  // 0, or an errno-style code when the write was refused.
  virtual int Write(PortRegister reg, uint8_t value) = 0;
  virtual bool IsOpen() const = 0;
  virtual intptr_t Handle() const = 0;
  // False when closing failed; the port then stays open.
  virtual bool Close() = 0;
};

}  // namespace cardlink
