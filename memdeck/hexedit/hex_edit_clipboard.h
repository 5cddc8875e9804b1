// The control's clipboard contents: its own MIME type carries the bytes whole, zero bytes
// included; text/plain carries the same bytes as a Latin-1 string up to the first zero byte.
#pragma once

#include <QMimeData>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace memdeck {

// "HexEdit Clipboard Format" on this platform.
inline constexpr const char* kHexEditMimeType = "application/x-memdeck-hexedit";

std::unique_ptr<QMimeData> MakeHexEditMimeData(std::span<const std::uint8_t> bytes);

// The bytes a paste inserts: the private format whole when present, else the text up to its
// first zero character (Latin-1 when every character fits a byte, else UTF-8).
std::vector<std::uint8_t> HexEditMimeBytes(const QMimeData* data);

}  // namespace memdeck
