#include "test_support.h"

#include <unistd.h>

#include <random>

namespace cardlink::test {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "cardlink-test-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path SampleCard() {
  const std::filesystem::path path = std::filesystem::path(MEMDECK_SAMPLES_DIR) / "mc01.ps2";
  return std::filesystem::exists(path) ? path : std::filesystem::path{};
}

Rig UsbRig(std::unique_ptr<VirtualCard> card) {
  auto adapter = std::make_unique<SimUsbAdapter>(std::make_unique<SimDevice>(std::move(card)));
  Rig rig;
  rig.device = &adapter->Device();
  rig.transport = std::make_unique<UsbTransport>(std::move(adapter), rig.device->Clock());
  return rig;
}

Rig ParallelRig(std::unique_ptr<VirtualCard> card, SimParallelAdapter::Sets sets) {
  auto adapter =
      std::make_unique<SimParallelAdapter>(std::make_unique<SimDevice>(std::move(card)), sets);
  Rig rig;
  rig.device = &adapter->Device();
  rig.parallel = adapter.get();
  rig.transport = std::make_unique<ParallelTransport>(std::move(adapter), rig.device->Clock());
  return rig;
}

std::vector<uint8_t> Pattern(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

}  // namespace cardlink::test
