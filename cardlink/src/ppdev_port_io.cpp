#include "ppdev_port_io.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "parallel_protocol.h"

namespace cardlink {

std::unique_ptr<PpdevPortIo> PpdevPortIo::Open(const std::string& path, int* errorCode) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *errorCode = errno;
    return nullptr;
  }
  if (::ioctl(fd, PPCLAIM) != 0) {
    *errorCode = errno;
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<PpdevPortIo>(new PpdevPortIo(fd));
}

PpdevPortIo::~PpdevPortIo() { Close(); }

bool PpdevPortIo::Close() {
  if (fd_ < 0) return true;
  ::ioctl(fd_, PPRELEASE);
  if (::close(fd_) != 0 && errno != EINTR) return false;
  fd_ = -1;
  return true;
}

uint8_t PpdevPortIo::Read(PortRegister reg) {
  if (fd_ < 0) return 0;
  unsigned char value = 0;
  switch (reg) {
    case PortRegister::Data:
      if (::ioctl(fd_, PPRDATA, &value) != 0) return 0;
      return value;
    case PortRegister::Status:
      if (::ioctl(fd_, PPRSTATUS, &value) != 0) return 0;
      return value;
    case PortRegister::Control:
      if (::ioctl(fd_, PPRCONTROL, &value) != 0) return 0;
      return static_cast<uint8_t>(value | (input_ ? parproto::kControlInput : 0));
    case PortRegister::ExtendedControl: {
      int mode = 0;
      if (::ioctl(fd_, PPGETMODE, &mode) != 0) return 0;
      return mode == IEEE1284_MODE_BYTE ? parproto::kEcrByteMode : 0x00;
    }
  }
  return 0;
}

int PpdevPortIo::Write(PortRegister reg, uint8_t value) {
  if (fd_ < 0) return EBADF;
  unsigned char byte = value;
  switch (reg) {
    case PortRegister::Data:
      return ::ioctl(fd_, PPWDATA, &byte) == 0 ? 0 : errno;
    case PortRegister::Status:
      return EINVAL;
    case PortRegister::Control: {
      const bool input = (value & parproto::kControlInput) != 0;
      if (input != input_) {
        int direction = input ? 1 : 0;
        if (::ioctl(fd_, PPDATADIR, &direction) != 0) return errno;
        input_ = input;
      }
      byte = static_cast<unsigned char>(value & 0x0F);
      return ::ioctl(fd_, PPWCONTROL, &byte) == 0 ? 0 : errno;
    }
    case PortRegister::ExtendedControl: {
      int mode = 0;
      switch (value & 0xE0) {
        case 0x00: mode = IEEE1284_MODE_COMPAT; break;
        case parproto::kEcrByteMode: mode = IEEE1284_MODE_BYTE; break;
        default: return EINVAL;
      }
      return ::ioctl(fd_, PPSETMODE, &mode) == 0 ? 0 : errno;
    }
  }
  return EINVAL;
}

}  // namespace cardlink
