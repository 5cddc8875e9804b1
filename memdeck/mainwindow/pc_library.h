// The saves kept in the PC library folder: the list beside the card list, the title of a
// listed save file, and the file that belongs to a card save. Every file is read through the
// format table: its content decides its format, whatever its name.
#pragma once

#include <QImage>
#include <QString>
#include <QVector>
#include <map>
#include <string>

#include "memdeck/saves/save.h"
#include "memdeck/saves/save_format.h"

namespace memdeck::ui {

struct PcItem {
  QString path;      // full path of the save file
  QString caption;   // the save's name (not the file name)
  QString title;     // the title on one line
  int kilobytes = 0;  // SaveKilobytes of the save
  const SaveFormat* format = nullptr;  // the format the file was read as
  QImage icon;       // null when the save gives none
};

class SaveIconCache;

// Save files directly in saversDir (no subfolders), in file-name order, that the format table
// reads as saves of cardKind (1 PS1, 2 PS2; anything else lists nothing). Files that cannot be
// read as such a save are left out. PS2 icon stills come from iconCache (by the icon's
// content) when one is given, so a library listed again does not draw them again.
QVector<PcItem> ListPcSaves(const QString& saversDir, int cardKind, SaveIconCache* iconCache = nullptr);

// The title of one save file on one line; empty when it has none or cannot be read.
QString ReadArchiveTitle(const QString& path);

// File name (no folder) of the first save file whose save is of cardKind and whose name
// equals name (both trimmed), or empty.
QString FindPcFile(const QString& saversDir, int cardKind, const QByteArray& name);

// The icon the card list shows for a PS2 card save named name: its PC file's icon, or the
// picture of a save without a PC file.
QImage CardSaveIcon(const QString& saversDir, const QByteArray& name);

// The same for many card saves with one pass over the library folder: the icon of the first
// PC file (in file-name order) of each PS2 save name, by trimmed name.
class CardSaveIcons {
 public:
  explicit CardSaveIcons(const QString& saversDir, SaveIconCache* iconCache = nullptr);
  QImage For(const std::string& name) const;

 private:
  std::map<std::string, QImage> icons_;
};

// A save's title on one line: PS2 the icon.sys lines joined with one space (a PS1 save held
// as a PS2 folder: its save header's title); PS1 the save header's whole title.
QString SaveTitle(const Ps2Save& save);
QString SaveTitle(const Ps1Save& save);
// The space the save's data takes in KB: its files rounded up to whole KB (PS2), its blocks (PS1).
int SaveKilobytes(const Save& save);

// Shift-JIS bytes from cards and save files as display text.
QString DecodeCardText(const std::string& bytes);

}  // namespace memdeck::ui
