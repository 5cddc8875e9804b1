// Whole PS1 card images in memory: a freshly formatted card, and a CardPort over an image
// (the demo card tool, the benchmarks and the tests run the card library on it).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "memdeck/core/card_port.h"

namespace memdeck {

// 131072 bytes formatted as a console formats a card: header frame "MC", 15 free directory
// frames, an empty broken-sector list, the write-test frame, every checksum right.
std::vector<uint8_t> FormatPs1CardImage();

// CardPort over a PS1 image held in memory. Counts frame transfers; can be told to fail one.
class MemoryPs1Port final : public CardPort {
 public:
  explicit MemoryPs1Port(std::vector<uint8_t> image);

  int32_t Ps2Read(int32_t, uint8_t*, int32_t) override { return -1; }
  int32_t Ps2Write(int32_t, uint8_t*, int32_t) override { return -1; }
  int32_t Ps2Erase(int32_t) override { return 0; }
  // Reads deliver the frame's 128 bytes and return 128; writes take 128 bytes.
  int32_t Ps1Read(int32_t frame, uint8_t* buffer, int32_t length) override;
  int32_t Ps1Write(int32_t frame, uint8_t* buffer, int32_t length) override;

  const std::vector<uint8_t>& Image() const { return image_; }
  std::vector<uint8_t>& Image() { return image_; }

  int reads = 0;
  int writes = 0;
  std::vector<int32_t> writtenFrames;  // in order
  // The transfer of this frame fails (result -1) from now on.
  std::optional<int32_t> failReadFrame;
  std::optional<int32_t> failWriteFrame;

 private:
  std::vector<uint8_t> image_;
};

}  // namespace memdeck
