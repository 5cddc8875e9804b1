// ECC of PS2 memory-card pages, as the card's controller, the emulators and mymc compute it.
//
// A page is 512 data bytes followed by 16 spare bytes. Each 128-byte chunk of the data gets a
// 3-byte Hamming code (column parity, line parity, complemented line parity); the four codes
// fill spare bytes 0-11 in chunk order and spare bytes 12-15 are 0x00. An erased page has
// all 528 bytes 0xFF, spare included: erased pages carry no ECC.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ps2ecc {

inline constexpr std::size_t kChunkSize = 128;
inline constexpr std::size_t kPageDataSize = 512;
inline constexpr std::size_t kSpareSize = 16;
inline constexpr std::size_t kRawPageSize = kPageDataSize + kSpareSize;
inline constexpr std::size_t kChunksPerPage = kPageDataSize / kChunkSize;
inline constexpr std::size_t kEccBytesPerPage = 3 * kChunksPerPage;

namespace detail {

constexpr uint8_t Parity(uint8_t b) {
  b = static_cast<uint8_t>(b ^ (b >> 4));
  b = static_cast<uint8_t>(b ^ (b >> 2));
  b = static_cast<uint8_t>(b ^ (b >> 1));
  return static_cast<uint8_t>(b & 1);
}

// Bit i of a byte's column mask is the parity of the byte under the i-th column selector.
// Bit 3 is never set: its selector is empty.
constexpr std::array<uint8_t, 256> MakeColumnMasks() {
  constexpr uint8_t kSelectors[7] = {0x55, 0x33, 0x0F, 0x00, 0xAA, 0xCC, 0xF0};
  std::array<uint8_t, 256> masks{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned mask = 0;
    for (unsigned i = 0; i < 7; ++i) {
      mask |= static_cast<unsigned>(Parity(static_cast<uint8_t>(b & kSelectors[i]))) << i;
    }
    masks[b] = static_cast<uint8_t>(mask);
  }
  return masks;
}

inline constexpr std::array<uint8_t, 256> kColumnMasks = MakeColumnMasks();

}  // namespace detail

// The 3-byte code of one 128-byte chunk.
constexpr std::array<uint8_t, 3> ChunkEcc(const uint8_t* chunk128) {
  uint8_t column = 0x77;
  uint8_t line0 = 0x7F;
  uint8_t line1 = 0x7F;
  for (unsigned i = 0; i < kChunkSize; ++i) {
    const uint8_t b = chunk128[i];
    column = static_cast<uint8_t>(column ^ detail::kColumnMasks[b]);
    if (detail::Parity(b) != 0) {
      line0 = static_cast<uint8_t>(line0 ^ ~i);
      line1 = static_cast<uint8_t>(line1 ^ i);
    }
  }
  return {column, static_cast<uint8_t>(line0 & 0x7F), line1};
}

// Fills the 16 spare bytes of a programmed page from its 512 data bytes.
constexpr void PageEcc(const uint8_t* data512, uint8_t* spare16) {
  for (std::size_t c = 0; c < kChunksPerPage; ++c) {
    const std::array<uint8_t, 3> code = ChunkEcc(data512 + c * kChunkSize);
    for (std::size_t k = 0; k < 3; ++k) spare16[3 * c + k] = code[k];
  }
  for (std::size_t k = kEccBytesPerPage; k < kSpareSize; ++k) spare16[k] = 0x00;
}

// True when all 528 bytes of a raw page are 0xFF (the state erase leaves).
constexpr bool IsErased(const uint8_t* page528) {
  for (std::size_t k = 0; k < kRawPageSize; ++k) {
    if (page528[k] != 0xFF) return false;
  }
  return true;
}

// True when the 12 code bytes of a raw page's spare area match its data.
constexpr bool EccMatches(const uint8_t* page528) {
  for (std::size_t c = 0; c < kChunksPerPage; ++c) {
    const std::array<uint8_t, 3> code = ChunkEcc(page528 + c * kChunkSize);
    for (std::size_t k = 0; k < 3; ++k) {
      if (page528[kPageDataSize + 3 * c + k] != code[k]) return false;
    }
  }
  return true;
}

}  // namespace ps2ecc
