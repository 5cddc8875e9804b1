// TPS2Lib: the PS2 memory-card file system over the card seam. It reads and changes the
// card only through CardPort (512-byte pages, 16-page erase blocks) and reports progress,
// questions and errors through CardHost. It never ends the process: every failure is a
// false / failed result with the reason given to the host and kept in LastError().
//
// Like a console's driver it keeps a cache for the operation: every page read is kept, the
// allocation table is fetched a page at a time through the indirect table as chains need it,
// and changes are collected per erase unit and written once, in an order that keeps the
// card readable (data, then table, then directory entries, then freed clusters). An erase
// unit holding pages the card already relies on is first copied to the superblock's backup
// block 1, its number recorded in backup block 2; an interrupted rewrite is finished from
// that copy when the card is next opened.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "memdeck/core/card_host.h"
#include "memdeck/core/card_port.h"
#include "memdeck/saves/format_result.h"
#include "memdeck/saves/ps2_dir_entry.h"
#include "memdeck/saves/psu.h"
#include "memdeck/ps2card/ps2_fat.h"
#include "memdeck/ps2card/ps2_layout.h"

namespace memdeck {

// One listed save or file.
struct TPS2Dir {
  std::string Name;    // the entry's name as stored (unlisted entries: the first five bytes)
  std::string Title;   // save only: the title's bytes as stored (Shift-JIS), trimmed
  uint32_t Cluster = 0;
  uint32_t Size = 0;   // save: entry count; file: length in bytes; ".", ".." and unlisted: 1024
};

// One save of the card with its directory's entries, in directory order ("." and ".." too).
struct Ps2SaveNode {
  TPS2Dir dir;
  std::string titleUtf8;      // dir.Title decoded for display
  uint32_t rootIndex = 0;     // the save's entry index in the root directory
  std::vector<TPS2Dir> children;

  // The listing's size figure: round(sum of children's sizes / 1024) + children / 2.
  uint32_t ListedKb() const;
};

enum class ImportResult { Written, Declined, Failed };

using Ps2Page = std::array<uint8_t, kPs2PageSize>;

// The longest save name a console accepts (the entry's name field is longer).
inline constexpr std::size_t kMaxCardSaveName = 32;

class TPS2Lib {
 public:
  TPS2Lib(CardPort& port, CardHost& host);

  // Reads the superblock, finishes a block rewrite a power loss interrupted (from the backup
  // blocks), then finds the size class by probing for the root directory. On failure the
  // host is shown the card error. Starts a fresh cache.
  bool DetectCardSize();
  int CardSizeClass() const { return layout_.sizeClass; }
  const Ps2Layout& Layout() const { return layout_; }
  const std::optional<Ps2Superblock>& Superblock() const { return superblock_; }
  // The block the last DetectCardSize finished rewriting from the backup copy, if any.
  std::optional<uint32_t> FinishedRewriteBlock() const { return finishedRewrite_; }
  // For a caller that knows the class (tests, images): skips the probe.
  void SetLayout(const Ps2Layout& layout, std::optional<Ps2Superblock> sb = std::nullopt);

  // Page access. Every transfer's result is checked; a short or failed one fails the call.
  // Reads come from the cache when the page was read or written before (pages collected
  // for the next Flush read as they will be); the raw writes and erases keep it current.
  bool ReadPages(uint32_t firstPage, std::span<uint8_t> buffer);
  bool ReadBytes(std::span<uint8_t> destination, uint64_t cardOffset);
  bool WritePages(uint32_t firstPage, uint32_t lastPage, const uint8_t* source);
  bool EraseBlock(uint32_t page);
  // Reads the 16 pages of the block at blockPage, lets change edit them, erases the block
  // and writes it back (nothing when the change changes nothing). When the erase or a write
  // fails, the block is written back as it was before the failure is reported. Raw: no
  // backup copy (for writing whole cards back).
  bool RewriteBlock(uint32_t blockPage, const std::function<void(std::span<uint8_t>)>& change);

  // Changes to single pages, collected and written by Flush (one rewrite per erase unit,
  // with its backup copy where the card relies on the unit). A whole edit replaces the
  // page; any other edit changes the page as read.
  struct PageEdit {
    bool whole = false;
    std::function<void(uint8_t* page)> apply;
  };
  bool EditPages(const std::map<uint32_t, PageEdit>& edits);

  // The allocation table (FatCache), fetched lazily from here on. Starts a fresh cache unless
  // it directly follows DetectCardSize.
  bool LoadFat();
  const FatTable& FatCache() const { return fat_; }
  FatTable& MutableFat() { return fat_; }
  // Writes the table pages that differ from what the card holds (through Flush).
  bool WriteBackFat();
  // Follows s links from c (at least one); 0xFFFFFF when the chain ends first.
  uint32_t FollowChain(uint32_t cluster, uint32_t steps) const;
  void FreeChain(uint32_t cluster);

  // A directory's clusters in chain order (bounded to 1024 clusters, no loops).
  Outcome<std::vector<uint8_t>> ReadDirectory(uint32_t cluster);
  // A file's data: length bytes from the chain at cluster (the chain must cover them).
  Outcome<std::vector<uint8_t>> ReadFileData(uint32_t cluster, uint32_t length);
  // The root directory's clusters and entry count, checked against each other.
  struct RootDir {
    // Entries 0 and 1 are the root's own "." and ".."; whatever a damaged card holds there is
    // no save, so every walk over the saves starts here.
    static constexpr uint32_t kFirstSave = 2;
    std::vector<uint32_t> clusters;
    uint32_t count = 0;
    uint32_t EntryPage(const Ps2Layout& l, uint32_t i) const { return l.ClusterPage(clusters[i / 2]) + i % 2; }
  };
  Outcome<RootDir> ReadRoot();
  // Entry i of the directory whose clusters are chain (one page read, when not yet read).
  Outcome<Ps2DirEntry> DirEntryAt(std::span<const uint32_t> chain, uint32_t i);

  // Listing.
  Outcome<std::vector<Ps2SaveNode>> ScanSaves();
  bool ReadTitles(std::vector<Ps2SaveNode>& saves);
  static bool SaveExists(const std::vector<Ps2SaveNode>& saves, std::string_view name);
  // Free space: counted from the allocation table (1 KB per free allocatable cluster).
  uint32_t FreeKb() const { return fat_.CountFree(); }
  // The listing's estimate: 8000 * 2^(class - 1) - 2 minus the saves' listed sizes. Shown
  // beside the counted figure only; never used for decisions.
  int64_t EstimatedFreeKb(const std::vector<Ps2SaveNode>& saves) const;

  // The save as a PSU archive (matched by its trimmed root entry name).
  Outcome<Ps2Save> ExportSaveArchive(std::string_view saveName);
  // The PSU bytes. The name finds the save (the cluster a listing gave may be stale).
  Outcome<std::vector<uint8_t>> ExportSave(uint32_t saveCluster, std::string_view saveName);

  // Writes the archive's save. A listed save of the same name is replaced (asked first when
  // checkName is set and silent is not); a deleted root entry is reused before the root grows.
  // The old save stays whole until the new one is complete: the new one is written into free
  // clusters, then the root entry is switched, then the old clusters are freed. When the card
  // cannot hold both, nothing is written, the result is Failed and ImportNeedsRoomForBoth()
  // tells, so a front end can back the old save up and delete it first. Names longer than 32
  // bytes are refused.
  ImportResult ImportSave(const Ps2Save& archive, bool checkName, bool silent);
  bool ImportNeedsRoomForBoth() const { return needsRoomForBoth_; }

  // Frees the save's clusters and marks its root entry deleted. False when no listed save has
  // that name (nothing changed) or the card fails.
  bool DeleteSave(std::string_view name);

  // The Format action: erases the card (classes 1, 4 and 5: every block; classes 2 and 3: the
  // superblock area). Refused on classes 4 and 5 when the erase unit is not one we work with
  // (EraseUnitKnown) or the adapter does not reach the whole card.
  bool EraseCard();

  const std::string& LastError() const { return lastError_; }
  // False (the reason in LastError) when the card's erase unit is not one we can work with:
  // 64 and 128 MB cards take it from their superblock.
  bool EraseUnitKnown();
  // PS2 pages the adapter reaches (the port's figure when the card was detected).
  uint32_t PageReach() const { return reach_; }

  // Order of the collected changes: an erase unit is written with the latest of its pages.
  // The root's entry count goes after the entries it counts: an entry page in a higher unit
  // than the count's must not be written last.
  enum Phase { kData = 1, kTableAlloc = 2, kDirectory = 3, kRootCount = 4, kTableFree = 5 };
  // Collects a page for the next Flush (a later one for the same page replaces it).
  void Stage(uint32_t page, const Ps2Page& content, Phase phase);
  // Collects the table pages that differ from what the card holds.
  bool StageTable(Phase phase);
  // Writes every collected page, an erase unit at a time (see the class comment).
  bool Flush();
  // Pages one erase clears: 16, or 32 on class 2 and 3 cards (class 4 and 5: the superblock's
  // erase block, which must be 16 for a change: EraseUnitKnown).
  uint32_t EraseUnitPages() const { return layout_.sizeClass == 2 || layout_.sizeClass == 3 ? 32 : kPs2PagesPerBlock; }
  // Where table page tablePage lies on the card, through the indirect table.
  Outcome<uint32_t> TablePageLocation(uint32_t tablePage);

 private:
  // Low-level failures only keep the reason; the public operation reports it once.
  bool Note(std::string message);
  bool NoteCard(std::string detail);
  bool Report();
  bool EnsureWritable();

  void ClearCache();
  // The card's page (from the cache, else read and kept); nullptr when the read fails.
  const Ps2Page* CardPage(uint32_t page);
  bool RawWrite(uint32_t page, const Ps2Page& content);
  bool RawErase(uint32_t page, uint32_t unitPages);
  // Writes image's pages from page `first` on, skipping erased ones (an erased page stays as
  // the erase left it); RewriteUnit erases the unit at `unit` first.
  bool WriteImage(uint32_t first, const std::vector<Ps2Page>& image);
  bool RewriteUnit(uint32_t unit, const std::vector<Ps2Page>& image);
  bool KnownErased(uint32_t page) const;
  // Whether the card relies on the page now (by the table as written) or after the change
  // (by the table in memory). Fails only when a table page cannot be read.
  Outcome<bool> LiveOnCard(uint32_t page);
  bool LiveInTable(uint32_t page) const;
  bool FlushUnit(uint32_t unit, uint32_t unitPages);
  // A unit of free clusters, nothing collected for it, to hold a whole copy of unit (none
  // on a card without one).
  Outcome<std::optional<uint32_t>> FindScratchUnit(uint32_t unit, uint32_t unitPages, uint32_t bb1, uint32_t bb2);
  // Where each page of the unit marked inCopy gets its copy without a free unit holding the
  // unit whole: the backup unit's pages besides the record's (both backup blocks share that
  // unit), then (searchFree) erased pages of free clusters, and the last few packed into the
  // record. Fails (nothing written) when they do not fit.
  struct SpreadCopy {
    std::vector<uint32_t> where;  // per page of the unit: its copy's page, or a mark
    std::vector<uint8_t> packed;  // the pages kept in the record
  };
  Outcome<SpreadCopy> PlaceSpreadCopy(uint32_t unit, uint32_t unitPages, const std::vector<Ps2Page>& image,
                                      const std::vector<bool>& inCopy, uint32_t bb2, bool searchFree);
  bool RecoverInterruptedRewrite(const Ps2Superblock& sb);
  bool LoadTablePage(uint32_t tablePage, std::span<uint8_t> out);

  CardPort& port_;
  CardHost& host_;
  uint32_t reach_;
  Ps2Layout layout_;
  std::optional<Ps2Superblock> superblock_;
  FatTable fat_;
  std::string lastError_;
  std::map<uint32_t, Ps2Page> cache_;
  struct Staged {
    Ps2Page content;
    Phase phase;
  };
  std::map<uint32_t, Staged> pending_;
  bool justDetected_ = false;
  std::optional<uint32_t> finishedRewrite_;
  bool backupUnreadable_ = false;
  // A rewrite failed after its backup copy was complete: the next open finishes it, so the
  // changes before it must stay as they are.
  bool leftForNextOpen_ = false;
  bool needsRoomForBoth_ = false;
};

}  // namespace memdeck
