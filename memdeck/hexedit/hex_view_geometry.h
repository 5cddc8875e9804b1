// Cell geometry and row arithmetic of the hex edit view: page moves, hit tests. No toolkit.
//
// A line of the view: Margin px, address "XXXXXXXX: " (10 cells), hex column (48 cells, three
// per byte, "-" after the eighth byte), character column (16 cells), Margin px.
#pragma once

#include <cstdint>
#include <optional>

namespace memdeck {

inline constexpr int kHexMargin = 5;
inline constexpr int kAddressCells = 10;
inline constexpr int kHexCells = 48;
inline constexpr int kCharCells = 16;
inline constexpr int kLineCells = kAddressCells + kHexCells + kCharCells;  // 74

struct HexCellMetrics {
  int charWidth = 0;
  int charHeight = 0;
  int HexX() const { return kHexMargin + kAddressCells * charWidth; }
  int CharX() const { return HexX() + kHexCells * charWidth; }
  int TotalWidth() const { return kLineCells * charWidth + 2 * kHexMargin; }
};

// Largest first row that still fills the view; 0 when everything fits.
inline std::int64_t MaxTopRow(std::int64_t rowCount, std::int64_t visibleRows) {
  return rowCount > visibleRows ? rowCount - visibleRows : 0;
}

struct PageMoveResult {
  std::int64_t topRow;
  std::int64_t caretRow;
};

// Page Up / Page Down with a page of visibleRows - 1 rows. nullopt: the key does nothing.
// The results always keep the first row in 0..MaxTopRow, the caret on a row holding data
// (col tells how far the last row must reach) and the caret row inside the view.
std::optional<PageMoveResult> PageUp(std::int64_t rowCount, std::int64_t visibleRows, std::int64_t topRow,
                                     std::int64_t caretRow);
std::optional<PageMoveResult> PageDown(std::int64_t dataSize, std::int64_t visibleRows, std::int64_t topRow,
                                       std::int64_t caretRow, int caretCol);

struct HexHit {
  std::int64_t nibblePos;  // 1-based
  bool inHexPane;
};

// The nibble under a point of the client area (x before horizontal scrolling is undone).
std::optional<HexHit> HitTest(const HexCellMetrics& m, int x, int y, int hScroll, std::int64_t topRow,
                              std::int64_t visibleRows, std::int64_t dataSize);

}  // namespace memdeck
