// The saves kept in the PC library folder: the list beside the card list, the title of a
// listed archive, and the archive that belongs to a card save.
#pragma once

#include <QImage>
#include <QString>
#include <QVector>

#include "memdeck/mainwindow/pc_archive.h"

namespace memdeck::ui {

struct PcItem {
  QString path;      // full path of the archive
  QString caption;   // the archive's save name (not the file name)
  QString title;     // decoded title for the title line
  ArchiveKind kind = ArchiveKind::Other;
  QImage icon;       // null when the archive gives none
};

// Archive files directly in saversDir (no subfolders), in file-name order; cardKind 1
// lists ".ps1" files, 2 PSU / XPS / SPS archives, anything else nothing. Files that
// cannot be read or are too short for a save name are left out.
QVector<PcItem> ListPcSaves(const QString& saversDir, int cardKind);

// The title of one archive, decoded; empty when it has none or cannot be read.
QString ReadArchiveTitle(const QString& path);

// File name (no folder) of the first archive whose save name equals name (trimmed), or
// empty. PSU only for cardKind 2, ".ps1" (starting with "Q") only for 1, XPS / SPS for any.
QString FindPcFile(const QString& saversDir, int cardKind, const QByteArray& name);

// The icon the card list shows for a PS2 card save named name: its PC archive's icon, or
// the picture of a save without an archive.
QImage CardSaveIcon(const QString& saversDir, const QByteArray& name);

// Shift-JIS bytes from cards and archives as display text.
QString DecodeCardText(const std::string& bytes);

}  // namespace memdeck::ui
