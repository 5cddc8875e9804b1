#include "memdeck/ps2card/ps2_fat.h"

#include <algorithm>
#include <string>

#include "memdeck/saves/ps2_dir_entry.h"

namespace memdeck {
namespace {

constexpr std::size_t kTablePageBytes = 4 * kFatEntriesPerPage;

}  // namespace

FatTable::FatTable(std::vector<uint8_t> bytes, uint32_t allocEnd)
    : bytes_(std::move(bytes)), loaded_((bytes_.size() + kTablePageBytes - 1) / kTablePageBytes, uint8_t{1}), allocEnd_(allocEnd) {}

FatTable::FatTable(uint32_t tableBytes, uint32_t allocEnd, PageLoader loader)
    : bytes_(tableBytes, 0xFF), loaded_((tableBytes + kTablePageBytes - 1) / kTablePageBytes, uint8_t{0}), loader_(std::move(loader)),
      allocEnd_(allocEnd) {}

void FatTable::Load(uint32_t tablePage) const {
  loaded_[tablePage] = 1;
  const std::size_t off = std::size_t{tablePage} * kTablePageBytes;
  const auto page = std::span(bytes_).subspan(off, std::min(kTablePageBytes, bytes_.size() - off));
  if (!loader_ || !loader_(tablePage, page)) {
    std::fill(page.begin(), page.end(), uint8_t{0xFF});
    failed_ = true;
  }
}

void FatTable::SetEntry(uint32_t cluster, uint32_t value) {
  if (4 * std::size_t{cluster} + 4 > bytes_.size()) return;
  Ensure(cluster / kFatEntriesPerPage);
  WriteLe32(bytes_, 4 * static_cast<std::size_t>(cluster), value);
}

std::span<const uint8_t> FatTable::PageBytes(uint32_t tablePage) const {
  Ensure(tablePage);
  const std::size_t off = std::size_t{tablePage} * kTablePageBytes;
  if (off >= bytes_.size()) return {};
  return std::span<const uint8_t>(bytes_).subspan(off, std::min(kTablePageBytes, bytes_.size() - off));
}

const std::vector<uint8_t>& FatTable::Bytes() const {
  for (uint32_t p = 0; p < loaded_.size(); ++p) Ensure(p);
  return bytes_;
}

Outcome<std::vector<uint32_t>> FatTable::Chain(uint32_t first, uint32_t maxClusters) const {
  using R = Outcome<std::vector<uint32_t>>;
  std::vector<uint32_t> chain;
  std::vector<bool> seen(allocEnd_, false);
  uint32_t c = first;
  while (true) {
    if (!InRange(c)) return R::Fail("chain from cluster " + std::to_string(first) + " leaves the card at cluster " + std::to_string(c));
    if (seen[c]) return R::Fail("chain from cluster " + std::to_string(first) + " loops at cluster " + std::to_string(c));
    const uint32_t e = Entry(c);
    if ((e & kFatInUse) == 0) return R::Fail("chain from cluster " + std::to_string(first) + " runs into free cluster " + std::to_string(c));
    if (chain.size() >= maxClusters) return R::Fail("chain from cluster " + std::to_string(first) + " is too long");
    seen[c] = true;
    chain.push_back(c);
    if ((e & kFatNextMask) == kFatNextMask) return chain;
    c = e & kFatNextMask;
  }
}

void FatTable::Link(std::span<const uint32_t> clusters) {
  for (std::size_t i = 0; i < clusters.size(); ++i)
    SetEntry(clusters[i], i + 1 < clusters.size() ? (kFatInUse | clusters[i + 1]) : kFatChainEnd);
}

void FatTable::Free(std::span<const uint32_t> clusters) {
  for (std::size_t i = 0; i < clusters.size(); ++i)
    SetEntry(clusters[i], i + 1 < clusters.size() ? (Entry(clusters[i]) & kFatNextMask) : kFatFreeEnd);
}

uint32_t FatTable::CountFree() const {
  uint32_t n = 0;
  ForEachEntry([&n](uint32_t, uint32_t e) { n += (e & kFatInUse) == 0 ? 1 : 0; });
  return n;
}

std::vector<uint32_t> FatTable::FindFreeRun(uint32_t count) const {
  uint32_t start = 0;
  uint32_t length = 0;
  for (uint32_t c = 0; c < allocEnd_ && length < count; ++c) {
    if (IsFree(c)) {
      if (length == 0) start = c;
      ++length;
    } else {
      length = 0;
    }
  }
  if (length < count) return {};
  std::vector<uint32_t> run(count);
  for (uint32_t i = 0; i < count; ++i) run[i] = start + i;
  return run;
}

std::vector<uint32_t> FatTable::FindFree(uint32_t count) const {
  std::vector<uint32_t> out;
  for (uint32_t c = 0; c < allocEnd_ && out.size() < count; ++c)
    if (IsFree(c)) out.push_back(c);
  return out;
}

}  // namespace memdeck
