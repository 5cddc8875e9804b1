// Ps2Check: verifies a PS2 card's file system without changing it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "memdeck/core/card_host.h"
#include "memdeck/core/card_port.h"
#include "memdeck/saves/format_result.h"
#include "memdeck/ps2card/tps2lib.h"

namespace memdeck {

struct Ps2CheckReport {
  std::vector<std::string> problems;  // one line each; empty when the card is sound
  uint32_t freeClusters = 0;
  uint32_t usedClusters = 0;
  // The superblock or indirect table is damaged, or the card is shorter than they say: the
  // tables may not be where they are read from, so nothing may be freed on their word.
  bool layoutDamaged = false;
  bool ok() const { return problems.empty(); }
};

// Checks the superblock (where present: its fields, and that the card is as long as it says),
// the allocation table, every chain (in range, acyclic, ended, no cluster in two chains),
// directory and file sizes against their chains (too short or continuing past the end), two
// entries of one name in a directory, and clusters in use that no chain reaches. lib must
// have its size detected and its allocation table loaded.
Ps2CheckReport Ps2Check(TPS2Lib& lib);

// Detects the card in port, loads its table and checks it. Fails only when the card cannot
// be read at all (the reason is in the error).
Outcome<Ps2CheckReport> CheckPs2Card(CardPort& port, CardHost& host);

struct Ps2RepairReport {
  std::vector<std::string> repaired;   // one line per change made
  std::vector<std::string> remaining;  // the problems a check still finds afterwards
  bool ok() const { return remaining.empty(); }
};

// Repairs what can be repaired without guessing: finishes a block rewrite a power loss
// interrupted (done by the open), frees clusters in use that no chain reaches, cuts file and
// directory chains that continue past their last cluster, and of two saves with one name
// keeps the newer (by modification time; the later entry when equal) and renames the other
// ("NAME~1", ...). Cross-linked or broken chains are left as they are and reported.
// Fails only when the card cannot be read or written (the reason is in the error).
Outcome<Ps2RepairReport> RepairPs2Card(CardPort& port, CardHost& host);

}  // namespace memdeck
