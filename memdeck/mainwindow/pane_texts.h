// The texts of the right-hand pane when it shows a second card (opening it, copying and moving
// saves between the cards, comparing them) in the four languages of the program's text table.
// %1, %2 and %3 are filled with QString::arg.
#pragma once

#include <string_view>

#include "memdeck/core/ui_texts.h"

namespace memdeck::ui {

enum class PaneText {
  PaneMenu,           // the pane's menu button
  ImageOnRight,       // its entry: a card image in the right pane
  AdapterOnRight,     // its entry: the submenu of adapters for the right pane
  UsbAdapter,         // its entries
  ParallelAdapter,
  Ps3Adaptor,
  OtherDevice,
  OtherDevicePrompt,  // the question for another device's name
  LibraryOnRight,     // its entry: the PC library back in the right pane
  CompareCards,       // its entry: compare the two cards
  SameCard,           // %1 the device; it is the left pane's card
  RightUnreadable,    // %1 why
  KindMismatch,       // %1 the save's kind, %2 the card's kind
  LeftCardChanged,    // the left card is no longer the one listed
  RightCardChanged,   // the same for the right card
  CopyDiffers,        // %1 the save
  SourceChanged,      // %1 the save
  NotDeleted,         // %1 the save, %2 why
  CopyComplete,       // %1 how many
  MoveComplete,       // %1 how many
  CompareDone,        // %1 differ, %2 only on the left, %3 only on the right
  MarkDiffers,        // a list item's tip
  MarkOnlyHere,       // a list item's tip
  ArrowTip,           // the arrow buttons' tip between two cards
  KindsDiffer,        // %1 and %2 the two cards' kinds
};
inline constexpr int kPaneTextCount = static_cast<int>(PaneText::KindsDiffer) + 1;

std::string_view PaneTextFor(Language language, PaneText text);

}  // namespace memdeck::ui
