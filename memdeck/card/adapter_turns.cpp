#include "memdeck/card/adapter_turns.h"

#include <cstdlib>

namespace memdeck {
namespace {

class TurnAdapter;
// The adapter that holds the device now; the program's GUI thread is the only user.
TurnAdapter* holder = nullptr;

// Sets the device variable for the life of the object and puts the old value back after.
class DeviceNamed {
 public:
  explicit DeviceNamed(const std::optional<std::string>& device) : device_(device) {
    if (!device_) return;
    if (const char* old = std::getenv(kDeviceVariable)) old_ = old;
    setenv(kDeviceVariable, device_->c_str(), 1);
  }
  ~DeviceNamed() {
    if (!device_) return;
    if (old_) {
      setenv(kDeviceVariable, old_->c_str(), 1);
    } else {
      unsetenv(kDeviceVariable);
    }
  }
  DeviceNamed(const DeviceNamed&) = delete;
  DeviceNamed& operator=(const DeviceNamed&) = delete;

 private:
  const std::optional<std::string>& device_;
  std::optional<std::string> old_;
};

class TurnAdapter final : public Adapter {
 public:
  TurnAdapter(std::unique_ptr<Adapter> inner, std::optional<std::string> device)
      : inner_(std::move(inner)), device_(std::move(device)) {}
  ~TurnAdapter() override {
    if (holder != this) return;
    if (inner_->IsOpen()) inner_->Close();
    holder = nullptr;
  }
  TurnAdapter(const TurnAdapter&) = delete;
  TurnAdapter& operator=(const TurnAdapter&) = delete;

  bool Open() override {
    if (holder != nullptr && holder != this && !holder->Close()) return false;  // its changes are not written yet
    if (holder == this && inner_->IsOpen()) return true;
    // A device left open by no adapter of ours would be taken for this one's.
    if (holder != this && inner_->IsOpen() && !inner_->Close()) return false;
    {
      DeviceNamed named(device_);
      inner_->Open();
    }
    if (!inner_->IsOpen()) return false;
    holder = this;
    return true;
  }
  bool Close() override {
    if (holder != this) return true;
    // The library may have closed the device itself (no card found).
    if (!inner_->IsOpen() || inner_->Close()) {
      holder = nullptr;
      return true;
    }
    return false;
  }
  bool IsOpen() override { return holder == this && inner_->IsOpen(); }
  bool IsUsb() override { return inner_->IsUsb(); }
  int GetCard() override { return inner_->GetCard(); }
  void SetCardType(int type) override { inner_->SetCardType(type); }
  CardPort& Port() override { return inner_->Port(); }

 private:
  std::unique_ptr<Adapter> inner_;
  std::optional<std::string> device_;
};

}  // namespace

std::unique_ptr<Adapter> TakeTurns(std::unique_ptr<Adapter> inner, std::optional<std::string> device) {
  return std::make_unique<TurnAdapter>(std::move(inner), std::move(device));
}

}  // namespace memdeck
