#include "memdeck/ps1card/ps1_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "memdeck/saves/ps1_save_file.h"

namespace memdeck {
namespace {

constexpr int kBlocks = static_cast<int>(kPs1SaveBlocks);

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFFFFu);
  return text;
}

Ps1DirectoryFrame FrameAt(std::span<const uint8_t> card, std::size_t frame) {
  Ps1DirectoryFrame out;
  std::copy_n(card.begin() + static_cast<std::ptrdiff_t>(frame * kPs1FrameBytes), kPs1FrameBytes, out.bytes.begin());
  return out;
}

bool KnownState(uint8_t state) {
  return state == kPs1StateFirst || state == kPs1StateMiddle || state == kPs1StateLast ||
         (state >= kPs1StateFree && state <= kPs1StateDeletedLast);
}

}  // namespace

Ps1CheckResult Ps1Check(std::span<const uint8_t> card) {
  if (card.size() < kPs1CardBytes) return Ps1Check(card, std::nullopt);
  Ps1FirstBytes first;
  for (std::size_t b = 0; b < kPs1SaveBlocks; ++b) {
    const std::size_t at = (b + 1) * kPs1BlockBytes;
    first[b] = {card[at], card[at + 1]};
  }
  return Ps1Check(card, first);
}

Ps1CheckResult Ps1Check(std::span<const uint8_t> card, const std::optional<Ps1FirstBytes>& firstBytes) {
  Ps1CheckResult result;
  auto problem = [&](std::string text) { result.problems.push_back(std::move(text)); };
  if (card.size() < 16 * kPs1FrameBytes) {
    problem("card data is " + std::to_string(card.size()) + " bytes, too short for the directory");
    return result;
  }
  const Ps1DirectoryFrame header = FrameAt(card, 0);
  if (header.bytes[0] != 'M' || header.bytes[1] != 'C') problem("header frame does not start with \"MC\"");
  if (!header.ChecksumOk()) problem("header frame checksum is wrong");

  std::array<Ps1DirectoryFrame, kPs1SaveBlocks> dir;
  for (int i = 0; i < kBlocks; ++i) {
    dir[i] = FrameAt(card, static_cast<std::size_t>(i + 1));
    const auto where = [i] { return "directory frame " + std::to_string(i + 1); };
    if (!dir[i].ChecksumOk()) {
      problem(where() + ": checksum " + Hex(dir[i].Checksum()) + ", expected " + Hex(Ps1FrameChecksum(dir[i].bytes)));
    }
    if (!KnownState(dir[i].State())) problem(where() + ": unknown state " + Hex(dir[i].State()));
    if (dir[i].Available()) ++result.freeBlocks;
  }

  std::array<int, kPs1SaveBlocks> owner;
  owner.fill(-1);
  for (int i = 0; i < kBlocks; ++i) {
    if (!dir[i].InUseFirst()) continue;
    ++result.saves;
    const std::string save = "save \"" + dir[i].Name() + "\" (directory frame " + std::to_string(i + 1) + ")";
    if (dir[i].Name().empty()) problem(save + ": empty name");
    const uint32_t size = dir[i].SizeBytes();
    const uint32_t blocks = size / kPs1BlockBytes;
    if (size % kPs1BlockBytes != 0 || blocks == 0 || blocks > kPs1SaveBlocks) {
      problem(save + ": size field " + std::to_string(size) + " is not 1 to 15 whole blocks");
    }
    // Walk the links: every block after the first is 0x52, the last 0x53 with next 0xFFFF.
    std::vector<int> chain{i};
    owner[i] = i;
    bool broken = false;
    while (true) {
      const uint16_t next = dir[chain.back()].Next();
      if (next == kPs1NoNext) break;
      if (next >= kPs1SaveBlocks) {
        problem(save + ": block " + std::to_string(chain.back() + 1) + " links to " + Hex(next) + ", outside the card");
        broken = true;
        break;
      }
      if (owner[next] != -1) {
        problem(save + ": block " + std::to_string(chain.back() + 1) + " links to block " + std::to_string(next + 1) +
                (owner[next] == i ? ", which is already in this save (loop)" : ", which belongs to another save"));
        broken = true;
        break;
      }
      owner[next] = i;
      chain.push_back(next);
    }
    for (std::size_t k = 1; k < chain.size(); ++k) {
      const bool last = k + 1 == chain.size() && !broken;
      const uint8_t want = last ? kPs1StateLast : kPs1StateMiddle;
      if (dir[chain[k]].State() != want) {
        problem(save + ": block " + std::to_string(chain[k] + 1) + " has state " + Hex(dir[chain[k]].State()) +
                ", expected " + Hex(want));
      }
    }
    if (!broken && blocks != 0 && chain.size() != blocks) {
      problem(save + ": size field gives " + std::to_string(blocks) + " blocks but the chain has " +
              std::to_string(chain.size()));
    }
    if (firstBytes) {
      const auto& at = (*firstBytes)[static_cast<std::size_t>(i)];
      // Some games write the mark in lower case; their saves are sound all the same.
      const bool mark = (at[0] == 'S' || at[0] == 's') && (at[1] == 'C' || at[1] == 'c');
      if (!mark) problem(save + ": first block does not start with \"SC\"");
    }
  }
  std::map<std::string, int> names;
  for (int i = 0; i < kBlocks; ++i) {
    if (!dir[i].InUseFirst()) continue;
    auto [it, added] = names.emplace(dir[i].Name(), i);
    if (!added)
      problem("save \"" + dir[i].Name() + "\" (directory frame " + std::to_string(i + 1) + "): name already used by directory frame " +
              std::to_string(it->second + 1));
  }
  for (int i = 0; i < kBlocks; ++i) {
    const uint8_t state = dir[i].State();
    if ((state == kPs1StateMiddle || state == kPs1StateLast) && owner[i] == -1) {
      problem("directory frame " + std::to_string(i + 1) + ": block in use (state " + Hex(state) +
              ") but no save links to it");
    }
  }
  return result;
}

}  // namespace memdeck
