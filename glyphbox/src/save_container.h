// PS2 save containers: the files of a PSU archive, or a loose icon.sys with its icon files.
#pragma once

#include <array>
#include <cstdint>
#include <ios>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace glyphbox {

enum class ContainerKind : int32_t { Empty = 0, FromArchive = 1, FromIconSys = 2 };

struct SaveFileEntry {
  std::string name;
  std::vector<uint8_t> data;
};

constexpr std::size_t kMaxSaveFiles = 100;
constexpr std::size_t kMaxNameLength = 259;

struct SaveContainer {
  ContainerKind kind = ContainerKind::Empty;
  std::vector<SaveFileEntry> files;
  std::array<std::string, 3> iconNames;
  std::array<int32_t, 3> iconFileIndex{-1, -1, -1};
  std::string title;
  std::string sysFolder;  // folder of a loose icon.sys, with a trailing '/' (or empty)
};

// icon.sys fields: title (68 bytes at 0xC0) and the three icon names (64 bytes each at
// 0x104, 0x144, 0x184). A field without terminator ends with the field; a field past the
// data is empty.
void ReadIconSysFields(std::span<const uint8_t> iconSys, SaveContainer& save);

// Fills `save` from a PSU archive image. Reads entries while they fit in the image: an entry
// whose header or data runs past the end ends the reading, and at most kMaxSaveFiles files
// are kept. The kind stays Empty when the first word is not a save directory's mode.
void ReadPsu(std::span<const uint8_t> archive, SaveContainer& save);

constexpr std::streamoff kMaxReadSize = 64 << 20;

// Reads a whole file; nullopt when it cannot be opened or read, or is over kMaxReadSize.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

void LoadPsuFile(const std::string& path, SaveContainer& save);
void LoadIconSysFile(const std::string& path, SaveContainer& save);

// True for a name that stays inside a folder: not empty, no '/', '\\' or NUL, not "." or "..".
bool IsSafeFileName(std::string_view name);

// The bytes of icon `kind` (0-2): from the archive's matching file, or for a loose icon.sys
// the named file in the icon.sys's own folder. nullopt when there is none.
std::optional<std::vector<uint8_t>> IconFileData(const SaveContainer& save, int32_t kind);

// Writes file `index` as prefix + name, creating it new (never overwriting). False when the
// index is bad, the name is unsafe or the file cannot be created and written whole.
bool WriteSaveFile(const SaveContainer& save, int32_t index, const std::string& prefix);

}  // namespace glyphbox
