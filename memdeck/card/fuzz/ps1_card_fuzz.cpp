// libFuzzer target: a PS1 card (128 KB) through the card volume. The input is the card's first
// bytes (the directory block, then the saves' blocks); the rest is as a console formats it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "memdeck/card/fuzz/volume_fuzz.h"
#include "memdeck/ps1card/ps1_card_image.h"
#include "memdeck/ps1card/ps1_card_lib.h"
#include "memdeck/ps1card/ps1_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> formatted = memdeck::FormatPs1CardImage();
  std::vector<uint8_t> image = formatted;
  std::copy_n(data, std::min(size, image.size()), image.begin());
  memdeck::MemoryPs1Port port(std::move(image));
  // The repair's report holds what the whole check still finds.
  memdeck::fuzz::FuzzVolume(memdeck::CardKind::Ps1, port, [](const memdeck::VolumeCheck& c) { return c.problems; });
  return 0;
}
