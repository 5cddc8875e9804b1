// The card's saves, whichever kind the card is: chosen once from the identified kind, over
// TPS2Lib or TPS1Lib. Takes and gives neutral saves, never files. Failures are shown through
// the host by the card libraries, and Error() keeps the last reason for front ends that
// report it in their own words.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memdeck/core/card_host.h"
#include "memdeck/core/card_port.h"
#include "memdeck/saves/format_result.h"
#include "memdeck/saves/save.h"

namespace memdeck {

// One save as the card lists it.
struct VolumeSave {
  std::string name;            // as stored on the card
  std::string titleRaw;        // Shift-JIS as the card list cuts it (PS2: the icon.sys title, PS1: 32 bytes)
  std::string titleOneLine;    // decoded: the icon.sys lines joined with one space; PS1 the whole title
  std::string titleTwoLines;   // decoded: the icon.sys lines apart (PS1: as titleOneLine)
  int kilobytes = 0;           // the listing's size figure
  uint32_t cluster = 0;        // PS2: first cluster of the save's directory
  std::vector<uint8_t> ps1IconData;  // PS1: the save header's icon bytes
  uint8_t ps1IconFlag = 0;           // PS1: the save header's byte 2 (0x11..0x13: 1..3 icon frames)
  std::array<uint8_t, 8> modified{};  // PS2: the save entry's modified time as stored; zeros when none
  // PS2: names the save's list icon as the card holds it without reading it (the save's file
  // entries and its icon.sys page, hashed); empty when the save has no icon.sys.
  std::string iconKey;
};

// A PS2 save's list icon as stored: its icon.sys and the model file that names.
struct VolumeIconFiles {
  std::string iconKey;  // as List gives it, from the card as it is now
  std::vector<uint8_t> iconSys;
  std::vector<uint8_t> model;  // empty when icon.sys names no icon file the save has
};

struct VolumeCheck {
  std::vector<std::string> problems;  // one line each; empty when the card is sound
  int64_t freeKb = 0;
  const char* what = "";              // what was checked: "file system" / "card directory"
  bool ok() const { return problems.empty(); }
};

// What a repair changed, one line each, and what a check still finds afterwards.
struct VolumeRepair {
  std::vector<std::string> repaired;
  std::vector<std::string> remaining;
  bool ok() const { return remaining.empty(); }
};

enum class SaveImport { Written, Declined, Failed };

class CardVolume {
 public:
  virtual ~CardVolume() = default;

  virtual CardKind Kind() const = 0;
  // PS2: the size class detected at open (1: 8 MB); PS1 cards have none.
  virtual std::optional<int> SizeClass() const = 0;
  // Reads the card's tables (PS2: allocation table, PS1: directory). Every other call but
  // Erase needs it.
  virtual bool Load() = 0;
  // The saves in card order; nothing when the listing failed.
  virtual std::optional<std::vector<VolumeSave>> List() = 0;
  // True when a save in use has that name (compared as the card's import compares it).
  virtual bool Contains(std::string_view name) = 0;
  // Counted by the card library after the last Load / List / change.
  virtual int64_t FreeKBytes() const = 0;
  virtual Outcome<Save> Export(std::string_view name) = 0;
  // checkName: a save of the same name is replaced, after the overwrite question unless
  // silent. A save of the other card kind is refused before the card is touched.
  virtual SaveImport Import(const Save& save, bool checkName, bool silent) = 0;
  virtual bool Delete(std::string_view name) = 0;
  // The Format action. PS1 cards are formatted by a console, not here.
  virtual bool CanErase() const = 0;
  virtual bool Erase() = 0;
  // Verifies the card without changing it; fails only when it cannot be read.
  virtual Outcome<VolumeCheck> Check() = 0;
  // Repairs what the card library can repair without guessing, then reads the card's tables
  // again (Load). Fails only when the card cannot be read or written.
  virtual Outcome<VolumeRepair> Repair() = 0;

  // True when the last Import wrote nothing because the card holds the new save only once
  // the old one of its name is gone (the library keeps the old one until the new is written).
  virtual bool ImportNeedsRoomForBoth() const = 0;
  // The overwrite for that case: deletes the old save, then writes the new one; when the new
  // one cannot be written the old one is written back. old is the old save as exported (the
  // caller keeps a copy of it elsewhere first). Asks nothing.
  SaveImport ReplaceOldFirst(const Save& save, const Save& old);

  // A PS2 save's icon.sys and list icon model, read file by file (only their own pages), for
  // a front end that draws the icon after the list shows. Fails when the card cannot be read
  // or the save is not there. PS1 cards have none.
  virtual Outcome<VolumeIconFiles> ReadIconFiles(std::string_view name);

  // The reason of the last failure.
  const std::string& Error() const { return error_; }

 protected:
  std::string error_;
};

// The volume for the card kind the adapter reported. PS2: the size class is detected on the
// card; nothing when it cannot be (the card error was shown, *error says why).
std::unique_ptr<CardVolume> OpenCardVolume(CardKind kind, CardPort& port, CardHost& host, std::string* error = nullptr);

}  // namespace memdeck
