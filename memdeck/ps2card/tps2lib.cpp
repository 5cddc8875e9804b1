// TPS2Lib: layout detection, page access, block rewrites and the allocation table.
#include "memdeck/ps2card/tps2lib.h"

#include <algorithm>
#include <cstring>

namespace memdeck {

TPS2Lib::TPS2Lib(CardPort& port, CardHost& host) : port_(port), host_(host) {}

bool TPS2Lib::Note(std::string message) {
  lastError_ = std::move(message);
  return false;
}

bool TPS2Lib::NoteCard(std::string detail) {
  return Note(host_.Text(UiText::CardError) + " (" + detail + ")");
}

bool TPS2Lib::Report() {
  host_.ShowError(lastError_);
  return false;
}

void TPS2Lib::SetLayout(const Ps2Layout& layout, std::optional<Ps2Superblock> sb) {
  layout_ = layout;
  superblock_ = sb;
  layout_.ApplySuperblock(sb);
}

bool TPS2Lib::DetectCardSize() {
  std::array<uint8_t, kPs2PageSize> page{};
  if (!ReadPages(0, page)) return Report();
  const auto sb = Ps2Superblock::Parse(page);
  auto rootAt = [&](uint32_t p) -> std::optional<bool> {
    if (!ReadPages(p, page)) return std::nullopt;
    return page[0] == 0x27 && page[1] == 0x84;
  };
  // A console's superblock names the size; the root directory must then be where it says.
  if (sb && sb->pageLength == kPs2PageSize && sb->pagesPerCluster == 2) {
    for (int cls = 1; cls <= 5; ++cls) {
      const Ps2Layout l = Ps2Layout::ForClass(cls);
      if (sb->clustersPerCard != (8192u << (cls - 1)) || sb->allocOffset != l.firstAllocPage / 2) continue;
      const auto found = rootAt(l.firstAllocPage);
      if (!found) return Report();
      if (*found) {
        SetLayout(l, sb);
        return true;
      }
    }
  }
  for (uint32_t k = 1; k <= 128; ++k) {
    const auto found = rootAt(64 * k + 18);
    if (!found) return Report();
    if (!*found) continue;
    const int cls = SizeClassForProbe(k);
    if (cls == 0) {
      NoteCard("root directory at page " + std::to_string(64 * k + 18) + " matches no card size");
      return Report();
    }
    SetLayout(Ps2Layout::ForClass(cls), sb);
    return true;
  }
  NoteCard("no root directory found: the card is not formatted");
  return Report();
}

bool TPS2Lib::ReadPages(uint32_t firstPage, std::span<uint8_t> buffer) {
  std::array<uint8_t, kPs2PageSize> work{};
  for (std::size_t done = 0; done < buffer.size(); done += kPs2PageSize) {
    const uint32_t page = firstPage + static_cast<uint32_t>(done / kPs2PageSize);
    if (page >= kPs2AddressablePages) return Note("card read failed: page " + std::to_string(page) + " is out of reach");
    const int32_t got = port_.Ps2Read(static_cast<int32_t>(page), work.data(), kPs2PageSize);
    if (got != static_cast<int32_t>(kPs2PageSize)) return Note("card read failed at page " + std::to_string(page));
    std::memcpy(buffer.data() + done, work.data(), std::min<std::size_t>(kPs2PageSize, buffer.size() - done));
  }
  return true;
}

bool TPS2Lib::ReadBytes(std::span<uint8_t> destination, uint64_t cardOffset) {
  const uint64_t first = cardOffset / kPs2PageSize;
  const uint64_t skip = cardOffset % kPs2PageSize;
  std::vector<uint8_t> work(static_cast<std::size_t>((skip + destination.size() + kPs2PageSize - 1) / kPs2PageSize * kPs2PageSize));
  if (!ReadPages(static_cast<uint32_t>(first), work)) return false;
  std::memcpy(destination.data(), work.data() + skip, destination.size());
  return true;
}

bool TPS2Lib::WritePages(uint32_t firstPage, uint32_t lastPage, const uint8_t* source) {
  std::array<uint8_t, kPs2PageSize> work{};
  for (uint32_t q = firstPage; q <= lastPage; ++q) {
    if (q >= kPs2AddressablePages) return Note("card write failed: page " + std::to_string(q) + " is out of reach");
    std::memcpy(work.data(), source + static_cast<std::size_t>(q - firstPage) * kPs2PageSize, kPs2PageSize);
    if (port_.Ps2Write(static_cast<int32_t>(q), work.data(), kPs2PageSize) != static_cast<int32_t>(kPs2PageSize))
      return Note("card write failed at page " + std::to_string(q));
  }
  return true;
}

bool TPS2Lib::EraseBlock(uint32_t page) {
  if (page >= kPs2AddressablePages) return Note("card erase failed: page " + std::to_string(page) + " is out of reach");
  if (layout_.sizeClass >= 4) return Note("changing class 4 and 5 cards is not supported: their erase unit is not known");
  if (layout_.sizeClass == 2 || layout_.sizeClass == 3) {
    // These cards erase 32 pages at once: keep the partner half. Pages the erase left as
    // they were are not written again (flash takes no second write).
    // Only this function holds the partner's pages once they are erased, so a failed
    // write-back is tried again (erase, write all) before it gives up on them.
    const uint32_t partner = (page & 16) == 0 ? page + 16 : page - 16;
    std::vector<uint8_t> saved(kPs2BlockSize);
    if (!ReadPages(partner, saved)) return false;
    std::array<uint8_t, kPs2PageSize> now{};
    auto eraseKeepingPartner = [&]() {
      if (port_.Ps2Erase(static_cast<int32_t>(page)) <= 0) return Note("card erase failed at page " + std::to_string(page));
      for (uint32_t i = 0; i < kPs2PagesPerBlock; ++i) {
        const uint8_t* want = saved.data() + i * kPs2PageSize;
        if (!ReadPages(partner + i, now)) return false;
        if (std::memcmp(now.data(), want, kPs2PageSize) == 0) continue;
        if (!WritePages(partner + i, partner + i, want)) return false;
      }
      return true;
    };
    if (eraseKeepingPartner()) return true;
    const std::string failure = lastError_;
    for (int attempt = 0; attempt < 2; ++attempt)
      if (eraseKeepingPartner()) return true;
    return Note(failure + "; pages " + std::to_string(partner) + " to " + std::to_string(partner + 15) +
                " could not be written back");
  }
  if (port_.Ps2Erase(static_cast<int32_t>(page)) <= 0) return Note("card erase failed at page " + std::to_string(page));
  return true;
}

bool TPS2Lib::RewriteBlock(uint32_t blockPage, const std::function<void(std::span<uint8_t>)>& change) {
  std::vector<uint8_t> original(kPs2BlockSize);
  if (!ReadPages(blockPage, original)) return false;
  std::vector<uint8_t> block = original;
  change(block);
  if (block == original) return true;
  if (EraseBlock(blockPage) && WritePages(blockPage, blockPage + kPs2PagesPerBlock - 1, block.data())) return true;
  // Put the block back as it was, so the failed change costs nothing else.
  const std::string failure = lastError_;
  if (EraseBlock(blockPage) && WritePages(blockPage, blockPage + kPs2PagesPerBlock - 1, original.data()))
    return Note(failure + "; the block was restored");
  return Note(failure + "; pages " + std::to_string(blockPage) + " to " + std::to_string(blockPage + 15) +
              " could not be restored");
}

bool TPS2Lib::EnsureWritable() {
  if (layout_.sizeClass >= 4) return Note("changing class 4 and 5 cards is not supported: their erase unit is not known");
  return true;
}

bool TPS2Lib::LoadFat() {
  if (layout_.sizeClass == 0) {
    Note("the card size is not known");
    return Report();
  }
  std::vector<uint8_t> bytes(layout_.fatBytes);
  if (!ReadBytes(bytes, 18 * kPs2PageSize)) return Report();
  fatOnCard_ = bytes;
  fat_ = FatTable(std::move(bytes), layout_.allocEnd);
  return true;
}

bool TPS2Lib::WriteBackFat() {
  const std::vector<uint8_t>& now = fat_.Bytes();
  const uint32_t fatFirst = 18;
  const uint32_t fatLast = 18 + layout_.fatBytes / kPs2PageSize - 1;
  for (uint32_t block = 16; block <= fatLast; block += kPs2PagesPerBlock) {
    bool changed = false;
    for (uint32_t i = 0; i < kPs2PagesPerBlock; ++i) {
      const uint32_t p = block + i;
      if (p < fatFirst || p > fatLast) continue;
      const std::size_t off = static_cast<std::size_t>(p - fatFirst) * kPs2PageSize;
      changed = changed || std::memcmp(now.data() + off, fatOnCard_.data() + off, kPs2PageSize) != 0;
    }
    if (!changed) continue;
    const bool ok = RewriteBlock(
        block,
        [&](std::span<uint8_t> b) {
          for (uint32_t i = 0; i < kPs2PagesPerBlock; ++i) {
            const uint32_t p = block + i;
            if (p < fatFirst || p > fatLast) continue;
            std::memcpy(b.data() + i * kPs2PageSize, now.data() + static_cast<std::size_t>(p - fatFirst) * kPs2PageSize,
                        kPs2PageSize);
          }
        });
    if (!ok) return false;
    for (uint32_t p = std::max(block, fatFirst); p <= std::min(block + kPs2PagesPerBlock - 1, fatLast); ++p) {
      const std::size_t off = static_cast<std::size_t>(p - fatFirst) * kPs2PageSize;
      std::memcpy(fatOnCard_.data() + off, now.data() + off, kPs2PageSize);
    }
    host_.StepProgress();
  }
  return true;
}

uint32_t TPS2Lib::FollowChain(uint32_t cluster, uint32_t steps) const {
  uint32_t c = cluster;
  const uint32_t links = std::max<uint32_t>(steps, 1);
  for (uint32_t i = 0; i < links; ++i) {
    if (!fat_.InRange(c)) return kFatNextMask;
    const uint32_t next = fat_.Entry(c) & kFatNextMask;
    if (next == kFatNextMask) return kFatNextMask;
    c = next;
  }
  return c;
}

void TPS2Lib::FreeChain(uint32_t cluster) {
  if (auto chain = fat_.Chain(cluster, fat_.AllocEnd())) fat_.Free(chain.value());
}

Outcome<std::vector<uint8_t>> TPS2Lib::ReadDirectory(uint32_t cluster) {
  using R = Outcome<std::vector<uint8_t>>;
  auto chain = fat_.Chain(cluster, 1024);
  if (!chain) {
    NoteCard("directory " + chain.error());
    return R::Fail(lastError_);
  }
  std::vector<uint8_t> out(chain->size() * kPs2ClusterSize);
  for (std::size_t i = 0; i < chain->size(); ++i)
    if (!ReadPages(layout_.ClusterPage(chain.value()[i]), std::span(out).subspan(i * kPs2ClusterSize, kPs2ClusterSize)))
      return R::Fail(lastError_);
  return out;
}

Outcome<std::vector<uint8_t>> TPS2Lib::ReadFileData(uint32_t cluster, uint32_t length) {
  using R = Outcome<std::vector<uint8_t>>;
  const uint32_t need = static_cast<uint32_t>((uint64_t{length} + kPs2ClusterSize - 1) / kPs2ClusterSize);
  if (need == 0) return std::vector<uint8_t>();
  if (need > fat_.AllocEnd()) {
    NoteCard("file at cluster " + std::to_string(cluster) + " is longer than the card");
    return R::Fail(lastError_);
  }
  auto chain = fat_.Chain(cluster, fat_.AllocEnd());
  if (!chain) {
    NoteCard("file " + chain.error());
    return R::Fail(lastError_);
  }
  if (chain->size() < need) {
    NoteCard("file at cluster " + std::to_string(cluster) + " is shorter than its length");
    return R::Fail(lastError_);
  }
  std::vector<uint8_t> out(length);
  for (uint32_t i = 0; i < need; ++i) {
    const std::size_t off = std::size_t{i} * kPs2ClusterSize;
    if (!ReadPages(layout_.ClusterPage(chain.value()[i]), std::span(out).subspan(off, std::min<std::size_t>(kPs2ClusterSize, length - off))))
      return R::Fail(lastError_);
  }
  return out;
}

Outcome<TPS2Lib::RootDir> TPS2Lib::ReadRoot() {
  using R = Outcome<RootDir>;
  RootDir root;
  auto chain = fat_.Chain(0, 1024);
  if (!chain) {
    NoteCard("root directory " + chain.error());
    return R::Fail(lastError_);
  }
  root.clusters = chain.value();
  auto entries = ReadDirectory(0);
  if (!entries) return R::Fail(entries.error());
  root.entries = std::move(entries).value();
  root.count = root.EntryAt(0).Length();
  if (root.count < 2 || root.count > 2 * root.clusters.size()) {
    NoteCard("root directory holds " + std::to_string(root.count) + " entries in " +
             std::to_string(root.clusters.size()) + " clusters");
    return R::Fail(lastError_);
  }
  return root;
}

}  // namespace memdeck

namespace memdeck {

bool TPS2Lib::EditPages(const std::map<uint32_t, PageEdit>& edits) {
  auto it = edits.begin();
  while (it != edits.end()) {
    const uint32_t block = Ps2Layout::BlockOf(it->first);
    auto end = it;
    while (end != edits.end() && Ps2Layout::BlockOf(end->first) == block) ++end;
    const bool ok = RewriteBlock(block, [&](std::span<uint8_t> b) {
      for (auto e = it; e != end; ++e) e->second.apply(b.data() + (e->first - block) * kPs2PageSize);
    });
    if (!ok) return false;
    it = end;
  }
  return true;
}

}  // namespace memdeck
