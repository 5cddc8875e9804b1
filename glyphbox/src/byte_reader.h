// Bounds-checked little-endian reads from a byte block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace glyphbox {

inline bool Fits(std::span<const uint8_t> data, std::size_t at, std::size_t count) {
  return at <= data.size() && count <= data.size() - at;
}

inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline bool ReadU16(std::span<const uint8_t> data, std::size_t at, uint16_t& out) {
  if (!Fits(data, at, 2)) return false;
  out = LoadU16(data.data() + at);
  return true;
}
inline bool ReadU32(std::span<const uint8_t> data, std::size_t at, uint32_t& out) {
  if (!Fits(data, at, 4)) return false;
  out = LoadU32(data.data() + at);
  return true;
}

}  // namespace glyphbox
