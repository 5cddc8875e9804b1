#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memdeck/hexedit/hex_char_text.h"
#include "memdeck/hexedit/hex_view_geometry.h"

namespace memdeck {
namespace {

TEST(HexViewGeometry, PageMovesTable) {
  struct Case {
    const char* name;
    bool down;
    std::int64_t dataSize, visible, top, caretRow;
    int col;
    bool moves;
    std::int64_t expectTop, expectCaret;
  };
  const std::vector<Case> cases = {
      {"down keeps the caret line", true, 1600, 10, 0, 4, 0, true, 9, 13},
      {"down stops at the last page", true, 1600, 10, 85, 89, 0, true, 90, 94},
      {"down at the end does nothing", true, 1600, 10, 90, 95, 0, false, 0, 0},
      {"down caret below the view", true, 1600, 10, 0, 50, 0, true, 50, 59},
      {"down caret below near the end", true, 1600, 10, 0, 98, 0, true, 90, 99},
      {"down caret above the view", true, 1600, 10, 50, 10, 0, true, 19, 19},
      {"down onto a short last row", true, 1590, 10, 85, 95, 12, true, 90, 98},
      {"up keeps the caret line", false, 1600, 10, 20, 23, 0, true, 11, 14},
      {"up stops at the top", false, 1600, 10, 5, 8, 0, true, 0, 3},
      {"up at the top does nothing", false, 1600, 10, 0, 3, 0, false, 0, 0},
      {"up caret below the view", false, 1600, 10, 0, 60, 0, true, 42, 51},
      {"up caret above the view", false, 1600, 10, 50, 5, 0, true, 0, 0},
      {"everything fits", true, 100, 10, 0, 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::int64_t rows = (c.dataSize + 15) / 16;
    const auto r = c.down ? PageDown(c.dataSize, c.visible, c.top, c.caretRow, c.col)
                          : PageUp(rows, c.visible, c.top, c.caretRow);
    ASSERT_EQ(r.has_value(), c.moves) << c.name;
    if (!r) continue;
    EXPECT_EQ(r->topRow, c.expectTop) << c.name;
    EXPECT_EQ(r->caretRow, c.expectCaret) << c.name;
    EXPECT_GE(r->topRow, 0) << c.name;
    EXPECT_LE(r->topRow, MaxTopRow(rows, c.visible)) << c.name;
    EXPECT_LT(r->caretRow * 16 + c.col, c.dataSize) << c.name;
  }
}

TEST(HexViewGeometry, HitTestTable) {
  const HexCellMetrics m{8, 16};
  const int hexX = m.HexX();    // 85
  const int charX = m.CharX();  // 469
  struct Case {
    const char* name;
    int x, y, hScroll;
    std::int64_t top, dataSize;
    bool hit;
    std::int64_t nibble;
    bool hex;
  };
  const std::vector<Case> cases = {
      {"first digit", hexX + 1, 1, 0, 0, 64, true, 1, true},
      {"second digit", hexX + 12, 1, 0, 0, 64, true, 2, true},
      {"separator belongs to its byte", hexX + 20, 1, 0, 0, 64, true, 2, true},
      {"byte 5 line 1", hexX + 15 * 8 + 1, 17, 0, 0, 64, true, 2 * 21 + 1, true},
      {"character pane", charX + 3 * 8 + 2, 1, 0, 0, 64, true, 2 * 3 + 2, false},
      {"scrolled rows", hexX + 1, 1, 0, 2, 64, true, 2 * 32 + 1, true},
      {"scrolled four columns", hexX + 1 - 4 * 8, 1, 4, 0, 64, true, 1, true},
      {"address is a miss", 10, 1, 0, 0, 64, false, 0, false},
      {"past the data", hexX + 3 * 8 * 5 + 1, 1, 0, 0, 4, false, 0, false},
      {"below the full lines", hexX + 1, 16 * 10, 0, 0, 640, false, 0, false},
      {"on a boundary: later line", hexX + 1, 16, 0, 0, 64, true, 33, true},
  };
  for (const Case& c : cases) {
    const auto hit = HitTest(m, c.x, c.y, c.hScroll, c.top, 10, c.dataSize);
    ASSERT_EQ(hit.has_value(), c.hit) << c.name;
    if (!hit) continue;
    EXPECT_EQ(hit->nibblePos, c.nibble) << c.name;
    EXPECT_EQ(hit->inHexPane, c.hex) << c.name;
  }
}

std::string Join(const std::vector<CharPiece>& pieces) {
  std::string s;
  for (const auto& p : pieces) s += p.utf8 + (p.cells == 2 ? "|2" : "") + ",";
  return s;
}

TEST(HexCharText, StylesTable) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    TDrawCharStyle style;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"dots for special bytes", {0x00, 0x1F, 0x20, 0x41, 0x7E, 0x7F, 0xFF}, TDrawCharStyle::dcDotForSpec, ".,., ,A,~,.,.,"},
      {"general draws Latin-1", {0x41, 0xE9, 0x01}, TDrawCharStyle::dcGeneral, "A,\xC3\xA9, ,"},
      {"double byte: one glyph over two cells", {0x82, 0xA0, 0x41}, TDrawCharStyle::dcDblByteChar, "\xE3\x81\x82|2,A,"},
      {"double byte: a character on an odd cell", {0x41, 0x82, 0xA0}, TDrawCharStyle::dcDblByteChar, "A,\xE3\x81\x82|2,"},
      {"double byte: lead without a trail", {0x82, 0x20, 0x41}, TDrawCharStyle::dcDblByteChar, "., ,A,"},
      {"double byte: half-width katakana", {0xB1, 0x00}, TDrawCharStyle::dcDblByteChar, "\xEF\xBD\xB1,.,"},
      {"double byte: lead at the end", {0x41, 0x42, 0x82}, TDrawCharStyle::dcDblByteChar, "A,B,.,"},
  };
  for (const Case& c : cases) EXPECT_EQ(Join(CharPieces(c.bytes, c.style)), c.expect) << c.name;
  EXPECT_EQ(NextDrawCharStyle(TDrawCharStyle::dcDblByteChar), TDrawCharStyle::dcGeneral);
  EXPECT_EQ(NextDrawCharStyle(TDrawCharStyle::dcGeneral), TDrawCharStyle::dcDotForSpec);
}

}  // namespace
}  // namespace memdeck
