// Consistency check of a PS1 card: header frame, directory checksums, states, size fields,
// block chains (cross-links, loops, blocks no save links to), two saves of one name (and,
// given the whole card, the "SC" header of each save's first block).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "memdeck/saves/ps1_save_file.h"

namespace memdeck {

struct Ps1CheckResult {
  std::vector<std::string> problems;  // one line each; empty when the card is clean
  int saves = 0;                      // saves in use
  int freeBlocks = 0;                 // blocks an import may take (state 0xA0..0xAF)
  bool Clean() const { return problems.empty(); }
};

// card holds at least the 16 directory frames (2048 bytes); when it holds the whole card
// (131072 bytes) the first block of each save in use is checked too.
Ps1CheckResult Ps1Check(std::span<const uint8_t> card);

// The first two bytes of each block's first frame; only those of blocks that start a save are read.
using Ps1FirstBytes = std::array<std::array<uint8_t, 2>, kPs1SaveBlocks>;

// The same check from the directory block (at least 2048 bytes) and, when given, the saves' first
// bytes, so a caller reading a card frame by frame need not hold the whole card.
Ps1CheckResult Ps1Check(std::span<const uint8_t> directory, const std::optional<Ps1FirstBytes>& firstBytes);

}  // namespace memdeck
