#include "memdeck/ps2card/ps2_layout.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "memdeck/saves/ps2_dir_entry.h"

namespace memdeck {
namespace {

constexpr std::string_view kMagic = "Sony PS2 Memory Card Format ";
constexpr std::string_view kVersion = "1.2.0.0";

}  // namespace

std::optional<Ps2Superblock> Ps2Superblock::Parse(std::span<const uint8_t> page0) {
  if (page0.size() < kSize || std::memcmp(page0.data(), kMagic.data(), kMagic.size()) != 0) return std::nullopt;
  Ps2Superblock sb;
  sb.pageLength = ReadLe16(page0, 0x28);
  sb.pagesPerCluster = ReadLe16(page0, 0x2A);
  sb.pagesPerBlock = ReadLe16(page0, 0x2C);
  sb.clustersPerCard = ReadLe32(page0, 0x30);
  sb.allocOffset = ReadLe32(page0, 0x34);
  sb.allocEnd = ReadLe32(page0, 0x38);
  sb.rootCluster = ReadLe32(page0, 0x3C);
  sb.backupBlock1 = ReadLe32(page0, 0x40);
  sb.backupBlock2 = ReadLe32(page0, 0x44);
  for (std::size_t i = 0; i < sb.indirectClusters.size(); ++i) sb.indirectClusters[i] = ReadLe32(page0, 0x50 + 4 * i);
  sb.cardType = page0[0x150];
  sb.cardFlags = page0[0x151];
  return sb;
}

std::array<uint8_t, kPs2PageSize> Ps2Superblock::Serialize() const {
  std::array<uint8_t, kPs2PageSize> p{};
  std::memcpy(p.data(), kMagic.data(), kMagic.size());
  std::memcpy(p.data() + kMagic.size(), kVersion.data(), kVersion.size());
  WriteLe16(p, 0x28, pageLength);
  WriteLe16(p, 0x2A, pagesPerCluster);
  WriteLe16(p, 0x2C, pagesPerBlock);
  WriteLe16(p, 0x2E, 0xFF00);
  WriteLe32(p, 0x30, clustersPerCard);
  WriteLe32(p, 0x34, allocOffset);
  WriteLe32(p, 0x38, allocEnd);
  WriteLe32(p, 0x3C, rootCluster);
  WriteLe32(p, 0x40, backupBlock1);
  WriteLe32(p, 0x44, backupBlock2);
  for (std::size_t i = 0; i < indirectClusters.size(); ++i) WriteLe32(p, 0x50 + 4 * i, indirectClusters[i]);
  std::fill(p.begin() + 0xD0, p.begin() + 0x150, uint8_t{0xFF});  // no bad blocks
  p[0x150] = cardType;
  p[0x151] = cardFlags;
  std::fill(p.begin() + kSize, p.end(), uint8_t{0xFF});
  return p;
}

Ps2Layout Ps2Layout::ForClass(int sizeClass) {
  Ps2Layout l;
  l.sizeClass = sizeClass;
  l.fatBytes = 32768u << (sizeClass - 1);
  l.firstAllocPage = 18 + l.fatBytes / kPs2PageSize;
  l.tailBlock = BlockOf(l.firstAllocPage);
  l.cardPages = 16384u << (sizeClass - 1);
  l.ApplySuperblock(std::nullopt);
  return l;
}

void Ps2Layout::ApplySuperblock(const std::optional<Ps2Superblock>& sb, uint32_t reach) {
  const uint32_t lastPage = std::min(cardPages, reach);
  const uint32_t reachable = (lastPage - firstAllocPage) / 2;
  uint32_t end = (cardPages - firstAllocPage) / 2 - 2 * kPs2PagesPerBlock / 2;  // two backup blocks
  if (sb && sb->allocOffset == firstAllocPage / 2 && sb->allocEnd > 0) end = sb->allocEnd;
  allocEnd = std::min({end, reachable, FatEntries()});
}

int SizeClassForProbe(uint32_t k) {
  switch (k) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 8: return 4;
    case 16: return 5;
    default: return 0;
  }
}

}  // namespace memdeck
