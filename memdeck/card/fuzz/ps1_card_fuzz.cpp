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
  // One port for every input, its image reset in place: a fresh 128 KB card per input would cost
  // the sanitizer's allocator an mmap and 32 page faults each time.
  static memdeck::MemoryPs1Port port(formatted);
  std::vector<uint8_t>& image = port.Image();
  std::copy(formatted.begin(), formatted.end(), image.begin());
  std::copy_n(data, std::min(size, image.size()), image.begin());
  port.writtenFrames.clear();
  // The repair's report holds what the whole check still finds.
  memdeck::fuzz::FuzzVolume(memdeck::CardKind::Ps1, port, [](const memdeck::VolumeCheck& c) { return c.problems; });
  return 0;
}
