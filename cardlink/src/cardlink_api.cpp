// The exports: one open device and one transport per process.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "adapter_transport.h"
#include "cardlink.h"
#include "device_open.h"
#include "device_setting.h"
#include "parallel_transport.h"
#include "usb_transport.h"
#include "trace.h"

namespace cardlink {
namespace {

struct Library {
  uint8_t cardType = 1;
  int32_t usbFlag = 0;
  bool portChecked = false;
  std::unique_ptr<AdapterTransport> transport;

  bool HandleOpen() const { return transport && transport->IsHandleOpen(); }

  // Unloading the library closes a device left open, so a card image gets written back.
  ~Library() {
    if (HandleOpen()) transport->CloseHandle();
  }
};

Library& Lib() {
  static Library library;
  return library;
}

// Exceptions (allocation failures) never cross the C interface.
template <typename F, typename R>
R Guarded(F body, R onError) {
  try {
    return body();
  } catch (...) {
    return onError;
  }
}

// The Linux side of installing the port driver: the port device must be open to us.
bool CheckPortAccess(const std::string& path, int* errorCode) {
  Trace("%s\n", path.c_str());
  if (::access(path.c_str(), R_OK | W_OK) != 0) {
    *errorCode = errno;
    Trace("OpenSCManager失败,Error:%08X\n", static_cast<unsigned>(errno));
    return false;
  }
  Trace("InstallDriver成功\n");
  return true;
}

std::unique_ptr<AdapterTransport> UsbOpened(Library& lib, std::unique_ptr<UsbLink> link,
                                            Clock& clock) {
  Trace("\nUSB接口\n");
  lib.usbFlag = 1;
  return std::make_unique<UsbTransport>(std::move(link), clock);
}

std::unique_ptr<AdapterTransport> ParallelOpened(Library& lib, std::unique_ptr<PortIo> io,
                                                 Clock& clock) {
  Trace("Open Print OK!\n");
  lib.usbFlag = 0;
  return std::make_unique<ParallelTransport>(std::move(io), clock);
}

// A new transport for the device the settings name; null when none opened.
std::unique_ptr<AdapterTransport> OpenNewTransport(Library& lib) {
  DeviceSetting setting;
  std::string error;
  if (!ParseDeviceSetting(std::getenv("CARDLINK_DEVICE"), std::getenv("CARDLINK_USB"), &setting,
                          &error)) {
    Trace("%s\n", error.c_str());
    return nullptr;
  }
  using Kind = DeviceSetting::Kind;
  if (IsReaderKind(setting.kind)) {
    Trace("%s\n", setting.kind == Kind::Ps3Mca ? "054c:02ea" : setting.path.c_str());
    std::unique_ptr<AdapterTransport> reader = OpenReaderTransport(setting, &error);
    if (reader) {
      lib.usbFlag = ReaderIsUsb(setting.kind) ? 1 : 0;
      return reader;
    }
  } else if (setting.kind == Kind::Image) {
    Trace("%s\n", setting.path.c_str());
    std::unique_ptr<SimUsbAdapter> adapter = OpenImageUsbAdapter(setting.path, &error);
    if (adapter) {
      Clock& clock = adapter->Device().Clock();
      return UsbOpened(lib, std::move(adapter), clock);
    }
  } else if (setting.kind == Kind::ImageParallel) {
    Trace("%s\n", setting.path.c_str());
    std::unique_ptr<SimParallelAdapter> adapter = OpenImageParallelAdapter(setting.path, &error);
    if (adapter) {
      Clock& clock = adapter->Device().Clock();
      return ParallelOpened(lib, std::move(adapter), clock);
    }
  } else {
    if (setting.kind == Kind::Auto || setting.kind == Kind::Usb) {
      std::unique_ptr<UsbLink> link = OpenUsbLink(setting.vendor, setting.product, &error);
      if (link) return UsbOpened(lib, std::move(link), RealClock::Instance());
    }
    if (setting.kind != Kind::Usb) {
      int errorCode = 0;
      std::unique_ptr<PortIo> io;
      if (setting.kind == Kind::RawPort || lib.portChecked ||
          CheckPortAccess(setting.path, &errorCode)) {
        io = OpenRealPort(setting, &errorCode);
      }
      if (io) {
        lib.portChecked = true;
        return ParallelOpened(lib, std::move(io), RealClock::Instance());
      }
      error = std::to_string(errorCode);
    }
    // Last, the PS3 Memory Card Adaptor (PS1 cards) by its own USB ids.
    if (setting.kind == Kind::Auto) {
      DeviceSetting ps3mca;
      ps3mca.kind = Kind::Ps3Mca;
      std::string why;
      std::unique_ptr<AdapterTransport> reader = OpenReaderTransport(ps3mca, &why);
      if (reader) {
        lib.usbFlag = 1;
        return reader;
      }
      Trace("%s\n", why.c_str());
    }
  }
  Trace("%s\n", error.c_str());
  lib.usbFlag = 0;
  return nullptr;
}

int32_t OpenDeviceImpl() {
  Trace("OpenDevice\n");
  Library& lib = Lib();
  if (!lib.HandleOpen()) {
    lib.transport.reset();
    lib.transport = OpenNewTransport(lib);
  }
  bool ok = false;
  if (lib.transport) {
    lib.transport->SetCardType(lib.cardType);
    if (lib.transport->GetReSource() == 0) {
      Trace("GetReSource = FALSE\n");
    } else {
      ok = lib.usbFlag != 0 || lib.transport->GetCard() != 0;
    }
  }
  if (!ok && lib.transport) {
    lib.transport->CloseHandle();
    lib.transport.reset();
  }
  return lib.HandleOpen() ? 1 : 0;
}

int32_t CloseDeviceImpl() {
  Trace("CloseDevice\n");
  Library& lib = Lib();
  if (!lib.HandleOpen()) return 1;
  lib.transport->ReleaseReSource();
  if (!lib.transport->CloseHandle()) return 0;
  // Dropping the transport lets go of what it holds (a card image's lock), so another program
  // can use the card between sessions; the next OpenDevice makes a new one.
  lib.transport.reset();
  Trace("Close successed.\n");
  return 1;
}

int32_t IsOpenImpl() {
  const int32_t open = Lib().HandleOpen() ? 1 : 0;
  Trace("IsOpen:%d\n", open);
  return open;
}

void SetCardTypeImpl(int32_t cardType) {
  Library& lib = Lib();
  lib.cardType = static_cast<uint8_t>(cardType & 0xFF);
  if (IsOpenImpl() == 0) OpenDeviceImpl();
  Trace("SetCardType:%d\n", lib.cardType);
  if (lib.transport) lib.transport->SetCardType(lib.cardType);
}

// The open transport, or null when no device is open.
AdapterTransport* OpenTransport() {
  Library& lib = Lib();
  return lib.HandleOpen() ? lib.transport.get() : nullptr;
}

}  // namespace
}  // namespace cardlink

using cardlink::Guarded;
using cardlink::OpenTransport;

namespace {

// One page or frame transfer on the open transport; -6 when nothing is open.
template <typename Buffer>
int32_t Transfer(int32_t (cardlink::AdapterTransport::*op)(int32_t, Buffer, int32_t), int32_t unit,
                 uint8_t* buffer, int32_t length) {
  return Guarded(
      [=] {
        cardlink::AdapterTransport* transport = OpenTransport();
        return transport != nullptr ? (transport->*op)(unit, buffer, length) : int32_t{CARDLINK_ERR_NOT_OPEN};
      },
      int32_t{CARDLINK_ERR_TRANSFER});
}

}  // namespace

extern "C" {

int32_t OpenDevice(void) { return Guarded([] { return cardlink::OpenDeviceImpl(); }, int32_t{0}); }

int32_t CloseDevice(void) {
  return Guarded([] { return cardlink::CloseDeviceImpl(); }, int32_t{0});
}

int32_t IsOpen(void) { return Guarded([] { return cardlink::IsOpenImpl(); }, int32_t{0}); }

int32_t IsUSB(void) { return cardlink::Lib().usbFlag; }

intptr_t DriverHandle(void) {
  const cardlink::AdapterTransport* transport = OpenTransport();
  return transport != nullptr ? transport->Handle() : -1;
}

void SetCardType(int32_t cardType) {
  Guarded(
      [cardType] {
        cardlink::SetCardTypeImpl(cardType);
        return 0;
      },
      0);
}

int32_t GetCard(void) {
  return Guarded(
      [] {
        cardlink::AdapterTransport* transport = OpenTransport();
        return transport != nullptr ? transport->GetCard() : int32_t{CARDLINK_CARD_NONE};
      },
      int32_t{CARDLINK_CARD_NONE});
}

int32_t PS1CardRead(int32_t frame, uint8_t* buffer, int32_t length) {
  return Transfer(&cardlink::AdapterTransport::PS1CardRead, frame, buffer, length);
}

int32_t PS2CardRead(int32_t page, uint8_t* buffer, int32_t length) {
  return Transfer(&cardlink::AdapterTransport::PS2CardRead, page, buffer, length);
}

int32_t PS1CardWrite(int32_t frame, uint8_t* buffer, int32_t length) {
  return Transfer(&cardlink::AdapterTransport::PS1CardWrite, frame, buffer, length);
}

int32_t PS2CardWrite(int32_t page, uint8_t* buffer, int32_t length) {
  return Transfer(&cardlink::AdapterTransport::PS2CardWrite, page, buffer, length);
}

int32_t PS2CardErasure(int32_t page) {
  return Guarded(
      [=] {
        cardlink::AdapterTransport* transport = OpenTransport();
        return transport != nullptr ? transport->PS2CardErasure(page) : int32_t{0};
      },
      int32_t{0});
}

int32_t PS1CardDelete(int32_t, uint8_t*, int32_t) { return 1; }

int32_t PS2PageReach(void) {
  return Guarded(
      [] {
        const cardlink::AdapterTransport* transport = OpenTransport();
        return transport != nullptr ? transport->PS2PageReach() : int32_t{0};
      },
      int32_t{0});
}

}  // extern "C"
