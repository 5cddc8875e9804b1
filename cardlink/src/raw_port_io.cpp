#include "raw_port_io.h"

#include <cerrno>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define CARDLINK_HAVE_PORT_IO 1
#endif

namespace cardlink {
namespace {

constexpr unsigned kLowRegisters = 3;
constexpr uint16_t kExtendedOffset = 0x402;

}  // namespace

std::unique_ptr<RawPortIo> RawPortIo::Open(uint16_t base, int* errorCode) {
#ifdef CARDLINK_HAVE_PORT_IO
  if (base > 0xFFFF - kExtendedOffset) {
    *errorCode = EINVAL;
    return nullptr;
  }
  if (::ioperm(base, kLowRegisters, 1) != 0 ||
      ::ioperm(static_cast<unsigned long>(base + kExtendedOffset), 1, 1) != 0) {
    *errorCode = errno;
    return nullptr;
  }
  return std::unique_ptr<RawPortIo>(new RawPortIo(base));
#else
  (void)base;
  *errorCode = ENOTSUP;
  return nullptr;
#endif
}

RawPortIo::~RawPortIo() { Close(); }

bool RawPortIo::Close() {
#ifdef CARDLINK_HAVE_PORT_IO
  if (open_) {
    ::ioperm(base_, kLowRegisters, 0);
    ::ioperm(static_cast<unsigned long>(base_ + kExtendedOffset), 1, 0);
  }
#endif
  open_ = false;
  return true;
}

uint8_t RawPortIo::Read(PortRegister reg) {
  if (!open_) return 0;
#ifdef CARDLINK_HAVE_PORT_IO
  return ::inb(static_cast<unsigned short>(base_ + static_cast<uint16_t>(reg)));
#else
  (void)reg;
  return 0;
#endif
}

int RawPortIo::Write(PortRegister reg, uint8_t value) {
  if (!open_) return EBADF;
#ifdef CARDLINK_HAVE_PORT_IO
  ::outb(value, static_cast<unsigned short>(base_ + static_cast<uint16_t>(reg)));
  return 0;
#else
  (void)reg;
  (void)value;
  return ENOTSUP;
#endif
}

}  // namespace cardlink
