// A 5 x 7 pixel font for the frame-rate text: digits, '.', '-', ' ', and the letters of "fps".
#pragma once

#include <cstdint>

namespace glyphbox {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;

// Seven rows of five bits (bit 4 is the leftmost column); null for a character without glyph.
const uint8_t* SmallFontGlyph(char c);

}  // namespace glyphbox
