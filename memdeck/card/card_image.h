// The whole card as raw bytes, below the file system: a PS2 card as its 512-byte pages
// (no spare bytes), a PS1 card as its 1024 frames. Dump and restore work on an unformatted
// or damaged card too, so they do not go through a volume.
//
// The card moves a part at a time between the adapter and a sink or a source the caller
// provides, so a whole card never sits in memory (a 64 MB card takes 64 MB otherwise); the
// vector forms below are for callers that want the card in memory anyway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "memdeck/core/card_host.h"
#include "memdeck/core/card_port.h"
#include "memdeck/saves/format_result.h"
#include "memdeck/saves/save.h"

namespace memdeck {

// Where a whole-card read goes, in card order.
class CardImageSink {
 public:
  virtual ~CardImageSink() = default;
  // Once, before the card is read: its size in bytes (PS2: pages x 512; PS1: 131072).
  // Empty to go on, else the reason the read stops.
  virtual std::string Begin(std::size_t cardBytes) = 0;
  // The next bytes of the card: a PS2 erase block (16 pages) or a PS1 frame. Empty to go
  // on, else the reason.
  virtual std::string Put(std::span<const uint8_t> bytes) = 0;
};

// Where a whole-card write comes from.
class CardImageSource {
 public:
  virtual ~CardImageSource() = default;
  // The image's size in bytes (PS2: 512-byte pages, no spare bytes; PS1: raw frames).
  virtual std::size_t Bytes() const = 0;
  // The image's bytes from offset into out (never past Bytes()). Empty, or the reason.
  virtual std::string Read(std::size_t offset, std::span<uint8_t> out) = 0;
};

// Reads every page or frame into sink. A PS2 card whose size cannot be detected
// (unformatted) is read as an 8 MB card; one larger than the adapter reaches is refused
// before the sink begins. Fails at the first failed transfer, with its reason, or with the
// sink's reason.
Outcome<bool> ReadWholeCardInto(CardKind kind, CardPort& port, CardHost& host, CardImageSink& sink);

// The same, but a PS2 card whose superblock names its size is read without the open's
// recovery: a block rewrite a power loss interrupted is in the copy as it was left, not
// finished. For the copy kept before a repair.
Outcome<bool> ReadWholeCardAsFoundInto(CardKind kind, CardPort& port, CardHost& host, CardImageSink& sink);

// Checks that the image fits the card (PS2: a card size of 8 to 128 MB, the size class the
// card reports when it has one, within the adapter's reach; PS1: 131072 bytes) before
// anything is read from it, then
// asks confirm, then writes the card (PS2: an erase unit at a time, skipping units that
// already hold the image). Fails with the reason: "not restored" when confirm said no; a
// failed transfer or a failed source read leaves the card part-written.
Outcome<bool> WriteWholeCardFrom(CardKind kind, CardPort& port, CardHost& host, CardImageSource& source,
                                 const std::function<bool()>& confirm);

// The whole card in memory (the forms above with a vector in between).
Outcome<std::vector<uint8_t>> ReadWholeCard(CardKind kind, CardPort& port, CardHost& host);
Outcome<std::vector<uint8_t>> ReadWholeCardAsFound(CardKind kind, CardPort& port, CardHost& host);
Outcome<bool> WriteWholeCard(CardKind kind, CardPort& port, CardHost& host, std::span<const uint8_t> image,
                             const std::function<bool()>& confirm);

}  // namespace memdeck
