// Stills of PS2 save icons for the card list, drawn by glyphbox's software renderer and kept
// on disk: by the icon's content (icon.sys and model), and by the key a card listing gives
// for the save's icon files, so a card listed again shows its icons without reading them.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace memdeck::ui {

// The folder of things that can be made again: below the per-user cache folder for an
// installed program (whose files live in the per-user data folder), else in the program's
// own folder.
QString IconCacheDir(const QString& exeDir);

// One frame of the model lit by its icon.sys, cut to a square and shrunk to the list's icon
// size; null when glyphbox cannot draw it.
QImage RenderPs2IconStill(std::span<const uint8_t> iconSys, std::span<const uint8_t> model);

class SaveIconCache {
 public:
  // At most maxEntries keys and as many stills are kept; the oldest go first.
  explicit SaveIconCache(QString folder, int maxEntries = 4096) : folder_(std::move(folder)), maxEntries_(maxEntries) {}

  // The still kept for a card save's icon key: nothing when the key is unknown, a null
  // image when its icon could not be drawn (so it is not read again).
  std::optional<QImage> ForKey(const std::string& iconKey) const;
  // Draws the still unless one of the same content is kept, keeps it under its content and
  // under the key, and returns it (null when it cannot be drawn).
  QImage Store(const std::string& iconKey, std::span<const uint8_t> iconSys, std::span<const uint8_t> model);

  const QString& Folder() const { return folder_; }

 private:
  void Prune(const QString& subfolder) const;

  QString folder_;
  int maxEntries_;
};

}  // namespace memdeck::ui
