// Demo save pieces made by code: a PS2 icon model and an icon.sys, for demo cards and tests.
// No Qt and no dependency on the rest of glyphbox.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// A complete PS2 icon model file: a small textured cube (12 triangles) in two animation
// shapes (resting and squashed), a frame record per shape, and a 128 x 128 texture.
// Even variants store the texture run-length compressed (attribute 0x0F), odd variants
// store it raw (attribute 0x07). The variant also picks the colour scheme (variant / 2).
std::vector<uint8_t> MakeDemoIconModel(int variant);

// A 964-byte icon.sys: "PS2D", the title at 0xC0 (Shift-JIS bytes, at most 67, zero-padded)
// with line2Offset (byte offset of the second title line, 0 for none) at 0x06, background
// colours, three lights and ambient, and iconFileName (at most 63 bytes, no '/') as the
// normal, copy and delete icon. Throws std::invalid_argument when a text does not fit or
// line2Offset lies past the title.
std::vector<uint8_t> MakeIconSys(std::string_view titleShiftJis, std::size_t line2Offset,
                                 std::string_view iconFileName);
