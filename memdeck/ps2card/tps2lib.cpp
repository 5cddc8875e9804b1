// TPS2Lib: layout detection, the page cache, collected writes with their backup copy, block
// rewrites and the allocation table.
#include "memdeck/ps2card/tps2lib.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace memdeck {
namespace {

bool IsErasedPage(const Ps2Page& p) {
  return std::all_of(p.begin(), p.end(), [](uint8_t b) { return b == 0xFF; });
}

Ps2Page ErasedPage() {
  Ps2Page p;
  p.fill(0xFF);
  return p;
}

// A backup record as a console writes it: the block number with bit 31 set.
constexpr uint32_t kRecordMark = 0x80000000u;
// A record of a whole 32-page unit copied into a free unit (our own; see FlushUnit).
constexpr char kWholeUnitMagic[4] = {'M', 'D', 'W', 'U'};
// A record of a 32-page unit copied page by page into erased pages: the backup unit's own
// (all but the record pages) and, when those are too few, erased pages of free clusters. The
// record lists where each page's copy lies (kNoCopy: the page is erased in the new content).
constexpr char kSpreadUnitMagic[4] = {'M', 'D', 'W', 'S'};
constexpr uint32_t kNoCopy = 0xFFFFFFFFu;
// A page whose copy is packed into the record itself (when the erased pages run short by a
// few: table and directory pages pack small). After the list: the packed length, then the
// zlib stream of those pages in unit order, each as the differences of its 32-bit words.
constexpr uint32_t kInRecord = 0xFFFFFFFEu;

std::size_t PackedAt(uint32_t n) { return 12 + 4 * std::size_t{n}; }
std::size_t PackedRoom(uint32_t n) { return kPs2PageSize - PackedAt(n) - 4; }

// Consecutive table entries differ by 1 (a chain) or 0 (free): their differences pack tightly.
std::vector<uint8_t> Pack(const std::vector<const Ps2Page*>& pages) {
  std::vector<uint8_t> words(pages.size() * kPs2PageSize);
  for (std::size_t k = 0; k < pages.size(); ++k) {
    uint32_t previous = 0;
    for (std::size_t w = 0; w < kPs2PageSize / 4; ++w) {
      const uint32_t v = ReadLe32(*pages[k], 4 * w);
      WriteLe32(std::span(words).subspan(k * kPs2PageSize, kPs2PageSize), 4 * w, v - previous);
      previous = v;
    }
  }
  uLongf length = compressBound(static_cast<uLong>(words.size()));
  std::vector<uint8_t> out(length);
  if (compress2(out.data(), &length, words.data(), static_cast<uLong>(words.size()), 9) != Z_OK) return {};
  out.resize(length);
  return out;
}

// The pages Pack packed, or nothing when the stream is not exactly that many pages.
std::optional<std::vector<Ps2Page>> Unpack(std::span<const uint8_t> packed, std::size_t count) {
  std::vector<uint8_t> words(count * kPs2PageSize);
  uLongf length = static_cast<uLongf>(words.size());
  if (uncompress(words.data(), &length, packed.data(), static_cast<uLong>(packed.size())) != Z_OK || length != words.size())
    return std::nullopt;
  std::vector<Ps2Page> pages(count);
  for (std::size_t k = 0; k < count; ++k) {
    uint32_t previous = 0;
    for (std::size_t w = 0; w < kPs2PageSize / 4; ++w) {
      previous += ReadLe32(std::span<const uint8_t>(words).subspan(k * kPs2PageSize, kPs2PageSize), 4 * w);
      WriteLe32(pages[k], 4 * w, previous);
    }
  }
  return pages;
}
// Record pages in backup block 2: the record, a page a console reads as its own completion
// mark (left erased), our completion mark.
constexpr uint32_t kRecordPages = 3;

}  // namespace

TPS2Lib::TPS2Lib(CardPort& port, CardHost& host) : port_(port), host_(host), reach_(port.Ps2PageReach()) {}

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

void TPS2Lib::ClearCache() {
  cache_.clear();
  pending_.clear();
  justDetected_ = false;
}

void TPS2Lib::SetLayout(const Ps2Layout& layout, std::optional<Ps2Superblock> sb) {
  ClearCache();
  layout_ = layout;
  superblock_ = sb;
  layout_.ApplySuperblock(sb, reach_);
}

bool TPS2Lib::DetectCardSize() {
  ClearCache();
  reach_ = port_.Ps2PageReach();
  finishedRewrite_.reset();
  backupUnreadable_ = false;
  leftForNextOpen_ = false;
  const Ps2Page* first = CardPage(0);
  if (!first) return Report();
  auto sb = Ps2Superblock::Parse(*first);
  if (!sb) {
    // On 16 and 32 MB cards the superblock shares its erase unit with the table: a rewrite
    // of it cut short leaves no superblock to name the backup blocks. Look where a console
    // puts them.
    for (int cls = 2; cls <= 3 && !sb; ++cls) {
      const uint32_t cardPages = 16384u << (cls - 1);
      const Ps2Page* record = CardPage(cardPages - 2 * kPs2PagesPerBlock);
      if (!record || (std::memcmp(record->data() + 4, kWholeUnitMagic, 4) != 0 &&
                      std::memcmp(record->data() + 4, kSpreadUnitMagic, 4) != 0))
        continue;
      Ps2Superblock standard;
      standard.clustersPerCard = cardPages / 2;
      standard.backupBlock1 = cardPages / kPs2PagesPerBlock - 1;
      standard.backupBlock2 = cardPages / kPs2PagesPerBlock - 2;
      if (!RecoverInterruptedRewrite(standard)) return Report();
      first = CardPage(0);
      if (!first) return Report();
      sb = Ps2Superblock::Parse(*first);
    }
  } else if (!RecoverInterruptedRewrite(*sb)) {
    return Report();
  }
  auto rootAt = [&](uint32_t p) -> std::optional<bool> {
    const Ps2Page* page = CardPage(p);
    if (!page) return std::nullopt;
    return (*page)[0] == 0x27 && (*page)[1] == 0x84;
  };
  // A console's superblock names the size; the root directory must then be where it says.
  if (sb && sb->pageLength == kPs2PageSize && sb->pagesPerCluster == 2) {
    for (int cls = 1; cls <= 5; ++cls) {
      const Ps2Layout l = Ps2Layout::ForClass(cls);
      if (sb->clustersPerCard != (8192u << (cls - 1)) || sb->allocOffset != l.firstAllocPage / 2) continue;
      const auto found = rootAt(l.firstAllocPage);
      if (!found) return Report();
      if (*found) {
        layout_ = l;
        superblock_ = sb;
        layout_.ApplySuperblock(sb, reach_);
        justDetected_ = true;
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
    layout_ = Ps2Layout::ForClass(cls);
    superblock_ = sb;
    layout_.ApplySuperblock(sb, reach_);
    justDetected_ = true;
    return true;
  }
  NoteCard("no root directory found: the card is not formatted");
  return Report();
}

// --- The page cache ---------------------------------------------------------------------

const Ps2Page* TPS2Lib::CardPage(uint32_t page) {
  if (auto it = cache_.find(page); it != cache_.end()) return &it->second;
  if (page >= reach_) {
    Note("card read failed: page " + std::to_string(page) + " is out of reach");
    return nullptr;
  }
  Ps2Page work{};
  if (port_.Ps2Read(static_cast<int32_t>(page), work.data(), kPs2PageSize) != static_cast<int32_t>(kPs2PageSize)) {
    Note("card read failed at page " + std::to_string(page));
    return nullptr;
  }
  return &cache_.emplace(page, work).first->second;
}

bool TPS2Lib::RawWrite(uint32_t page, const Ps2Page& content) {
  if (page >= reach_) return Note("card write failed: page " + std::to_string(page) + " is out of reach");
  Ps2Page work = content;
  // What the page holds after a failed write is not known: read it again when needed.
  cache_.erase(page);
  if (port_.Ps2Write(static_cast<int32_t>(page), work.data(), kPs2PageSize) != static_cast<int32_t>(kPs2PageSize))
    return Note("card write failed at page " + std::to_string(page));
  cache_[page] = content;
  return true;
}

bool TPS2Lib::RawErase(uint32_t page, uint32_t unitPages) {
  if (page >= reach_) return Note("card erase failed: page " + std::to_string(page) + " is out of reach");
  const uint32_t first = page / unitPages * unitPages;
  for (uint32_t q = first; q < first + unitPages; ++q) cache_.erase(q);
  if (port_.Ps2Erase(static_cast<int32_t>(page)) <= 0) return Note("card erase failed at page " + std::to_string(page));
  for (uint32_t q = first; q < first + unitPages; ++q) cache_[q] = ErasedPage();
  return true;
}

bool TPS2Lib::WriteImage(uint32_t first, const std::vector<Ps2Page>& image) {
  for (uint32_t i = 0; i < image.size(); ++i)
    if (!IsErasedPage(image[i]) && !RawWrite(first + i, image[i])) return false;
  return true;
}

bool TPS2Lib::RewriteUnit(uint32_t unit, const std::vector<Ps2Page>& image) {
  return RawErase(unit, static_cast<uint32_t>(image.size())) && WriteImage(unit, image);
}

bool TPS2Lib::KnownErased(uint32_t page) const {
  const auto it = cache_.find(page);
  return it != cache_.end() && IsErasedPage(it->second);
}

bool TPS2Lib::ReadPages(uint32_t firstPage, std::span<uint8_t> buffer) {
  for (std::size_t done = 0; done < buffer.size(); done += kPs2PageSize) {
    const uint32_t page = firstPage + static_cast<uint32_t>(done / kPs2PageSize);
    const std::size_t n = std::min<std::size_t>(kPs2PageSize, buffer.size() - done);
    if (auto it = pending_.find(page); it != pending_.end()) {
      std::memcpy(buffer.data() + done, it->second.content.data(), n);
      continue;
    }
    const Ps2Page* p = CardPage(page);
    if (!p) return false;
    std::memcpy(buffer.data() + done, p->data(), n);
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
  Ps2Page work{};
  for (uint32_t q = firstPage; q <= lastPage; ++q) {
    std::memcpy(work.data(), source + static_cast<std::size_t>(q - firstPage) * kPs2PageSize, kPs2PageSize);
    if (!RawWrite(q, work)) return false;
  }
  return true;
}

bool TPS2Lib::EraseBlock(uint32_t page) {
  if (page >= reach_) return Note("card erase failed: page " + std::to_string(page) + " is out of reach");
  if (!EraseUnitKnown()) return false;
  if (layout_.sizeClass == 2 || layout_.sizeClass == 3) {
    // These cards erase 32 pages at once: keep the partner half. Pages the erase left as
    // they were are not written again (flash takes no second write).
    // Only this function holds the partner's pages once they are erased, so a failed
    // write-back is tried again (erase, write all) before it gives up on them.
    const uint32_t partner = (page & 16) == 0 ? page + 16 : page - 16;
    std::vector<uint8_t> saved(kPs2BlockSize);
    if (!ReadPages(partner, saved)) return false;
    auto eraseKeepingPartner = [&]() {
      const uint32_t unit = page / 32 * 32;
      for (uint32_t q = unit; q < unit + 32; ++q) cache_.erase(q);
      if (port_.Ps2Erase(static_cast<int32_t>(page)) <= 0) return Note("card erase failed at page " + std::to_string(page));
      for (uint32_t q = page; q < page + kPs2PagesPerBlock; ++q) cache_[q] = ErasedPage();
      for (uint32_t i = 0; i < kPs2PagesPerBlock; ++i) {
        Ps2Page want;
        std::memcpy(want.data(), saved.data() + i * kPs2PageSize, kPs2PageSize);
        const Ps2Page* now = CardPage(partner + i);
        if (!now) return false;
        if (*now == want) continue;
        if (!RawWrite(partner + i, want)) return false;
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
  return RawErase(page, kPs2PagesPerBlock);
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

bool TPS2Lib::EditPages(const std::map<uint32_t, PageEdit>& edits) {
  for (const auto& [page, edit] : edits) {
    Ps2Page content{};
    if (!edit.whole) {
      const Ps2Page* now = CardPage(page);
      if (!now) return false;
      content = *now;
    }
    edit.apply(content.data());
    Stage(page, content, kData);
  }
  return Flush();
}

bool TPS2Lib::EraseUnitKnown() {
  if (layout_.sizeClass < 4) return true;
  // Cards of 64 MB and more: their superblock names the erase block (pages per block), as
  // the console's driver takes it from the card when it formats it and mymcplus reads it
  // back. 16 pages is what the virtual card and every known card erase; a card whose erased
  // bytes read 0 (card flag 0x10, CF_ERASE_ZEROES in the console's driver) is another flash.
  if (!superblock_) return Note("changing a class " + std::to_string(layout_.sizeClass) +
                                " card needs its superblock, which names its erase unit");
  if (superblock_->pagesPerBlock != kPs2PagesPerBlock)
    return Note("changing a card whose erase block is " + std::to_string(superblock_->pagesPerBlock) +
                " pages is not supported");
  if ((superblock_->cardFlags & kPs2CardEraseZeroes) != 0)
    return Note("changing a card whose erased pages read 0x00 is not supported");
  return true;
}

bool TPS2Lib::EnsureWritable() {
  if (!EraseUnitKnown()) return false;
  if (backupUnreadable_) return NoteCard("the backup blocks cannot be read: the card is not changed");
  return true;
}

// --- Collected writes -------------------------------------------------------------------

void TPS2Lib::Stage(uint32_t page, const Ps2Page& content, Phase phase) {
  auto it = pending_.find(page);
  if (it == pending_.end()) {
    pending_.emplace(page, Staged{content, phase});
    return;
  }
  it->second.content = content;
  it->second.phase = std::max(it->second.phase, phase);
}

bool TPS2Lib::Flush() {
  if (leftForNextOpen_ && !pending_.empty()) {
    // Another copy would take the backup blocks from the rewrite still to be finished.
    pending_.clear();
    return NoteCard("a block rewrite waits to be finished from its backup copy: open the card again first");
  }
  const uint32_t n = EraseUnitPages();
  std::map<uint32_t, Phase> units;
  for (const auto& [page, staged] : pending_) {
    const uint32_t unit = page / n * n;
    auto [it, added] = units.emplace(unit, staged.phase);
    if (!added) it->second = std::max(it->second, staged.phase);
  }
  std::vector<std::pair<Phase, uint32_t>> order;
  for (const auto& [unit, phase] : units) order.emplace_back(phase, unit);
  std::sort(order.begin(), order.end());
  for (const auto& [phase, unit] : order) {
    if (!FlushUnit(unit, n)) {
      pending_.clear();
      return false;
    }
    host_.ProcessEvents();
  }
  pending_.clear();
  return true;
}

Outcome<bool> TPS2Lib::LiveOnCard(uint32_t page) {
  if (page < layout_.firstAllocPage) return true;
  const uint32_t c = (page - layout_.firstAllocPage) / 2;
  if (c >= layout_.allocEnd) return true;
  const auto where = TablePageLocation(c / kFatEntriesPerPage);
  if (!where) return Outcome<bool>::Fail(where.error());
  const Ps2Page* table = CardPage(where.value());
  if (!table) return Outcome<bool>::Fail(lastError_);
  return (ReadLe32(*table, 4 * (c % kFatEntriesPerPage)) & kFatInUse) != 0;
}

bool TPS2Lib::LiveInTable(uint32_t page) const {
  if (page < layout_.firstAllocPage) return true;
  const uint32_t c = (page - layout_.firstAllocPage) / 2;
  if (c >= layout_.allocEnd) return true;
  return (fat_.Entry(c) & kFatInUse) != 0;
}

bool TPS2Lib::FlushUnit(uint32_t unit, uint32_t n) {
  // Pages whose content changes.
  std::vector<uint32_t> changed;
  for (uint32_t q = unit; q < unit + n; ++q) {
    const auto it = pending_.find(q);
    if (it == pending_.end()) continue;
    const auto cached = cache_.find(q);
    if (cached != cache_.end() && cached->second == it->second.content) continue;
    changed.push_back(q);
  }
  if (changed.empty()) return true;
  // Where every changed page lies in a free cluster and fewer of them are unread than pages
  // an erase would have to read to keep, they are read to find them erased (until one is
  // found written): then the unit takes them without an erase, a copy or a write-back.
  {
    uint32_t toKeep = 0, toCheck = 0;
    bool allFree = true;
    for (uint32_t q = unit; q < unit + n && allFree; ++q) {
      const bool isChanged = std::binary_search(changed.begin(), changed.end(), q);
      if (!isChanged && cache_.count(q)) continue;
      auto live = LiveOnCard(q);
      if (!live) return Note(live.error());
      if (isChanged) {
        allFree = !live.value();
        toCheck += cache_.count(q) ? 0 : 1;
      } else {
        toKeep += live.value() ? 1 : 0;
      }
    }
    if (allFree && toCheck <= toKeep) {
      for (uint32_t q : changed) {
        const Ps2Page* now = CardPage(q);
        if (!now) return false;
        if (!IsErasedPage(*now)) break;
      }
    }
  }
  // Erased pages take their content without an erase.
  if (std::all_of(changed.begin(), changed.end(), [&](uint32_t q) { return KnownErased(q); })) {
    for (uint32_t q : changed)
      if (!RawWrite(q, pending_.at(q).content)) return false;
    return true;
  }

  // The unit's new content: the collected pages, and every other page the card relies on
  // now or will after the change, as it is. Pages of free clusters are left erased.
  std::vector<Ps2Page> image(n, ErasedPage());
  std::vector<bool> reliedOn(n, false);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t q = unit + i;
    auto live = LiveOnCard(q);
    if (!live) return Note(live.error());
    // An erased page loses nothing to an erase.
    reliedOn[i] = live.value() && !KnownErased(q);
    if (auto it = pending_.find(q); it != pending_.end()) {
      image[i] = it->second.content;
    } else if (live.value() || LiveInTable(q)) {
      const Ps2Page* now = CardPage(q);
      if (!now) return false;
      image[i] = *now;
    }
  }
  if (fat_.LoadFailed()) return NoteCard("the allocation table could not be read");

  // A copy in the backup blocks where the card relies on something in the unit. On 32-page
  // units the 16-page backup block holds one half: the half the card relies on; when it
  // relies on both, the whole unit is copied into a free unit of the card instead.
  std::optional<uint32_t> copyFirst;  // first page of the 16 copied
  std::optional<uint32_t> scratch;    // first page of the free unit holding a whole copy
  SpreadCopy spread;                  // where each page's copy lies (see kSpreadUnitMagic)
  bool canCopy = superblock_ && superblock_->BackupBlocksUsable(layout_.cardPages);
  // On 32-page units both backup blocks must share one unit: erasing one clears the other.
  if (canCopy && n > kPs2PagesPerBlock)
    canCopy = superblock_->backupBlock1 * kPs2PagesPerBlock / n == superblock_->backupBlock2 * kPs2PagesPerBlock / n;
  const uint32_t bb1 = canCopy ? superblock_->backupBlock1 * kPs2PagesPerBlock : 0;
  const uint32_t bb2 = canCopy ? superblock_->backupBlock2 * kPs2PagesPerBlock : 0;
  const bool anyRelied = std::find(reliedOn.begin(), reliedOn.end(), true) != reliedOn.end();
  std::vector<bool> inCopy(n, false);
  const bool isBackupUnit = canCopy && (unit / n == bb1 / n || unit / n == bb2 / n);
  if (canCopy && anyRelied && !isBackupUnit) {
    // The copy holds what the card relies on and, where the unit carries table or directory
    // pages, everything written with them (a new directory entry in one half may name data
    // in the other), so the next open can finish the rewrite whole. New data alone is named
    // by nothing yet: an interrupted rewrite may lose it.
    Phase unitPhase = kData;
    for (uint32_t q = unit; q < unit + n; ++q)
      if (auto it = pending_.find(q); it != pending_.end()) unitPhase = std::max(unitPhase, it->second.phase);
    for (uint32_t i = 0; i < n; ++i) inCopy[i] = !IsErasedPage(image[i]) && (reliedOn[i] || unitPhase > kData);
    bool half[2] = {false, false};
    for (uint32_t i = 0; i < n; ++i) half[i / kPs2PagesPerBlock] = half[i / kPs2PagesPerBlock] || inCopy[i];
    if (n == kPs2PagesPerBlock) {
      copyFirst = unit;
    } else if (half[0] != half[1]) {
      copyFirst = unit + (half[0] ? 0 : kPs2PagesPerBlock);
    } else if (half[0] && half[1]) {
      // Pages that fit beside the record stay in the backup unit: a free unit's copy costs
      // an erase and a write of every page on top.
      // A few more go packed into the record.
      const std::string before = lastError_;
      if (auto nearby = PlaceSpreadCopy(unit, n, image, inCopy, bb2, false)) {
        spread = std::move(nearby.value());
      } else {
        lastError_ = before;
        auto found = FindScratchUnit(unit, n, bb1, bb2);
        if (!found) return Note(found.error());
        scratch = found.value();
        if (!scratch) {
          // No free unit (a nearly full card): page by page into erased pages too. A card
          // without enough of them is not changed here rather than erased without a copy.
          auto placed = PlaceSpreadCopy(unit, n, image, inCopy, bb2, true);
          if (!placed) return Note(placed.error());
          spread = std::move(placed.value());
        }
      }
    }
  }
  if (copyFirst && (Ps2Layout::BlockOf(*copyFirst) == bb1 || Ps2Layout::BlockOf(*copyFirst) == bb2)) copyFirst.reset();
  // The record pages must be erased: the open read the first one only. The second is written
  // after it, so it is erased whenever the first one is, unless something else wrote there.
  auto recordPagesErased = [&](std::initializer_list<uint32_t> pages) -> std::optional<bool> {
    for (uint32_t q : pages) {
      if (KnownErased(q)) continue;
      const Ps2Page* now = CardPage(q);
      if (!now) return std::nullopt;
      if (!IsErasedPage(*now)) return false;
    }
    return true;
  };
  if (copyFirst) {
    const bool bb1Erased = [&] {
      for (uint32_t i = 0; i < kPs2PagesPerBlock; ++i)
        if (!KnownErased(bb1 + i)) return false;
      return true;
    }();
    if (!bb1Erased && !RawErase(bb1, n)) return false;
    const auto erased = recordPagesErased({bb2, bb2 + 1});
    if (!erased) return false;
    if (!*erased && !RawErase(bb2, n)) return false;
    Ps2Page record = ErasedPage();
    WriteLe32(record, 0, (*copyFirst / kPs2PagesPerBlock) | kRecordMark);
    if (!RawWrite(bb2, record)) return false;
    for (uint32_t i = 0; i < kPs2PagesPerBlock; ++i) {
      const Ps2Page& p = image[*copyFirst - unit + i];
      if (!IsErasedPage(p) && !RawWrite(bb1 + i, p)) return false;
    }
    // The second record marks the copy complete: from here the rewrite gets finished.
    if (!RawWrite(bb2 + 1, record)) return false;
  }
  if (scratch) {
    const auto erased = recordPagesErased({bb2, bb2 + 1, bb2 + 2});
    if (!erased) return false;
    if (!*erased && !RawErase(bb2, n)) return false;
    bool scratchErased = true;
    for (uint32_t i = 0; i < n; ++i) scratchErased = scratchErased && KnownErased(*scratch + i);
    if (!scratchErased && !RawErase(*scratch, n)) return false;
    // The record names the unit and where its copy is. Its second page stays erased, so a
    // console takes it for an unfinished copy of its own and leaves the card as it is.
    Ps2Page record = ErasedPage();
    WriteLe32(record, 0, (unit / kPs2PagesPerBlock) | kRecordMark);
    std::memcpy(record.data() + 4, kWholeUnitMagic, 4);
    WriteLe32(record, 8, *scratch);
    if (!RawWrite(bb2, record)) return false;
    if (!WriteImage(*scratch, image)) return false;
    if (!RawWrite(bb2 + 2, record)) return false;  // the copy is complete
    copyFirst = unit;                               // from here on as any copy
  }
  if (!spread.where.empty()) {
    // The slots in the backup unit are erased with it; the others were found erased.
    bool backupErased = true;
    for (uint32_t q = bb2 / n * n; q < bb2 / n * n + n; ++q) backupErased = backupErased && KnownErased(q);
    if (!backupErased && !RawErase(bb2, n)) return false;
    Ps2Page record = ErasedPage();
    WriteLe32(record, 0, (unit / kPs2PagesPerBlock) | kRecordMark);
    std::memcpy(record.data() + 4, kSpreadUnitMagic, 4);
    WriteLe32(record, 8, n);
    for (uint32_t i = 0; i < n; ++i) WriteLe32(record, 12 + 4 * i, spread.where[i]);
    WriteLe32(record, PackedAt(n), static_cast<uint32_t>(spread.packed.size()));
    std::copy(spread.packed.begin(), spread.packed.end(), record.begin() + static_cast<std::ptrdiff_t>(PackedAt(n) + 4));
    if (!RawWrite(bb2, record)) return false;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t to = spread.where[i];
      if (to != kNoCopy && to != kInRecord && !IsErasedPage(image[i]) && !RawWrite(to, image[i])) return false;
    }
    if (!RawWrite(bb2 + 2, record)) return false;  // the copy is complete
    copyFirst = unit;
  }

  auto rewrite = [&]() { return RewriteUnit(unit, image); };
  if (!rewrite()) {
    const std::string failure = lastError_;
    const bool relied = std::find(reliedOn.begin(), reliedOn.end(), true) != reliedOn.end();
    if (!relied) return false;  // nothing the card relied on was in the unit
    // Once more straight away (twice where there is no copy: only memory holds the pages
    // now); failing that, the next open finishes it from the copy.
    if (rewrite() || (!copyFirst && rewrite())) {
      lastError_.clear();
    } else if (copyFirst) {
      leftForNextOpen_ = true;
      return Note(failure + "; pages " + std::to_string(unit) + " to " + std::to_string(unit + n - 1) +
                  " are completed from the backup block when the card is next opened");
    } else {
      return Note(failure + "; pages " + std::to_string(unit) + " to " + std::to_string(unit + n - 1) +
                  " could not be written back");
    }
  }
  if (copyFirst && !RawErase(bb2, n)) {
    // The unit is whole; the record only makes the next open write it once more.
    return false;
  }
  return true;
}

Outcome<TPS2Lib::SpreadCopy> TPS2Lib::PlaceSpreadCopy(uint32_t unit, uint32_t n, const std::vector<Ps2Page>& image,
                                                      const std::vector<bool>& inCopy, uint32_t bb2, bool searchFree) {
  using R = Outcome<SpreadCopy>;
  std::vector<uint32_t> slots;
  const uint32_t backupUnit = bb2 / n * n;
  for (uint32_t q = backupUnit; q < backupUnit + n; ++q)
    if (q < bb2 || q >= bb2 + kRecordPages) slots.push_back(q);
  uint32_t need = 0;
  for (bool copied : inCopy) need += copied ? 1 : 0;
  // Erased pages of free clusters, from the card's end (where new saves arrive last). Freed
  // clusters keep their data until rewritten: the search reads a few units' worth at most.
  const uint32_t lastPage = std::min(layout_.firstAllocPage + 2 * layout_.allocEnd, reach_);
  uint32_t looked = 0;
  for (uint32_t q = lastPage; searchFree && q-- > layout_.firstAllocPage && slots.size() < need && looked < 4 * n;) {
    if (q / n == unit / n || q / n == backupUnit / n || pending_.count(q) || LiveInTable(q)) continue;
    auto live = LiveOnCard(q);
    if (!live) return R::Fail(live.error());
    if (live.value()) continue;
    looked += KnownErased(q) || cache_.count(q) ? 0 : 1;
    const Ps2Page* now = CardPage(q);
    if (!now) return R::Fail(lastError_);
    if (IsErasedPage(*now)) slots.push_back(q);
  }
  SpreadCopy copy;
  copy.where.assign(n, kNoCopy);
  if (slots.size() < need) {
    // The pages that pack smallest go into the record.
    std::vector<std::pair<std::size_t, uint32_t>> sizes;
    for (uint32_t i = 0; i < n; ++i)
      if (inCopy[i]) sizes.emplace_back(Pack({&image[i]}).size(), i);
    std::sort(sizes.begin(), sizes.end());
    std::vector<uint32_t> packedPages;
    for (std::size_t k = 0; k < need - slots.size(); ++k) packedPages.push_back(sizes[k].second);
    std::sort(packedPages.begin(), packedPages.end());
    std::vector<const Ps2Page*> pages;
    for (uint32_t i : packedPages) {
      pages.push_back(&image[i]);
      copy.where[i] = kInRecord;
    }
    copy.packed = Pack(pages);
    if (copy.packed.empty() || copy.packed.size() > PackedRoom(n)) {
      NoteCard("the card is too full to keep a copy of pages " + std::to_string(unit) + " to " +
               std::to_string(unit + n - 1) + " while they are rewritten; they were not changed");
      return R::Fail(lastError_);
    }
  }
  std::size_t next = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (inCopy[i] && copy.where[i] != kInRecord) copy.where[i] = slots[next++];
  return copy;
}

Outcome<std::optional<uint32_t>> TPS2Lib::FindScratchUnit(uint32_t unit, uint32_t n, uint32_t bb1, uint32_t bb2) {
  using R = Outcome<std::optional<uint32_t>>;
  const uint32_t lastPage = std::min(layout_.firstAllocPage + 2 * layout_.allocEnd, reach_);
  const uint32_t firstUnit = (layout_.firstAllocPage + n - 1) / n * n;
  for (uint32_t u = lastPage / n * n; u >= firstUnit + n; u -= n) {
    const uint32_t cand = u - n;
    if (cand == unit || cand / n == bb1 / n || cand / n == bb2 / n) continue;
    bool free = true;
    for (uint32_t q = cand; q < cand + n && free; ++q) {
      if (pending_.count(q) || LiveInTable(q)) {
        free = false;
        continue;
      }
      auto live = LiveOnCard(q);
      if (!live) return R::Fail(live.error());
      free = !live.value();
    }
    if (free) return std::optional<uint32_t>(cand);
  }
  return std::optional<uint32_t>();
}

bool TPS2Lib::RecoverInterruptedRewrite(const Ps2Superblock& sb) {
  int cls = 0;
  for (int c = 1; c <= 5; ++c)
    if (sb.clustersPerCard == (8192u << (c - 1))) cls = c;
  if (cls == 0) return true;  // unknown: nothing to finish here
  // Larger cards erase the superblock's block (see EraseUnitKnown); we change no other kind.
  if (cls >= 4 && (sb.pagesPerBlock != kPs2PagesPerBlock || (sb.cardFlags & kPs2CardEraseZeroes) != 0)) return true;
  const uint32_t blocks = (16384u << (cls - 1)) / kPs2PagesPerBlock;
  if (!sb.BackupBlocksUsable(blocks * kPs2PagesPerBlock)) return true;
  const uint32_t n = cls == 2 || cls == 3 ? 32 : kPs2PagesPerBlock;
  // On 32-page units an erase of backup block 2 must not reach anything but backup block 1.
  if (n > kPs2PagesPerBlock && sb.backupBlock1 / 2 != sb.backupBlock2 / 2) return true;
  const uint32_t bb1 = sb.backupBlock1 * kPs2PagesPerBlock;
  const uint32_t bb2 = sb.backupBlock2 * kPs2PagesPerBlock;
  const Ps2Page* first = CardPage(bb2);
  if (!first) {
    // A card (image) ending before its backup blocks can still be read and checked; it is
    // not changed (EnsureWritable).
    backupUnreadable_ = true;
    return true;
  }
  const uint32_t v0 = ReadLe32(*first, 0);
  if (v0 == 0xFFFFFFFFu) return true;
  const Ps2Page* second = CardPage(bb2 + 1);
  if (!second) return false;
  const uint32_t v1 = ReadLe32(*second, 0);
  const uint32_t target = v0 & ~kRecordMark;
  if (std::memcmp(first->data() + 4, kSpreadUnitMagic, 4) == 0) {
    // A unit copied page by page: finished when the completion page repeats the record and
    // every copy lies on the card outside the unit.
    const Ps2Page record = *first;
    const Ps2Page* done = CardPage(bb2 + kRecordPages - 1);
    if (!done) return false;
    const uint32_t unit = target * kPs2PagesPerBlock / n * n;
    const uint32_t cardPages = blocks * kPs2PagesPerBlock;
    bool sound = *done == record && ReadLe32(record, 8) == n && unit + n <= cardPages && unit / n != bb2 / n;
    std::vector<uint32_t> where(n);
    std::size_t inRecord = 0;
    for (uint32_t i = 0; i < n && sound; ++i) {
      where[i] = ReadLe32(record, 12 + 4 * i);
      inRecord += where[i] == kInRecord ? 1 : 0;
      sound = where[i] == kNoCopy || where[i] == kInRecord ||
              (where[i] < cardPages && where[i] / n != unit / n &&
               (where[i] / n != bb2 / n || where[i] < bb2 || where[i] >= bb2 + kRecordPages));
    }
    std::optional<std::vector<Ps2Page>> packed = std::vector<Ps2Page>();
    if (sound && inRecord > 0) {
      const uint32_t length = ReadLe32(record, PackedAt(n));
      packed = length <= PackedRoom(n) ? Unpack(std::span(record).subspan(PackedAt(n) + 4, length), inRecord) : std::nullopt;
      sound = packed.has_value();
    }
    if (sound) {
      std::vector<Ps2Page> image(n, ErasedPage());
      std::size_t nextPacked = 0;
      for (uint32_t i = 0; i < n; ++i) {
        if (where[i] == kNoCopy) continue;
        if (where[i] == kInRecord) {
          image[i] = (*packed)[nextPacked++];
          continue;
        }
        const Ps2Page* p = CardPage(where[i]);
        if (!p) return false;
        image[i] = *p;
      }
      if (!RewriteUnit(unit, image)) return false;
      finishedRewrite_ = target;
    }
    return RawErase(bb2, n);
  }
  if (std::memcmp(first->data() + 4, kWholeUnitMagic, 4) == 0) {
    // A whole unit copied into a free unit: finished when the completion page matches.
    const Ps2Page record = *first;
    const Ps2Page* done = CardPage(bb2 + 2);
    if (!done) return false;
    const uint32_t scratch = ReadLe32(record, 8);
    const uint32_t unit = target * kPs2PagesPerBlock / n * n;
    const uint32_t cardPages = blocks * kPs2PagesPerBlock;
    if (std::memcmp(done->data(), record.data(), 12) == 0 && scratch % n == 0 && scratch + n <= cardPages &&
        scratch != unit && unit + n <= cardPages && scratch / n != bb2 / n && unit / n != bb2 / n) {
      std::vector<Ps2Page> image(n);
      for (uint32_t i = 0; i < n; ++i) {
        const Ps2Page* p = CardPage(scratch + i);
        if (!p) return false;
        image[i] = *p;
      }
      if (!RewriteUnit(unit, image)) return false;
      finishedRewrite_ = target;
    }
    return RawErase(bb2, n);
  }
  if (v1 == v0 && (v0 & kRecordMark) != 0 && target < blocks && target != sb.backupBlock1 && target != sb.backupBlock2 &&
      target != 0) {
    // The copy is complete: write it into its block (on 32-page units the other half as it is).
    const uint32_t page = target * kPs2PagesPerBlock;
    const uint32_t unit = page / n * n;
    std::vector<Ps2Page> image(n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t q = unit + i;
      const Ps2Page* p = q >= page && q < page + kPs2PagesPerBlock ? CardPage(bb1 + (q - page)) : CardPage(q);
      if (!p) return false;
      image[i] = *p;
    }
    if (!RewriteUnit(unit, image)) return false;
    finishedRewrite_ = target;
  }
  // The record goes (an incomplete copy leaves the block as it was).
  return RawErase(bb2, n);
}

// --- The allocation table ---------------------------------------------------------------

Outcome<uint32_t> TPS2Lib::TablePageLocation(uint32_t tablePage) {
  using R = Outcome<uint32_t>;
  const uint32_t reservedClusters = layout_.firstAllocPage / 2;
  if (!superblock_ || superblock_->indirectClusters[0] == 0) return 18 + tablePage;  // the standard layout
  const uint32_t tableCluster = tablePage / 2;
  const uint32_t indirectIndex = tableCluster / 256;
  if (indirectIndex >= superblock_->indirectClusters.size()) return R::Fail("allocation table page " + std::to_string(tablePage) + " is out of range");
  const uint32_t ic = superblock_->indirectClusters[indirectIndex];
  if (ic == 0 || ic >= reservedClusters) {
    NoteCard("indirect table cluster " + std::to_string(ic) + " lies outside the table area");
    return R::Fail(lastError_);
  }
  const Ps2Page* indirect = CardPage(2 * ic + (tableCluster % 256) / 128);
  if (!indirect) return R::Fail(lastError_);
  const uint32_t tc = ReadLe32(*indirect, 4 * (tableCluster % 128));
  if (tc == 0 || tc >= reservedClusters) {
    NoteCard("indirect table names cluster " + std::to_string(tc) + " for table cluster " + std::to_string(tableCluster) +
             ", outside the table area");
    return R::Fail(lastError_);
  }
  return 2 * tc + tablePage % 2;
}

bool TPS2Lib::LoadTablePage(uint32_t tablePage, std::span<uint8_t> out) {
  const auto where = TablePageLocation(tablePage);
  if (!where) return false;
  const Ps2Page* p = CardPage(where.value());
  if (!p) return false;
  std::memcpy(out.data(), p->data(), std::min<std::size_t>(out.size(), kPs2PageSize));
  return true;
}

bool TPS2Lib::LoadFat() {
  if (layout_.sizeClass == 0) {
    Note("the card size is not known");
    return Report();
  }
  if (!justDetected_) ClearCache();
  justDetected_ = false;
  fat_ = FatTable(layout_.fatBytes, layout_.allocEnd,
                  [this](uint32_t tablePage, std::span<uint8_t> out) { return LoadTablePage(tablePage, out); });
  // The root's first link: every operation needs it, and an unreadable table shows here.
  fat_.Entry(0);
  if (fat_.LoadFailed()) return Report();
  return true;
}

bool TPS2Lib::StageTable(Phase phase) {
  for (uint32_t p = 0; p < fat_.TablePages(); ++p) {
    if (!fat_.PageLoaded(p)) continue;
    const auto where = TablePageLocation(p);
    if (!where) return false;
    const Ps2Page* now = CardPage(where.value());
    if (!now) return false;
    Ps2Page want;
    const auto bytes = fat_.PageBytes(p);
    want = *now;
    std::memcpy(want.data(), bytes.data(), bytes.size());
    if (want != *now) Stage(where.value(), want, phase);
  }
  if (fat_.LoadFailed()) return NoteCard("the allocation table could not be read");
  return true;
}

bool TPS2Lib::WriteBackFat() {
  if (!StageTable(kTableAlloc) || !Flush()) return false;
  host_.StepProgress();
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

// --- Directories and files --------------------------------------------------------------

Outcome<std::vector<uint8_t>> TPS2Lib::ReadDirectory(uint32_t cluster) {
  using R = Outcome<std::vector<uint8_t>>;
  auto chain = fat_.Chain(cluster, 1024);
  if (fat_.LoadFailed()) {
    NoteCard("the allocation table could not be read");
    return R::Fail(lastError_);
  }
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

Outcome<Ps2DirEntry> TPS2Lib::DirEntryAt(std::span<const uint32_t> chain, uint32_t i) {
  using R = Outcome<Ps2DirEntry>;
  if (i / 2 >= chain.size()) {
    NoteCard("directory entry " + std::to_string(i) + " lies past its clusters");
    return R::Fail(lastError_);
  }
  Ps2Page page{};
  if (!ReadPages(layout_.ClusterPage(chain[i / 2]) + i % 2, page)) return R::Fail(lastError_);
  return Ps2DirEntry::FromBytes(page);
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
  if (fat_.LoadFailed()) {
    NoteCard("the allocation table could not be read");
    return R::Fail(lastError_);
  }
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
  if (fat_.LoadFailed()) {
    NoteCard("the allocation table could not be read");
    return R::Fail(lastError_);
  }
  if (!chain) {
    NoteCard("root directory " + chain.error());
    return R::Fail(lastError_);
  }
  root.clusters = chain.value();
  auto first = DirEntryAt(root.clusters, 0);
  if (!first) return R::Fail(first.error());
  root.count = first->Length();
  if (root.count < 2 || root.count > 2 * root.clusters.size()) {
    NoteCard("root directory holds " + std::to_string(root.count) + " entries in " +
             std::to_string(root.clusters.size()) + " clusters");
    return R::Fail(lastError_);
  }
  return root;
}

}  // namespace memdeck
