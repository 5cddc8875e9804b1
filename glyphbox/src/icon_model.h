// Decoding of PS2 icon model files into _IconPtr records.
#pragma once

#include <cstdint>
#include <span>

#include "icon_types.h"

namespace glyphbox {

constexpr int kModelOk = 0;
constexpr int kModelRejected = -4;

// 16-bit texel (5 bits each of red, green, blue; bit 15 ignored) to RGBA bytes, packed
// so that the bytes in memory read red, green, blue, 255.
uint32_t Tim2Rgba(uint16_t texel);

// True when the first word names an icon model (0x00010000 or 0x00000100).
bool HasModelIdentifier(std::span<const uint8_t> data);

// Decodes a whole model file. Every count, offset and run is checked against the data:
// a model that does not fit (shape or vertex counts past the end, frame shape ids outside
// the frame table, a raw texture cut short) is rejected with kModelRejected and `out` is
// left unspecified. A compressed texture ends with the data; texels it does not reach are
// opaque black.
int DecodeIconModel(std::span<const uint8_t> data, _IconPtr& out);

}  // namespace glyphbox
