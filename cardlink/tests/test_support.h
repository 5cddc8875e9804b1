// Shared pieces of the cardlink tests: temporary folders, the sample card, virtual adapters.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "parallel_transport.h"
#include "sim_device.h"
#include "sim_parallel_adapter.h"
#include "sim_usb_adapter.h"
#include "usb_transport.h"
#include "virtual_card.h"

namespace cardlink::test {

// A fresh folder under the system's temporary folder, removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// The real 8 MB card image from the samples folder, or an empty path when it is absent.
std::filesystem::path SampleCard();

// A transport over a virtual adapter holding `card`, and the adapter's bookkeeping.
struct Rig {
  std::unique_ptr<AdapterTransport> transport;
  SimDevice* device = nullptr;
  SimParallelAdapter* parallel = nullptr;  // set for the parallel rig
};

Rig UsbRig(std::unique_ptr<VirtualCard> card);
Rig ParallelRig(std::unique_ptr<VirtualCard> card,
                SimParallelAdapter::Sets sets = SimParallelAdapter::Sets::Both);

// A page of data whose bytes depend on the seed.
std::vector<uint8_t> Pattern(size_t size, unsigned seed);

}  // namespace cardlink::test
