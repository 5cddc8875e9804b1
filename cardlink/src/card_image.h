// A card image file behind a virtual card: its layout is known from its size, the card is kept
// in memory, and changes go back to the file whole (temporary file, fsync, rename).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "virtual_card.h"

namespace cardlink {

struct ImageLayout {
  CardKind kind;
  uint32_t units;        // pages or frames
  size_t unitFileSize;   // bytes per page or frame in the file (528, 512 or 128)
  bool ecc;              // PS2 pages carry their spare bytes in the file
};

// The layout of an image of `size` bytes, or none for a size no card has.
std::optional<ImageLayout> LayoutForImageSize(uint64_t size);

class CardImage {
 public:
  // Reads the whole image. On failure returns null and says why in *error.
  static std::unique_ptr<CardImage> Open(const std::string& path, std::string* error);

  VirtualCard& Card() { return *card_; }
  const ImageLayout& Layout() const { return layout_; }
  const std::string& Path() const { return path_; }

  // Writes the card back when it changed. False (with the reason) when the file could not be
  // replaced; the file then still holds the previous image.
  bool WriteBack(std::string* error);

 private:
  CardImage(std::string path, ImageLayout layout, std::unique_ptr<VirtualCard> card,
            unsigned mode, unsigned owner, unsigned group);

  std::string path_;
  ImageLayout layout_;
  std::unique_ptr<VirtualCard> card_;
  unsigned mode_;
  unsigned owner_;
  unsigned group_;
};

}  // namespace cardlink
