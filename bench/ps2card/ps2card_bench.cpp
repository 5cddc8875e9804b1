// ps2card_bench [CARD.ps2 [SAVE.psu]]: pages read and written and erases issued per
// operation, each as a ratio to the least the operation must touch, on console-formatted
// cards of 8, 16, 32 and 64 MB holding a few saves (and on the sample card when its path is
// given), on blank ones and on nearly full ones.
//
// The least is worked out from the card images before and after the operation, not from the
// library: the superblock and the root's first page the open reads; for the chains followed,
// the indirect and table pages that hold their entries, found through the superblock's
// indirect list (for a new save, every table page up to its highest new cluster, as free
// space is searched from the start; info and check need the whole table); the directory
// pages up to the entries needed; the first page of each icon.sys for titles; the data pages
// moved. A change to an erase unit (16 pages; 32 on 16 and 32 MB cards) costs the cheaper of:
// erasing it, reading the pages the card relies on there that stay (when not already read)
// and writing back every page it then holds; or, when every changed page was blank, reading
// the changed pages (a page is known blank only once read) and writing them. Traffic to the
// card's two backup blocks (the power-safe copies and their record) is counted on neither
// side. A benchmark: it prints ratios and fails nothing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "memdeck/core/recording_host.h"
#include "memdeck/ps2card/ps2_check.h"
#include "memdeck/ps2card/ps2_image.h"
#include "memdeck/ps2card/tests/ps2_test_card.h"
#include "memdeck/ps2card/tps2lib.h"
#include "memdeck/saves/ps2_dir_entry.h"
#include "memdeck/saves/xps_archive.h"

namespace {

using namespace memdeck;


// A card image read the way the least is worked out: through its own superblock.
struct View {
  const std::vector<uint8_t>& pages;
  Ps2Layout l;
  Ps2Superblock sb;

  View(const std::vector<uint8_t>& p, const Ps2Layout& layout) : pages(p), l(layout) {
    sb = Ps2Superblock::Parse(std::span(Page(0), kPs2PageSize)).value_or(Ps2Superblock{});
  }
  const uint8_t* Page(uint32_t p) const { return pages.data() + std::size_t{p} * kPs2PageSize; }
  uint32_t Le32(uint32_t page, uint32_t offset) const { return ReadLe32(std::span(Page(page), kPs2PageSize), offset); }
  // The indirect page and the table page that hold cluster c's entry (256 entries a table
  // cluster, 256 table clusters an indirect cluster).
  uint32_t IndirectPage(uint32_t c) const {
    const uint32_t k = c / 256;
    return 2 * sb.indirectClusters[std::min<uint32_t>(k / 256, 31)] + (k % 256) / 128;
  }
  uint32_t TablePage(uint32_t c) const {
    const uint32_t k = c / 256;
    return 2 * Le32(IndirectPage(c), 4 * (k % 128)) + (c % 256) / 128;
  }
  uint32_t Fat(uint32_t c) const { return Le32(TablePage(c), 4 * (c % 128)); }
  std::vector<uint32_t> Chain(uint32_t c) const {
    std::vector<uint32_t> out;
    while (out.size() < l.allocEnd && c < l.allocEnd) {
      out.push_back(c);
      const uint32_t e = Fat(c);
      if ((e & kFatNextMask) == kFatNextMask) break;
      c = e & kFatNextMask;
    }
    return out;
  }
  uint32_t EntryPage(const std::vector<uint32_t>& chain, uint32_t i) const { return l.ClusterPage(chain[i / 2]) + i % 2; }
  Ps2DirEntry Entry(const std::vector<uint32_t>& chain, uint32_t i) const {
    return Ps2DirEntry::FromBytes(std::span(Page(EntryPage(chain, i)), kPs2PageSize));
  }
  bool Erased(uint32_t p) const { return std::all_of(Page(p), Page(p) + kPs2PageSize, [](uint8_t b) { return b == 0xFF; }); }
  // The card relies on the page: below the clusters, or in a cluster in use.
  bool InUse(uint32_t p) const {
    if (p < l.firstAllocPage) return true;
    const uint32_t c = (p - l.firstAllocPage) / 2;
    return c >= l.allocEnd || (Fat(c) & kFatInUse) != 0;
  }
  bool InBackupBlocks(uint32_t p) const {
    const uint32_t block = p / kPs2PagesPerBlock;
    return block == sb.backupBlock1 || block == sb.backupBlock2;
  }
  uint32_t RootCount() const { return Entry(Chain(0), 0).Length(); }
  std::optional<uint32_t> RootIndex(const std::string& name) const {
    for (uint32_t i = 2; i < RootCount(); ++i) {
      const Ps2DirEntry e = Entry(Chain(0), i);
      if (e.Listed() && e.Name() == name) return i;
    }
    return std::nullopt;
  }
};

struct Needs {
  std::set<uint32_t> pages;
  void Table(const View& v, uint32_t c) {
    pages.insert(v.IndirectPage(c));
    pages.insert(v.TablePage(c));
  }
  void Chain(const View& v, uint32_t first) {
    for (uint32_t c : v.Chain(first)) Table(v, c);
  }
  void Root(const View& v, uint32_t upTo) {
    Chain(v, 0);
    for (uint32_t i = 0; i <= upTo; ++i) pages.insert(v.EntryPage(v.Chain(0), i));
  }
  // The save's directory entries, and (data) its files' pages and chains or (title)
  // icon.sys's first page.
  void Save(const View& v, uint32_t index, bool data, bool title) {
    const Ps2DirEntry e = v.Entry(v.Chain(0), index);
    Chain(v, e.Cluster());
    const auto dir = v.Chain(e.Cluster());
    for (uint32_t j = 0; j < e.Length() && j / 2 < dir.size(); ++j) pages.insert(v.EntryPage(dir, j));
    for (uint32_t j = 2; j < e.Length() && j / 2 < dir.size(); ++j) {
      const Ps2DirEntry f = v.Entry(dir, j);
      if (!f.InUse() || f.Length() == 0) continue;
      if (data) {
        Chain(v, f.Cluster());
        const auto chain = v.Chain(f.Cluster());
        for (uint32_t k = 0; k < (f.Length() + 511) / 512 && k / 2 < chain.size(); ++k)
          pages.insert(v.l.ClusterPage(chain[k / 2]) + k % 2);
      } else if (title && f.Name() == "icon.sys") {
        pages.insert(v.l.ClusterPage(f.Cluster()));
      }
    }
  }
  // The chains of the save's files (their table entries are freed).
  void FileChains(const View& v, uint32_t index) {
    const Ps2DirEntry e = v.Entry(v.Chain(0), index);
    const auto dir = v.Chain(e.Cluster());
    for (uint32_t j = 2; j < e.Length() && j / 2 < dir.size(); ++j) {
      const Ps2DirEntry f = v.Entry(dir, j);
      if (f.InUse() && f.Length() > 0) Chain(v, f.Cluster());
    }
  }
  void WholeTable(const View& v) {
    for (uint32_t c = 0; c < v.l.allocEnd; c += 128) Table(v, c);
  }
  // Table pages up to the highest cluster the change allocated.
  void SearchedTable(const View& before, const View& after) {
    uint32_t high = 0;
    for (uint32_t c = 0; c < before.l.allocEnd; ++c)
      if ((before.Fat(c) & kFatInUse) == 0 && (after.Fat(c) & kFatInUse) != 0) high = c;
    for (uint32_t c = 0; c <= high; c += 128) Table(before, c);
    Table(before, high);
  }
};

struct Counts {
  uint64_t reads = 0, writes = 0, erases = 0;
};

uint32_t EraseUnit(const Ps2Layout& l) { return l.sizeClass == 2 || l.sizeClass == 3 ? 32 : kPs2PagesPerBlock; }

Counts Least(const View& b, const View& a, Needs needs) {
  const Ps2Layout& l = b.l;
  needs.pages.insert(0);
  needs.pages.insert(l.firstAllocPage);
  // Pages the operation itself must read; what a unit's change adds is decided per unit.
  const std::set<uint32_t> read = needs.pages;
  Counts least;
  const uint32_t unit = EraseUnit(l);
  for (uint32_t u = 0; u < l.cardPages; u += unit) {
    if (b.InBackupBlocks(u) || b.InBackupBlocks(u + unit - 1)) continue;
    bool changed = false, overwritten = false;
    for (uint32_t p = u; p < u + unit; ++p) {
      if (std::memcmp(b.Page(p), a.Page(p), kPs2PageSize) == 0) continue;
      changed = true;
      overwritten = overwritten || !b.Erased(p);
    }
    if (!changed) continue;
    // Two ways to change a unit. Without an erase (only when every changed page is blank,
    // which is known only by reading it): read the changed pages, write them. With an
    // erase: read the live pages that stay, write every page the card then holds.
    std::set<uint32_t> keepReads, verifyReads;
    uint64_t keepWrites = 0, verifyWrites = 0;
    for (uint32_t p = u; p < u + unit; ++p) {
      const bool same = std::memcmp(b.Page(p), a.Page(p), kPs2PageSize) == 0;
      if (!same) {
        if (!read.count(p)) verifyReads.insert(p);
        ++verifyWrites;
      }
      if (a.Erased(p)) continue;
      if (!same) {
        ++keepWrites;
      } else if (a.InUse(p)) {
        ++keepWrites;
        if (!read.count(p)) keepReads.insert(p);
      }
    }
    const uint64_t withErase = 1 + keepReads.size() + keepWrites;
    const uint64_t withoutErase = verifyReads.size() + verifyWrites;
    if (!overwritten && withoutErase <= withErase) {
      needs.pages.insert(verifyReads.begin(), verifyReads.end());
      least.writes += verifyWrites;
    } else {
      needs.pages.insert(keepReads.begin(), keepReads.end());
      least.writes += keepWrites;
      ++least.erases;
    }
  }
  least.reads = needs.pages.size();
  return least;
}

// The card, with its traffic counted except to the backup blocks.
class CountingCard final : public CardPort {
 public:
  explicit CountingCard(MemoryPs2Card& card) : card_(card) {}
  void Start(uint32_t bb1, uint32_t bb2) {
    bb1_ = bb1;
    bb2_ = bb2;
    counts_ = {};
  }
  const Counts& Got() const { return counts_; }
  int32_t Ps2Read(int32_t page, uint8_t* buffer, int32_t length) override {
    counts_.reads += Counted(page);
    return card_.Ps2Read(page, buffer, length);
  }
  int32_t Ps2Write(int32_t page, uint8_t* buffer, int32_t length) override {
    counts_.writes += Counted(page);
    return card_.Ps2Write(page, buffer, length);
  }
  int32_t Ps2Erase(int32_t page) override {
    counts_.erases += Counted(page);
    return card_.Ps2Erase(page);
  }
  int32_t Ps1Read(int32_t, uint8_t*, int32_t) override { return -1; }
  int32_t Ps1Write(int32_t, uint8_t*, int32_t) override { return -1; }
  // As the virtual adapter: every page of the card.
  uint32_t Ps2PageReach() override { return card_.PageCount(); }

 private:
  bool Counted(int32_t page) const {
    const auto block = static_cast<uint32_t>(page) / kPs2PagesPerBlock;
    return block != bb1_ && block != bb2_;
  }
  MemoryPs2Card& card_;
  Counts counts_;
  uint32_t bb1_ = UINT32_MAX, bb2_ = UINT32_MAX;
};

double Ratio(uint64_t got, uint64_t least) {
  return least == 0 ? (got == 0 ? 1.0 : static_cast<double>(got)) : static_cast<double>(got) / static_cast<double>(least);
}

double worst = 0;

void Row(const std::string& card, const char* op, const Counts& got, const Counts& least) {
  const double r = Ratio(got.reads, least.reads), w = Ratio(got.writes, least.writes), e = Ratio(got.erases, least.erases);
  worst = std::max({worst, r, w, e});
  std::printf("%-12s %-17s reads %6llu / %6llu x%5.2f   writes %6llu / %6llu x%5.2f   erases %5llu / %5llu x%5.2f\n",
              card.c_str(), op, (unsigned long long)got.reads, (unsigned long long)least.reads, r,
              (unsigned long long)got.writes, (unsigned long long)least.writes, w, (unsigned long long)got.erases,
              (unsigned long long)least.erases, e);
}

struct Bench {
  std::string label;
  MemoryPs2Card card;
  RecordingHost host;

  Bench(std::string name, std::vector<uint8_t> pages, int sizeClass) : label(std::move(name)), card(std::move(pages)) {
    card.SetEraseUnit(sizeClass == 2 || sizeClass == 3 ? 32 : kPs2PagesPerBlock);
  }

  // Runs op on a fresh library (opened as a front end opens the card) and prints its
  // traffic against the least. False when the operation failed (then the card is as the
  // failure left it).
  bool Run(const char* op, const std::function<bool(TPS2Lib&)>& body,
           const std::function<void(Needs&, const View&, const View&)>& need) {
    const std::vector<uint8_t> before = card.Pages();
    CountingCard counting(card);
    const auto sb = Ps2Superblock::Parse(std::span(before.data(), kPs2PageSize));
    counting.Start(sb ? sb->backupBlock1 : UINT32_MAX, sb ? sb->backupBlock2 : UINT32_MAX);
    TPS2Lib lib(counting, host);
    if (!lib.DetectCardSize() || !lib.LoadFat() || !body(lib)) {
      std::printf("%-12s %-17s failed: %s\n", label.c_str(), op, lib.LastError().c_str());
      return false;
    }
    const Counts got = counting.Got();
    const Ps2Layout layout = lib.Layout();
    const View b(before, layout), a(card.Pages(), layout);
    Needs n;
    need(n, b, a);
    Row(label, op, got, Least(b, a, n));
    return true;
  }
};

// A card with three saves, the last one `sample` (which the runs back up, overwrite and delete).
std::optional<std::vector<uint8_t>> UsedCard(int sizeClass, const Ps2Save& sample) {
  MemoryPs2Card card(MakeFormattedPs2Card(sizeClass));
  card.SetEraseUnit(sizeClass == 2 || sizeClass == 3 ? 32 : kPs2PagesPerBlock);
  RecordingHost host;
  CountingCard port(card);
  for (const auto& s : {testing::MakeIconSave("FIRST", {964, 40000, 2000}, 1), testing::MakeIconSave("SECOND", {964, 120000}, 2), sample}) {
    TPS2Lib lib(port, host);
    if (!lib.DetectCardSize() || !lib.LoadFat() || lib.ImportSave(s, false, true) != ImportResult::Written) {
      std::printf("%-12s cannot be filled: %s\n", (std::to_string(8 << (sizeClass - 1)) + " MB").c_str(),
                  lib.LastError().c_str());
      return std::nullopt;
    }
  }
  return card.Pages();
}

void RunUsed(const std::string& label, std::vector<uint8_t> pages, int sizeClass, const Ps2Save& sample) {
  const std::string saveName = sample.Name();
  Bench u{label, std::move(pages), sizeClass};
  u.Run("list", [](TPS2Lib& lib) {
    auto s = lib.ScanSaves();
    return s.ok() && lib.ReadTitles(s.value());
  }, [](Needs& n, const View& v, const View&) {
    n.Root(v, v.RootCount() - 1);
    for (uint32_t i = 2; i < v.RootCount(); ++i)
      if (v.Entry(v.Chain(0), i).Listed()) n.Save(v, i, false, true);
  });
  u.Run("info", [](TPS2Lib& lib) { return lib.FreeKb() > 0; }, [](Needs& n, const View& v, const View&) { n.WholeTable(v); });
  u.Run("check", [](TPS2Lib& lib) { return Ps2Check(lib).ok(); }, [](Needs& n, const View& v, const View&) {
    n.WholeTable(v);
    n.Root(v, v.RootCount() - 1);
    for (uint32_t i = 2; i < v.RootCount(); ++i)
      if (v.Entry(v.Chain(0), i).Listed()) n.Save(v, i, false, false);
  });
  u.Run("backup", [&](TPS2Lib& lib) { return lib.ExportSaveArchive(saveName).ok(); }, [&](Needs& n, const View& v, const View&) {
    const uint32_t i = v.RootIndex(saveName).value_or(2);
    n.Root(v, i);
    n.Save(v, i, true, false);
  });
  Ps2Save newer = sample;
  for (auto& f : newer.files)
    for (auto& byte : f.data) byte = static_cast<uint8_t>(byte ^ 0x5A);
  u.Run("overwrite", [&](TPS2Lib& lib) { return lib.ImportSave(newer, false, true) == ImportResult::Written; },
        [&](Needs& n, const View& b, const View& a) {
          const uint32_t i = b.RootIndex(saveName).value_or(2);
          n.Root(b, b.RootCount() - 1);
          n.Save(b, i, false, false);
          n.FileChains(b, i);
          n.SearchedTable(b, a);
        });
  u.Run("delete", [&](TPS2Lib& lib) { return lib.DeleteSave(saveName); }, [&](Needs& n, const View& b, const View&) {
    const uint32_t i = b.RootIndex(saveName).value_or(2);
    n.Root(b, i);
    n.Save(b, i, false, false);
    n.FileChains(b, i);
  });
  // A save not on the card before (the deleted one's pages still hold its bytes).
  const Ps2Save fresh = testing::MakeIconSave("NEWSAVE", {964, 50000}, 21);
  u.Run("upload", [&](TPS2Lib& lib) { return lib.ImportSave(fresh, false, true) == ImportResult::Written; },
        [](Needs& n, const View& b, const View& a) {
          n.Root(b, b.RootCount() - 1);
          n.SearchedTable(b, a);
        });
}

void RunBlank(const std::string& label, int sizeClass, const Ps2Save& sample) {
  Bench blank{label, MakeFormattedPs2Card(sizeClass), sizeClass};
  auto upload = [](const Ps2Save& save) {
    return [&save](TPS2Lib& lib) { return lib.ImportSave(save, false, true) == ImportResult::Written; };
  };
  auto need = [](Needs& n, const View& b, const View& a) {
    n.Root(b, b.RootCount() - 1);
    n.SearchedTable(b, a);
  };
  if (!blank.Run("upload blank", upload(sample), need)) return;
  // Nearly full: 120 KB left before the last save, so free space is searched to the end.
  {
    CountingCard port(blank.card);
    TPS2Lib lib(port, blank.host);
    const uint32_t free = lib.DetectCardSize() && lib.LoadFat() ? lib.FreeKb() : 0;
    TPS2Lib fill(port, blank.host);
    if (free < 200 || !fill.DetectCardSize() || !fill.LoadFat() ||
        fill.ImportSave(testing::MakeIconSave("FILL", {964, (free - 120) * 1024}, 9), false, true) != ImportResult::Written) {
      std::printf("%-12s %-17s cannot fill the card: %s\n", label.c_str(), "upload near full", fill.LastError().c_str());
      return;
    }
  }
  const Ps2Save last = testing::MakeIconSave("LAST", {964, 60000}, 11);
  blank.Run("upload near full", upload(last), need);
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("per operation: got / least (ratio); the goal is at most x1.10\n");
  Ps2Save sampleSave = testing::MakeIconSave("BESCES-50501REZ", {964, 40000, 12000}, 3);
  if (argc > 2) {
    auto psu = LoadSaveArchive(argv[2]);
    if (psu) sampleSave = psu.value();
  }
  if (argc > 1) {
    auto pages = ReadPs2ImageFile(argv[1]);
    if (!pages) {
      std::fprintf(stderr, "%s\n", pages.error().c_str());
      return 1;
    }
    const int sizeClass = pages->size() == (std::size_t{16384} << 3) * kPs2PageSize   ? 4
                          : pages->size() == (std::size_t{16384} << 2) * kPs2PageSize ? 3
                          : pages->size() == (std::size_t{16384} << 1) * kPs2PageSize ? 2
                                                                                       : 1;
    RunUsed("sample", std::move(pages.value()), sizeClass, sampleSave);
  }
  for (int sizeClass = 1; sizeClass <= 4; ++sizeClass) {
    const std::string mb = std::to_string(8 << (sizeClass - 1)) + " MB";
    if (auto used = UsedCard(sizeClass, sampleSave)) RunUsed(mb + " used", std::move(*used), sizeClass, sampleSave);
    RunBlank(mb, sizeClass, sampleSave);
  }
  std::printf("worst ratio: x%.2f\n", worst);
  return 0;
}
