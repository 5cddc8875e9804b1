// What the character pane shows for a run of bytes in each drawing style. No toolkit here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace memdeck {

enum class TDrawCharStyle {
  dcGeneral,      // every byte as its Latin-1 character (control codes blank)
  dcDotForSpec,   // bytes below 32 or above 126 as "."
  dcDblByteChar,  // Shift-JIS: a double-byte character as one glyph over its two cells
};

// The next style in the Ctrl+J cycle.
TDrawCharStyle NextDrawCharStyle(TDrawCharStyle style);

// One glyph of the pane: its UTF-8 text and how many cells it covers (1 or 2).
struct CharPiece {
  std::string utf8;
  int cells = 1;
};

// Cuts a run of bytes into pieces. In dcDblByteChar a lead and trail byte that decode as one
// Shift-JIS character become one two-cell piece; any other byte shows alone: ASCII as itself,
// half-width katakana decoded, everything else (a lead cut off at the run's end too) as ".".
std::vector<CharPiece> CharPieces(std::span<const std::uint8_t> run, TDrawCharStyle style);

}  // namespace memdeck
