// TPS1Lib: lists, exports, deletes and imports the saves of a PS1 card through the CardPort
// seam, reporting progress, notices, questions and failures through the CardHost.
//
// The card is 16 blocks of 64 frames of 128 bytes. Block 0 holds the directory: frame 0 is the
// card header, frames 1..15 describe blocks 1..15. A save is a chain of blocks linked through
// the directory frames' next fields; directory index i (0..14) means frame i + 1 and block i + 1.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "memdeck/core/card_host.h"
#include "memdeck/core/card_port.h"
#include "memdeck/ps1card/ps1_check.h"
#include "memdeck/saves/ps1_icon_bitmap.h"
#include "memdeck/saves/format_result.h"
#include "memdeck/saves/ps1_save_file.h"

namespace memdeck {

// A replaced save's first directory frame carries this mark in an unused byte from just
// before its successor is linked until it is freed, so that an interrupted replace leaves
// two saves of one name that can be told apart.
inline constexpr std::size_t kPs1SupersededByte = 0x7E;
inline constexpr uint8_t kPs1SupersededMark = 0x52;

struct Ps1RepairReport {
  std::vector<std::string> repaired;   // one line per change made
  std::vector<std::string> remaining;  // the problems a check of the card still finds
  bool ok() const { return remaining.empty(); }
};

// One listed save, in listing order; the card list of a front end is filled from these.
struct Ps1SaveRecord {
  std::string name;           // directory name as stored (ASCII)
  std::string titleRaw;       // up to 32 title bytes, trimmed (Shift-JIS): the card list's cut
  std::string title;          // titleRaw decoded to UTF-8
  std::string fullTitle;      // the whole 64-byte title decoded, trailing full-width spaces trimmed
  int blocks = 0;             // from the size field
  int kilobytes = 0;          // 8 per block
  int directoryIndex = 0;     // 0..14 of the save's first block
  std::vector<uint8_t> iconData;  // the 416 icon bytes of the save header
  uint8_t iconFlag = 0;           // the save header's frame count flag (0x11..0x13)
  std::optional<Ps1IconBitmap> iconBitmap;  // the 630-byte list icon, when the icon data is whole
};

class TPS1Lib;

// Repairs a PS1 card's directory: frees blocks in use that no save links to (left by an
// interrupted import or delete), ends a save's chain where its size says when the last link
// is wrong, and of two saves of one name keeps the newer (the one without the superseded
// mark; else the first) and renames the other ("NAME~1"). Fails only when the card cannot be
// read or written.
Outcome<Ps1RepairReport> RepairPs1Card(CardPort& port, CardHost& host);

class TPS1Lib {
 public:
  static constexpr int kDirectoryFrames = 16;  // frames 0..15
  static constexpr int kHeaderFramesRead = 4;  // title and the first icon: bytes 0..0x1FF of a block

  TPS1Lib(CardPort& port, CardHost& host);

  // Reads frames 0..15. False (and ShowError) when a read fails; the old directory is kept.
  bool LoadDirectory();

  // The saves in use, in directory order; fills Names(), Titles(), Sizes() and FreeKBytes().
  // Nothing when a header read fails (ShowError said why).
  std::optional<std::vector<Ps1SaveRecord>> ListSaves();

  // Reads 64 frames (wholeBlock) or 16 frames from byte offset cardOffset into buffer, one
  // StepProgress per frame. Stops at the first failed read and reports it.
  bool ReadFrames(uint8_t* buffer, int32_t cardOffset, bool wholeBlock);

  // The save in use named name (compared trimmed) as a ".ps1" file image: its directory frame
  // and its blocks in chain order; blocks gets the block count. Nothing (and ShowError) when
  // there is no such save, its chain is broken or a read fails.
  std::optional<std::vector<uint8_t>> ExportSave(std::string_view name, int& blocks);

  // Marks the blocks of the save in use named name deleted (0xA1 first, 0xA2 middle, 0xA3
  // last); the name stays. False (and ShowError) when there is no such save or a write fails.
  bool DeleteSave(std::string_view name);

  // Writes the save to the card. checkName: a save in use with the same name is overwritten,
  // after the overwrite question unless silent. True only when the whole save was written.
  // Everything is checked (save, question, space) before the first write.
  bool ImportSaveFile(const Ps1Save& save, bool checkName, bool silent);
  // True when the last ImportSaveFile wrote nothing because the overwrite question was refused.
  bool LastImportDeclined() const { return lastImportDeclined_; }
  // True when the last ImportSaveFile wrote nothing because the card holds the new save only
  // once the old one (kept until the new one is linked) is gone: back it up, delete it, retry.
  bool LastImportNeedsRoomForBoth() const { return lastImportNeedsRoomForBoth_; }

  // Directory index (0..14) of the first save in use whose trimmed name equals name.
  std::optional<int> FindSave(std::string_view name) const;
  // The blocks an export of the save starting at index reads, in order; empty when it cannot
  // be exported (its size field is not 1 to 15 blocks, or its chain ends short of it), with
  // why (" has ...", to follow the save's name) in *why when given.
  std::vector<int> ExportChain(int index, std::string* why = nullptr) const;
  Ps1DirectoryFrame DirectoryFrame(int index) const;  // index 0..14
  std::span<const uint8_t> Directory() const { return directory_; }
  // Writes directory frame 1 + index (0..14) and keeps it. False (and ShowError) on failure.
  bool PutDirectoryFrame(int index, const Ps1DirectoryFrame& frame) { return WriteDirectoryFrame(index, frame); }

  // One frame of the card (frame 0..1023). False (and ShowError) when the read fails.
  bool ReadFrame(int32_t frame, uint8_t* out);

  // The check of the card as loaded: the directory and the first frame of each save in use,
  // which is all the check reads. Nothing (and ShowError) when a read fails.
  std::optional<Ps1CheckResult> CheckCard();

  const std::vector<std::string>& Names() const { return names_; }
  const std::vector<std::string>& Titles() const { return titles_; }
  const std::vector<std::string>& Sizes() const { return sizes_; }
  // 120 less 8 KB per block of each save in use, as of the last LoadDirectory / change.
  int FreeKBytes() const { return freeKBytes_; }

 private:
  // Directory indexes of the save starting at index, following next fields; at most limit
  // blocks, stopping at 0xFFFF, at an index out of range or at a block seen before.
  std::vector<int> FollowChain(int index, std::size_t limit) const;
  // The blocks of the save in use starting at index: as many as its size field gives (all the
  // chain holds when the size field is unusable), so a stray link never reaches another save.
  std::vector<int> SaveChain(int index) const;
  std::vector<int> AvailableBlocks() const;
  bool WriteFrame(int32_t frame, const uint8_t* data);
  bool WriteDirectoryFrame(int index, const Ps1DirectoryFrame& frame);
  void SetDirectoryFrame(int index, const Ps1DirectoryFrame& frame);
  void RecountFree();

  CardPort& port_;
  CardHost& host_;
  std::array<uint8_t, kDirectoryFrames * kPs1FrameBytes> directory_{};
  std::vector<std::string> names_;
  std::vector<std::string> titles_;
  std::vector<std::string> sizes_;
  int freeKBytes_ = 0;
  bool lastImportDeclined_ = false;
  bool lastImportNeedsRoomForBoth_ = false;
};

}  // namespace memdeck
