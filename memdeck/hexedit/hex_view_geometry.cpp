#include "memdeck/hexedit/hex_view_geometry.h"

#include <algorithm>

namespace memdeck {
namespace {

bool InView(std::int64_t row, std::int64_t top, std::int64_t visible) { return row >= top && row < top + visible; }

// Keeps the caret on data, the first row in range and the caret inside the view.
PageMoveResult Settle(PageMoveResult r, std::int64_t dataSize, std::int64_t visibleRows, int caretCol) {
  const std::int64_t rowCount = (dataSize + 15) / 16;
  r.caretRow = std::clamp<std::int64_t>(r.caretRow, 0, rowCount - 1);
  while (r.caretRow > 0 && r.caretRow * 16 + caretCol >= dataSize) --r.caretRow;
  const std::int64_t maxTop = MaxTopRow(rowCount, visibleRows);
  r.topRow = std::clamp<std::int64_t>(r.topRow, 0, maxTop);
  if (r.caretRow < r.topRow) r.topRow = r.caretRow;
  if (r.caretRow >= r.topRow + visibleRows) r.topRow = r.caretRow - visibleRows + 1;
  r.topRow = std::clamp<std::int64_t>(r.topRow, 0, maxTop);
  return r;
}

}  // namespace

std::optional<PageMoveResult> PageUp(std::int64_t rowCount, std::int64_t visibleRows, std::int64_t topRow,
                                     std::int64_t caretRow) {
  if (visibleRows <= 0 || rowCount <= visibleRows) return std::nullopt;
  const std::int64_t page = visibleRows - 1;
  const bool inView = InView(caretRow, topRow, visibleRows);
  if (topRow == 0 && inView) return std::nullopt;
  PageMoveResult r{topRow, caretRow};
  if (inView) {
    r.topRow = std::max<std::int64_t>(topRow - page, 0);
    r.caretRow = caretRow - (topRow - r.topRow);
  } else if (caretRow >= topRow + visibleRows) {
    r.caretRow = caretRow - page;
    r.topRow = std::max<std::int64_t>(r.caretRow - page, 0);
    r.caretRow = r.topRow + page;
  } else {
    r.caretRow = std::max<std::int64_t>(caretRow - page, 0);
    r.topRow = r.caretRow;
  }
  return Settle(r, rowCount * 16, visibleRows, 0);
}

std::optional<PageMoveResult> PageDown(std::int64_t dataSize, std::int64_t visibleRows, std::int64_t topRow,
                                       std::int64_t caretRow, int caretCol) {
  const std::int64_t rowCount = (dataSize + 15) / 16;
  if (visibleRows <= 0 || rowCount <= visibleRows) return std::nullopt;
  const std::int64_t page = visibleRows - 1;
  const std::int64_t maxTop = MaxTopRow(rowCount, visibleRows);
  const bool inView = InView(caretRow, topRow, visibleRows);
  if (topRow >= maxTop && inView) return std::nullopt;
  PageMoveResult r{topRow, caretRow};
  if (inView) {
    r.topRow = std::min(topRow + page, maxTop);
    r.caretRow = caretRow + (r.topRow - topRow);
  } else if (caretRow >= topRow + visibleRows) {
    r.caretRow = std::min(caretRow + page, rowCount - 1);
    r.topRow = r.caretRow - page;
  } else {
    r.caretRow = caretRow + page;
    r.topRow = std::min(r.caretRow, maxTop);
    r.caretRow = r.topRow;
  }
  return Settle(r, dataSize, visibleRows, caretCol);
}

std::optional<HexHit> HitTest(const HexCellMetrics& m, int x, int y, int hScroll, std::int64_t topRow,
                              std::int64_t visibleRows, std::int64_t dataSize) {
  if (dataSize <= 0 || m.charWidth <= 0 || m.charHeight <= 0 || y < 0) return std::nullopt;
  const std::int64_t px = static_cast<std::int64_t>(x) + static_cast<std::int64_t>(hScroll) * m.charWidth;
  const std::int64_t line = y / m.charHeight;  // a point on a boundary belongs to the later line
  if (line >= visibleRows) return std::nullopt;
  const std::int64_t cw = m.charWidth;
  for (int i = 0; i < 16; ++i) {
    std::optional<HexHit> hit;
    const std::int64_t hexLeft = m.HexX() + 3 * i * cw;
    const std::int64_t charLeft = m.CharX() + i * cw;
    const std::int64_t byte = (topRow + line) * 16 + i;
    if (px >= hexLeft && px <= hexLeft + 3 * cw) {
      hit = HexHit{2 * byte + (px <= hexLeft + cw ? 1 : 2), true};
    } else if (px >= charLeft && px <= charLeft + cw) {
      hit = HexHit{2 * byte + 2, false};
    }
    if (hit) {
      if (hit->nibblePos > 2 * dataSize) return std::nullopt;
      return hit;
    }
  }
  return std::nullopt;
}

}  // namespace memdeck
