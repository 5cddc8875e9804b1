// The card as the edit window reaches it for a write back. The adapter is not held open while
// the window is shown: each write opens it, identifies the card now inserted, and ends.
#pragma once

#include <memory>

#include "memdeck/core/card_host.h"
#include "memdeck/core/card_port.h"

namespace memdeck::ui {

class EditCardLink {
 public:
  virtual ~EditCardLink() = default;
  // Opens the adapter when needed and identifies the inserted card: 1 PS1, 2 PS2, anything
  // else no usable card. Until End, Port() reaches that card.
  virtual int Begin() = 0;
  virtual CardPort& Port() = 0;
  virtual CardHost& Host() = 0;
  // Closes the adapter again; false when closing failed (for a card image: its changes are not
  // in the file yet, and the adapter stays open with them).
  virtual bool End() = 0;
};

// The process's adapter through the cardlink exports (OpenDevice, GetCard, CloseDevice).
std::unique_ptr<EditCardLink> CardlinkEditLink(CardHost& host);

}  // namespace memdeck::ui
