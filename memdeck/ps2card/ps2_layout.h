// Where things lie on a PS2 card: size class, allocation table, allocatable clusters, and the
// superblock a console writes in the first pages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace memdeck {

inline constexpr uint32_t kPs2PageSize = 512;
inline constexpr uint32_t kPs2ClusterSize = 1024;
inline constexpr uint32_t kPs2PagesPerBlock = 16;
inline constexpr uint32_t kPs2BlockSize = kPs2PageSize * kPs2PagesPerBlock;
// The adapters address pages with 16 bits (a card image in the virtual adapter reaches every
// page: CardPort::Ps2PageReach).
inline constexpr uint32_t kPs2AddressablePages = 65536;

// Card flag: erased bytes read 0x00 instead of 0xFF (the console driver's CF_ERASE_ZEROES).
inline constexpr uint8_t kPs2CardEraseZeroes = 0x10;

struct Ps2Superblock {
  static constexpr std::size_t kSize = 0x154;
  uint16_t pageLength = 512;
  uint16_t pagesPerCluster = 2;
  uint16_t pagesPerBlock = 16;
  uint32_t clustersPerCard = 8192;
  uint32_t allocOffset = 41;  // first allocatable cluster, in card clusters
  uint32_t allocEnd = 8135;   // number of allocatable clusters
  uint32_t rootCluster = 0;
  uint32_t backupBlock1 = 1023;
  uint32_t backupBlock2 = 1022;
  std::array<uint32_t, 32> indirectClusters{};  // 0 ends the list
  uint8_t cardType = 2;
  uint8_t cardFlags = 0x2B;

  // Nothing when the magic text is missing (an erased or foreign card).
  static std::optional<Ps2Superblock> Parse(std::span<const uint8_t> page0);
  // One 512-byte page as a console writes it.
  std::array<uint8_t, kPs2PageSize> Serialize() const;

  // The backup blocks are two distinct blocks of the card past its allocatable area, where a
  // console keeps them. Named anywhere else (block 0 with the superblock, blocks holding saves)
  // they are neither erased nor written.
  bool BackupBlocksUsable(uint32_t cardPages) const {
    const uint64_t allocatedEnd = (uint64_t{allocOffset} + allocEnd) * 2;
    const uint64_t b1 = uint64_t{backupBlock1} * kPs2PagesPerBlock;
    const uint64_t b2 = uint64_t{backupBlock2} * kPs2PagesPerBlock;
    return backupBlock1 != backupBlock2 && backupBlock1 != 0 && backupBlock2 != 0 && b1 >= allocatedEnd &&
           b2 >= allocatedEnd && b1 + kPs2PagesPerBlock <= cardPages && b2 + kPs2PagesPerBlock <= cardPages;
  }
};

struct Ps2Layout {
  int sizeClass = 0;           // 1..5
  uint32_t fatBytes = 0;       // 32 KB << (class - 1)
  uint32_t firstAllocPage = 0; // page of cluster 0: 18 + fatBytes / 512
  uint32_t tailBlock = 0;      // the erase block holding the table's last pages and cluster 0
  uint32_t cardPages = 0;      // 16384 << (class - 1)
  uint32_t allocEnd = 0;       // allocatable clusters: 0 .. allocEnd - 1

  static Ps2Layout ForClass(int sizeClass);
  uint32_t FatEntries() const { return fatBytes / 4; }
  uint32_t ClusterPage(uint32_t cluster) const { return firstAllocPage + 2 * cluster; }
  static uint32_t BlockOf(uint32_t page) { return page / kPs2PagesPerBlock * kPs2PagesPerBlock; }
  // The superblock's end field when it fits this layout; else the clusters a console would
  // leave allocatable (the card less its two backup blocks), limited to the pages the adapter
  // reaches.
  void ApplySuperblock(const std::optional<Ps2Superblock>& sb, uint32_t reach = kPs2AddressablePages);
};

// The size class whose table length is k * 32 KB (k = 1, 2, 4, 8, 16), or 0.
int SizeClassForProbe(uint32_t k);

}  // namespace memdeck
