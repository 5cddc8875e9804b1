// What the user types into the edit window's prompts, turned into values: the goto position,
// the search form's hex digits and the file name Save As writes.
#pragma once

#include <QString>
#include <cstdint>

namespace memdeck::ui {

// A byte position: decimal, or hexadecimal after "$", "0x" or "0X". Anything that is not a
// 32-bit number gives -1 (which moves nothing).
std::int64_t ParseGotoPosition(const QString& text);

// The hex digits of a search text: spaces removed, and a "0x" / "0X" in front of a group
// taken as the hex label it is, so "0x12" and "12" both mean the byte 0x12.
QString SearchHexDigits(const QString& text);

// The file Save As writes for a chosen path: the path itself when it already ends in the
// card kind's extension (".ps1" for 1, ".psu" for 2, compared in lower case), else the path
// with that extension added. The bytes are always in that one format.
QString SaveAsPath(const QString& chosen, int cardKind);

}  // namespace memdeck::ui
