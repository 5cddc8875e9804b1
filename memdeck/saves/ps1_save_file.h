// PS1 card records shared by card and PC: the 128-byte directory frame, the save header at
// the start of a save's first block, and the single-save file (".ps1", also ".mcs"): the
// save's first directory frame followed by its data blocks in chain order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "memdeck/saves/format_result.h"

namespace memdeck {

inline constexpr std::size_t kPs1FrameBytes = 128;
inline constexpr std::size_t kPs1FramesPerBlock = 64;
inline constexpr std::size_t kPs1BlockBytes = kPs1FrameBytes * kPs1FramesPerBlock;  // 8192
inline constexpr std::size_t kPs1SaveBlocks = 15;  // blocks 1..15; block 0 is the directory
inline constexpr std::size_t kPs1CardFrames = 1024;
inline constexpr std::size_t kPs1CardBytes = kPs1CardFrames * kPs1FrameBytes;  // 131072
inline constexpr std::size_t kPs1NameLimit = 64;  // bytes of a name that are compared
inline constexpr std::size_t kPs1IconDataBytes = 416;  // colour table and icon frames

// Directory frame states. A high nibble of 0xA means the block may be taken by an import.
inline constexpr uint8_t kPs1StateFirst = 0x51;
inline constexpr uint8_t kPs1StateMiddle = 0x52;
inline constexpr uint8_t kPs1StateLast = 0x53;
inline constexpr uint8_t kPs1StateFree = 0xA0;
inline constexpr uint8_t kPs1StateDeletedFirst = 0xA1;
inline constexpr uint8_t kPs1StateDeletedMiddle = 0xA2;
inline constexpr uint8_t kPs1StateDeletedLast = 0xA3;
inline constexpr uint16_t kPs1NoNext = 0xFFFF;

using Ps1Frame = std::array<uint8_t, kPs1FrameBytes>;

// One directory frame (little-endian): 0x00 state, 0x04 size in bytes, 0x08 next block's
// directory index, 0x0A zero-terminated name, 0x7F XOR checksum of bytes 0..0x7E.
struct Ps1DirectoryFrame {
  Ps1Frame bytes{};

  uint8_t State() const { return bytes[0]; }
  void SetState(uint8_t state) { bytes[0] = state; }
  uint32_t SizeBytes() const;
  void SetSizeBytes(uint32_t size);
  uint16_t Next() const;
  void SetNext(uint16_t next);
  // Bytes from 0x0A up to the first NUL, at most kPs1NameLimit.
  std::string Name() const;
  uint8_t Checksum() const { return bytes[kPs1FrameBytes - 1]; }
  bool ChecksumOk() const;
  void UpdateChecksum();

  bool InUseFirst() const { return State() == kPs1StateFirst; }
  bool Available() const { return (State() & 0xF0) == 0xA0; }

  // A frame of a block no save uses, as a freshly formatted card has it.
  static Ps1DirectoryFrame Free();
};

// XOR of bytes 0..126 of a frame.
uint8_t Ps1FrameChecksum(std::span<const uint8_t, kPs1FrameBytes> frame);

// The save header at the start of a save's first data block: "SC", the Shift-JIS title at 4,
// the icon colour table at 0x60 followed by the icon frames.
struct Ps1SaveHeader {
  bool hasMagic = false;          // bytes 0 and 1 are "SC"
  std::string titleRaw;           // title bytes up to the first NUL, trimmed (Shift-JIS)
  std::vector<uint8_t> iconData;  // kPs1IconDataBytes from 0x60 (fewer when the data is short)
  uint8_t iconFlag = 0;           // byte 2: 0x11, 0x12, 0x13 for an icon of 1, 2, 3 frames
};

// titleBytes is how many bytes of the title are taken (32 on the card list, 64 on the PC).
Ps1SaveHeader ParsePs1SaveHeader(std::span<const uint8_t> firstBlock, std::size_t titleBytes);

// A single save as held in a ".ps1" / ".mcs" file.
struct Ps1Save {
  Ps1DirectoryFrame frame;     // the save's first directory frame as on the card
  std::vector<uint8_t> data;   // Blocks() * 8192 bytes in chain order

  std::size_t Blocks() const { return data.size() / kPs1BlockBytes; }
  std::string Name() const { return frame.Name(); }
  std::vector<uint8_t> Serialize() const;
};

// Checks the file against its own size field and its name before anything uses it: the size
// field must be 1 to 15 whole blocks, the file exactly 128 bytes longer, and the name usable as
// a file name. On failure returns nothing and says why in *error.
std::optional<Ps1Save> ParsePs1SaveFile(std::span<const uint8_t> bytes, std::string* error);
std::optional<Ps1Save> ReadPs1SaveFile(const std::filesystem::path& path, std::string* error);

// A save built from its name and its blocks in chain order, for the formats that keep no
// directory frame: the frame is a first block in use of the blocks' size, linked to nothing.
// Checked as ParsePs1SaveFile checks a file (1 to 15 whole blocks, a name usable as a file
// name); each fault starts with label.
Outcome<Ps1Save> MakePs1Save(std::string_view name, std::span<const uint8_t> blocks, std::string_view label);

// What a save list shows of a single-save file, read without the checks of ReadPs1SaveFile so
// that a damaged file is still listed: the name (first 32 bytes shown), the title (64 bytes),
// the icon data. Only the first 640 bytes are read. Nothing when the file cannot be read.
struct Ps1FileSummary {
  bool wellFormed = false;        // byte 0 is 0x51 ("Q"), the state of a save in use
  std::string name;               // from offset 0x0A, up to 32 bytes, trimmed
  std::string titleRaw;           // from file offset 132, up to 64 bytes, trimmed (Shift-JIS)
  std::vector<uint8_t> iconData;  // from file offset 224, up to kPs1IconDataBytes
};
std::optional<Ps1FileSummary> ReadPs1FileSummary(const std::filesystem::path& path, std::string* error);

// True for the extensions of single-save files: ".ps1" and ".mcs", in any case.
bool IsPs1SaveFileName(const std::filesystem::path& path);

// Writes bytes to path through a temporary file beside it and a rename, so a failure never
// leaves a half-written file. Returns false and says why in *error.
bool WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string* error);

}  // namespace memdeck
