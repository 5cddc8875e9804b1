// The card in the adapter as the main window sees it: one object per card kind over the
// card library of that kind. Failures are reported through the CardHost by the libraries
// and come back here as empty results or false.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "memdeck/core/card_host.h"
#include "memdeck/core/card_port.h"

namespace memdeck::ui {

struct CardSave {
  std::string name;      // the save's name as stored on the card
  std::string titleRaw;  // Shift-JIS bytes, trimmed
  int kilobytes = 0;
  QImage icon;           // PS1: the save's own icon; PS2: filled by the window
  uint32_t cluster = 0;  // PS2: first cluster of the save's directory
};

class CardSession {
 public:
  virtual ~CardSession() = default;

  virtual int Kind() const = 0;  // 1 PS1, 2 PS2
  // Reads the card's tables; false when the card cannot be read (reported).
  virtual bool Load() = 0;
  // The saves in card order; nothing when the listing failed (reported).
  virtual std::optional<std::vector<CardSave>> List() = 0;
  // Free space as counted by the card library after the last Load / List / change.
  virtual int64_t FreeKBytes() const = 0;
  // The save as an archive image (PSU for PS2, ".ps1" for PS1); nothing on failure.
  virtual std::optional<std::vector<uint8_t>> Export(const CardSave& save) = 0;
  virtual bool Import(const std::filesystem::path& archive) = 0;
  virtual bool Delete(const CardSave& save) = 0;
  // Erases the whole card; false where the card kind cannot be erased.
  virtual bool Erase() = 0;
};

// The session for a PS2 card whose size class the library detects on the card itself;
// nothing when it cannot be detected (reported through host).
std::unique_ptr<CardSession> OpenPs2Session(CardPort& port, CardHost& host);
std::unique_ptr<CardSession> OpenPs1Session(CardPort& port, CardHost& host);

}  // namespace memdeck::ui
