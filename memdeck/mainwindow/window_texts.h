// The main window's own messages (Open's findings, Format, drops) in the four languages of the
// program's text table. %1 and %2 are filled with QString::arg.
#pragma once

#include <string_view>

#include "memdeck/core/ui_texts.h"

namespace memdeck::ui {

// The texts of the card tools (dump, restore, check and repair), the details view and the
// overwrite of a save the card has no room for twice.
enum class ToolText {
  DetailsView,        // the File menu's switch between the icon lists and the details lists
  ColumnName,         // the details lists' column headers
  ColumnTitle,
  ColumnSize,
  ColumnDate,
  ColumnFormat,
  DumpCard,           // File menu entries
  RestoreCard,
  CheckCard,
  DumpDone,           // %1 the image file
  DumpFailed,         // %1 why
  RestoreQuestion,    // %1 the card's name, %2 the image file
  RestoreDone,        // %1 the image file
  RestoreFailed,      // %1 the image file, %2 why
  ImageOfOtherCard,   // %1 the image file, %2 the card's name
  CheckClean,         // %1 free KB
  CheckFindings,      // %1 how many, %2 the findings, one a line; asks whether to repair
  CheckFailed,        // %1 why
  RepairNoCopy,       // %1 why the copy of the card could not be made
  RepairDone,         // %1 the copy of the card, %2 what was repaired, one a line
  RepairIncomplete,   // %1 what is still wrong, %2 the copy of the card
  RepairFailed,       // %1 why, %2 the copy of the card
  OldSaveBackedUp,    // %1 the save, %2 the file in the library
  OldSaveNotBackedUp, // %1 the save, %2 why
  OldSaveKept,        // %1 the save, %2 why the new one failed, %3 the file in the library
};
inline constexpr int kToolTextCount = static_cast<int>(ToolText::OldSaveKept) + 1;

std::string_view ToolTextFor(Language language, ToolText text);

enum class WindowText {
  NoAdapter,         // no adapter could be opened
  NoCard,            // the adapter is there, the slot is empty
  ImageUnreadable,   // %1 the image file, %2 why
  Unformatted,       // Open found no file system
  Damaged,           // %1 the check's findings, one a line
  FormatQuestion,    // %1 the card's name
  FormatFinished,    // the card was formatted and listed
  NotASaveFile,      // %1 the dropped file
  CopiedToLibrary,   // %1 how many files
  BatchFailed,       // %1 how many failed, %2 how many in all
  FileMenu,          // the menu button's caption
  OpenCardImage,     // its entry that picks an image file
  CloseCardImage,    // its entry that goes back to the adapter
  CardImageFiles,    // the file dialog's filter name
  AdapterNotClosed,  // the close of an image failed; its changes are written at the next close
  CardNotListed,     // the card in the adapter was swapped since Open
  NameNotAFileName,  // %1 the save's name
  NoWorkFolder,      // %1 the folder it would be made in, %2 why
  BackupNotWritten,  // %1 the file, %2 why
  FormattedUnreadable,  // %1 why the fresh card cannot be read
  FrameNotWritten,   // %1 the PS1 frame
  SizeUnknown,       // Format found no card size
  TooLargeToFormat,  // Format of a card past 64 MB
  BeyondReach,       // %1 the MB the adapter reaches, %2 the card's MB
  FlashUnknown,      // a 64 MB card's superblock names a flash we do not format
  EraseFailed,       // %1 the page
  PageNotWritten,    // %1 the page
  IconNotShown,      // %1 the save, %2 the work folder
  // Reasons that fill %1 or %2 of the messages above and of the tool texts.
  ReasonNotFormatted,
  ReasonShortCard,   // %1 the last page, which cannot be read
  ReasonNameNotFileName,
  ReasonNoFreeName,  // %1 the folder
  ReasonTablesUnreadable,
};
inline constexpr int kWindowTextCount = static_cast<int>(WindowText::ReasonTablesUnreadable) + 1;

std::string_view WindowTextFor(Language language, WindowText text);

}  // namespace memdeck::ui
