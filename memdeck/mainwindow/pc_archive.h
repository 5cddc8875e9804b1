// The few fields the save lists read from the archives in the PC library: save name,
// title (Shift-JIS bytes) and, for PS1 saves, the icon data. Every offset is checked
// against the bytes at hand; an archive too short for its name is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace memdeck::ui {

enum class ArchiveKind { Psu, Xps, Sps, Ps1File, Other };

// By the file name's extension, compared in lower case.
ArchiveKind ArchiveKindForName(const std::string& fileName);

enum class PsuContent { Ps2Save, Ps1Save, Other };

struct ArchiveSummary {
  std::string name;   // save name, trimmed
  std::string title;  // raw Shift-JIS bytes, trimmed; empty when the archive has none
  PsuContent content = PsuContent::Other;  // PSU: what byte 1 says; XPS/SPS: Ps2Save
  std::vector<uint8_t> ps1Icon;  // 416 bytes (colour table + pixels) when a PS1 header is present
  bool wellFormed = false;  // PSU 0x84/0x90/0xA0, XPS/SPS 0x0D, .ps1 "Q"
};

std::optional<ArchiveSummary> ReadPsuSummary(std::span<const uint8_t> bytes);
std::optional<ArchiveSummary> ReadXpsSummary(std::span<const uint8_t> bytes);
std::optional<ArchiveSummary> ReadPs1FileSummary(std::span<const uint8_t> bytes);

// Dispatches on kind; nothing for ArchiveKind::Other.
std::optional<ArchiveSummary> ReadArchiveSummary(ArchiveKind kind, std::span<const uint8_t> bytes);

// Reads at most maxBytes of the file; nothing when it cannot be opened.
std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path, std::size_t maxBytes);

}  // namespace memdeck::ui
