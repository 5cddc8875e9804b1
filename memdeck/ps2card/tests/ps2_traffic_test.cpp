// Page traffic per operation against the least the operation must touch, on 8, 16 and 32 MB
// cards. The least is worked out from the card images alone, not from the library:
//  - reads: the superblock, the backup record, the root's first page (the open), the
//    indirect page, the table pages covering the chains the operation follows (and, for a
//    new save, every table page up to its clusters: free space is searched from the start),
//    the directory pages up to the entries needed, the data pages moved, and in every erase
//    unit that changes the pages the card still needs that were not written anew;
//  - writes and erases: per changed erase unit, one erase and every non-erased page of its
//    new content, or only the changed pages when they were all erased before; where the
//    unit held pages the card relied on, the console's backup copy besides (the unit's
//    pages into backup block 1 and the two record pages; erasing both backup blocks).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "memdeck/ps2card/ps2_check.h"
#include "memdeck/ps2card/tps2lib.h"
#include "ps2_test_card.h"
#include "test_host.h"

namespace memdeck {
namespace {

using testing::FormatTestCard;
using testing::TestHost;
using testing::TestPs2Card;


// Reads the card image the way the least is defined: a plain walk over the structures.
struct ImageView {
  const std::vector<uint8_t>& pages;
  Ps2Layout l;
  const uint8_t* Page(uint32_t p) const { return pages.data() + std::size_t{p} * kPs2PageSize; }
  uint32_t Fat(uint32_t c) const { return ReadLe32(std::span(Page(18 + c / 128), kPs2PageSize), 4 * (c % 128)); }
  std::vector<uint32_t> Chain(uint32_t c) const {
    std::vector<uint32_t> out;
    while (out.size() < l.allocEnd) {
      out.push_back(c);
      const uint32_t e = Fat(c);
      if ((e & kFatNextMask) == kFatNextMask) break;
      c = e & kFatNextMask;
    }
    return out;
  }
  Ps2DirEntry Entry(const std::vector<uint32_t>& chain, uint32_t i) const {
    return Ps2DirEntry::FromBytes(std::span(Page(l.ClusterPage(chain[i / 2]) + i % 2), kPs2PageSize));
  }
  uint32_t EntryPage(const std::vector<uint32_t>& chain, uint32_t i) const { return l.ClusterPage(chain[i / 2]) + i % 2; }
  bool Erased(uint32_t p) const { return std::all_of(Page(p), Page(p) + kPs2PageSize, [](uint8_t b) { return b == 0xFF; }); }
};

struct Traffic {
  uint64_t reads = 0, writes = 0, erases = 0;
};

// Logical pages: what the operation must read whatever it changes.
struct Needs {
  std::set<uint32_t> pages;
  void TableFor(uint32_t cluster) { pages.insert(18 + cluster / 128); }
  void Chain(const ImageView& v, uint32_t first) {
    for (uint32_t c : v.Chain(first)) TableFor(c);
  }
  // Root entries 0..upTo (and the table page of the root chain).
  void Root(const ImageView& v, uint32_t upTo) {
    const auto chain = v.Chain(0);
    Chain(v, 0);
    for (uint32_t i = 0; i <= upTo; ++i) pages.insert(v.EntryPage(chain, i));
  }
  void Directory(const ImageView& v, const Ps2DirEntry& e) {
    Chain(v, e.Cluster());
    const auto chain = v.Chain(e.Cluster());
    for (uint32_t i = 0; i < e.Length(); ++i) pages.insert(v.EntryPage(chain, i));
  }
};

// tableTwice: a replace writes the table twice (the new chains before the root entry moves,
// the old chains freed after it), so each unit holding changed table pages counts twice.
Traffic Least(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, const Ps2Layout& l, const Needs& needs,
              uint32_t unit, bool tableTwice) {
  ImageView b{before, l}, a{after, l};
  std::set<uint32_t> reads = needs.pages;
  reads.insert(0);
  reads.insert(16);
  reads.insert(l.firstAllocPage);
  const uint32_t bb1 = l.cardPages - 16, bb2 = l.cardPages - 32;
  reads.insert(bb2);
  Traffic t;
  for (uint32_t u = 0; u < bb2; u += unit) {
    std::vector<uint32_t> changed;
    for (uint32_t p = u; p < u + unit; ++p)
      if (std::memcmp(b.Page(p), a.Page(p), kPs2PageSize) != 0) changed.push_back(p);
    if (changed.empty()) continue;
    const bool table = std::any_of(changed.begin(), changed.end(), [&](uint32_t p) { return p >= 18 && p < l.firstAllocPage; });
    const uint64_t times = tableTwice && table ? 2 : 1;
    t.erases += times;
    uint32_t programmed = 0;
    bool relied[2] = {false, false};
    auto inUse = [&](const ImageView& v, uint32_t p) {
      if (p < l.firstAllocPage) return true;
      const uint32_t c = (p - l.firstAllocPage) / 2;
      return c >= l.allocEnd || (v.Fat(c) & kFatInUse) != 0;
    };
    for (uint32_t p = u; p < u + unit; ++p) {
      if (!a.Erased(p)) ++programmed;
      const bool same = std::memcmp(b.Page(p), a.Page(p), kPs2PageSize) == 0;
      // Pages the card needs are read to be written back, erased or not: only a read tells.
      if (same && (inUse(b, p) || inUse(a, p))) reads.insert(p);
      if (!b.Erased(p) && inUse(b, p)) relied[(p - u) / 16] = true;
    }
    t.writes += times * programmed;
    // The backup copy: on 16-page units the unit into backup block 1; on 32-page units the
    // half the card relies on, or, relying on both, the whole unit into a free unit.
    if (relied[0] || relied[1]) {
      uint32_t copied = 0;
      for (uint32_t p = u; p < u + unit; ++p)
        if (!a.Erased(p) && (unit == 16 || relied[0] == relied[1] || relied[(p - u) / 16])) ++copied;
      t.writes += times * (copied + 2);
      t.erases += times * 2;
    }
  }
  (void)bb1;
  t.reads = reads.size();
  return t;
}

struct Rig {
  Rig(int cls) : layout(Ps2Layout::ForClass(cls)), unit(cls == 1 ? 16 : 32), card(FormatTestCard(cls), unit) {}
  TPS2Lib& Open() {
    lib = std::make_unique<TPS2Lib>(card, host);
    EXPECT_TRUE(lib->DetectCardSize() && lib->LoadFat()) << lib->LastError();
    return *lib;
  }
  Ps2Layout layout;
  uint32_t unit;
  TestPs2Card card;
  TestHost host;
  std::unique_ptr<TPS2Lib> lib;
};

void ExpectWithin(const char* op, int cls, const Traffic& got, const Traffic& least) {
  auto within = [](uint64_t g, uint64_t l) { return double(g) <= 1.1 * double(l) + 1e-9; };
  EXPECT_TRUE(within(got.reads, least.reads)) << op << " class " << cls << ": reads " << got.reads << ", least " << least.reads;
  EXPECT_TRUE(within(got.writes, least.writes)) << op << " class " << cls << ": writes " << got.writes << ", least " << least.writes;
  EXPECT_TRUE(within(got.erases, least.erases)) << op << " class " << cls << ": erases " << got.erases << ", least " << least.erases;
}

TEST(Ps2Traffic, EveryOperationStaysNearTheLeastOnEveryCardSize) {
  for (int cls : {1, 2, 3}) {
    Rig rig(cls);
    const Ps2Save first = testing::MakeIconSave("FIRST", {964, 40000});
    const Ps2Save second = testing::MakeIconSave("SECOND", {964, 8000, 8000}, 2);
    ASSERT_EQ(rig.Open().ImportSave(first, false, true), ImportResult::Written);
    ASSERT_EQ(rig.Open().ImportSave(second, false, true), ImportResult::Written);

    // Runs op on a fresh library and compares its traffic with the least worked out from the
    // card before and after it, plus the pages it must read.
    auto measure = [&](const char* name, const std::function<void(TPS2Lib&)>& op, const std::function<void(Needs&, const ImageView&)>& need,
                       bool tableTwice = false) {
      const std::vector<uint8_t> before = rig.card.Pages();
      rig.card.ResetCounts();
      op(rig.Open());
      Needs n;
      need(n, ImageView{before, rig.layout});
      const Traffic least = Least(before, rig.card.Pages(), rig.layout, n, rig.unit, tableTwice);
      ExpectWithin(name, cls, Traffic{rig.card.reads, rig.card.writes, rig.card.erases}, least);
    };
    auto rootChain = [&](const ImageView& v) { return v.Chain(0); };

    measure("list", [](TPS2Lib& lib) {
      auto s = lib.ScanSaves();
      ASSERT_TRUE(s.ok());
      ASSERT_TRUE(lib.ReadTitles(s.value()));
      ASSERT_EQ(s->size(), 2u);
      EXPECT_EQ(s.value()[0].dir.Title, "Title");
    }, [&](Needs& n, const ImageView& v) {
      const uint32_t count = v.Entry(rootChain(v), 0).Length();
      n.Root(v, count - 1);
      for (uint32_t i = 2; i < count; ++i) {
        const Ps2DirEntry e = v.Entry(rootChain(v), i);
        n.Directory(v, e);
        n.pages.insert(v.l.ClusterPage(v.Entry(v.Chain(e.Cluster()), 2).Cluster()));  // icon.sys
      }
    });
    measure("info", [](TPS2Lib& lib) { EXPECT_GT(lib.FreeKb(), 0u); }, [&](Needs& n, const ImageView& v) {
      for (uint32_t c = 0; c < v.l.allocEnd; c += 128) n.TableFor(c);
    });
    measure("check", [](TPS2Lib& lib) { EXPECT_TRUE(Ps2Check(lib).ok()); }, [&](Needs& n, const ImageView& v) {
      for (uint32_t c = 0; c < v.l.allocEnd; c += 128) n.TableFor(c);
      const uint32_t count = v.Entry(rootChain(v), 0).Length();
      n.Root(v, count - 1);
      for (uint32_t i = 2; i < count; ++i) n.Directory(v, v.Entry(rootChain(v), i));
      n.pages.insert(v.l.cardPages - 1);  // the card is as long as its superblock says
    });
    measure("backup", [](TPS2Lib& lib) { EXPECT_TRUE(lib.ExportSaveArchive("SECOND").ok()); }, [&](Needs& n, const ImageView& v) {
      n.Root(v, 3);
      const Ps2DirEntry e = v.Entry(rootChain(v), 3);
      n.Directory(v, e);
      const auto dir = v.Chain(e.Cluster());
      for (uint32_t j = 2; j < e.Length(); ++j) {
        const Ps2DirEntry f = v.Entry(dir, j);
        const auto data = v.Chain(f.Cluster());
        n.Chain(v, f.Cluster());
        for (uint32_t k = 0; k < (f.Length() + 511) / 512; ++k) n.pages.insert(v.l.ClusterPage(data[k / 2]) + k % 2);
      }
    });
    const Ps2Save third = testing::MakeIconSave("THIRD", {964, 54000}, 3);
    measure("upload", [&](TPS2Lib& lib) { EXPECT_EQ(lib.ImportSave(third, false, true), ImportResult::Written); },
            [&](Needs& n, const ImageView& v) {
              n.Root(v, v.Entry(rootChain(v), 0).Length() - 1);
              for (uint32_t c = 0; c < 128; c += 128) n.TableFor(c);  // the new clusters lie in the first table page
            });
    const Ps2Save newer = testing::MakeIconSave("FIRST", {964, 30000}, 7);
    measure("overwrite", [&](TPS2Lib& lib) { EXPECT_EQ(lib.ImportSave(newer, false, true), ImportResult::Written); },
            [&](Needs& n, const ImageView& v) {
              n.Root(v, v.Entry(rootChain(v), 0).Length() - 1);
              n.Directory(v, v.Entry(rootChain(v), 2));
              n.TableFor(0);
            }, true);
    measure("delete", [&](TPS2Lib& lib) { EXPECT_TRUE(lib.DeleteSave("SECOND")); }, [&](Needs& n, const ImageView& v) {
      n.Root(v, v.Entry(rootChain(v), 0).Length() - 1);
      const Ps2DirEntry e = v.Entry(rootChain(v), 3);
      n.Directory(v, e);
      const auto dir = v.Chain(e.Cluster());
      for (uint32_t j = 2; j < e.Length(); ++j) n.Chain(v, v.Entry(dir, j).Cluster());
    });
    EXPECT_TRUE(Ps2Check(rig.Open()).ok());

    // A nearly full card: free space is searched through the whole table.
    const uint32_t free = rig.Open().FreeKb();
    ASSERT_EQ(rig.Open().ImportSave(testing::MakeIconSave("FILL", {964, (free - 80) * 1024}, 5), false, true), ImportResult::Written);
    measure("upload near full", [&](TPS2Lib& lib) { EXPECT_EQ(lib.ImportSave(testing::MakeIconSave("LAST", {964, 60000}, 11), false, true), ImportResult::Written); },
            [&](Needs& n, const ImageView& v) {
              n.Root(v, v.Entry(rootChain(v), 0).Length() - 1);
              for (uint32_t c = 0; c < v.l.allocEnd; c += 128) n.TableFor(c);
            });
    EXPECT_TRUE(Ps2Check(rig.Open()).ok());
  }
}

// The card, with the first page of every erase it is asked for.
class ErasesSeen final : public CardPort {
 public:
  explicit ErasesSeen(TestPs2Card& card) : card_(card) {}
  int32_t Ps2Read(int32_t page, uint8_t* buffer, int32_t length) override { return card_.Ps2Read(page, buffer, length); }
  int32_t Ps2Write(int32_t page, uint8_t* buffer, int32_t length) override { return card_.Ps2Write(page, buffer, length); }
  int32_t Ps2Erase(int32_t page) override {
    erased.insert(static_cast<uint32_t>(page));
    return card_.Ps2Erase(page);
  }
  int32_t Ps1Read(int32_t, uint8_t*, int32_t) override { return -1; }
  int32_t Ps1Write(int32_t, uint8_t*, int32_t) override { return -1; }
  uint32_t Ps2PageReach() override { return card_.Ps2PageReach(); }
  std::set<uint32_t> erased;

 private:
  TestPs2Card& card_;
};

// On 32-page units: a new save's pages join a unit another save relies on without an erase
// (they were erased), and a unit relied on in both halves keeps its copy in the backup unit,
// so no unit changes but the table's, the root's and the new save's.
TEST(Ps2Traffic, ChangesOn32PageUnitsStayInTheUnitsTheyChange) {
  for (int cls : {2, 3}) {
    Rig rig(cls);
    ASSERT_EQ(rig.Open().ImportSave(testing::MakeIconSave("FIRST", {964, 46001}), false, true), ImportResult::Written);
    const std::vector<uint8_t> before = rig.card.Pages();
    ErasesSeen port(rig.card);
    {
      TPS2Lib lib(port, rig.host);
      ASSERT_TRUE(lib.DetectCardSize() && lib.LoadFat()) << lib.LastError();
      ASSERT_EQ(lib.ImportSave(testing::MakeIconSave("SECOND", {964, 20000}, 2), false, true), ImportResult::Written);
    }
    const std::vector<uint8_t> after = rig.card.Pages();
    const ImageView b{before, rig.layout}, a{after, rig.layout};
    const uint32_t backupUnit = rig.layout.cardPages - 32;

    // SECOND's pages: its directory and its files.
    std::set<uint32_t> second;
    const auto root = a.Chain(0);
    const Ps2DirEntry e = a.Entry(root, 3);
    ASSERT_EQ(e.Name(), "SECOND");
    const auto dir = a.Chain(e.Cluster());
    for (uint32_t c : dir) second.insert({a.l.ClusterPage(c), a.l.ClusterPage(c) + 1});
    for (uint32_t j = 2; j < e.Length(); ++j)
      for (uint32_t c : a.Chain(a.Entry(dir, j).Cluster())) second.insert({a.l.ClusterPage(c), a.l.ClusterPage(c) + 1});
    std::set<uint32_t> rootPages;
    for (uint32_t c : root) rootPages.insert({a.l.ClusterPage(c), a.l.ClusterPage(c) + 1});

    bool shared = false;
    for (uint32_t u = 0; u < backupUnit; u += 32) {
      bool changed = false, ours = u < rig.layout.firstAllocPage, rootHere = false;
      uint32_t secondPages = 0, firstPages = 0;
      for (uint32_t p = u; p < u + 32; ++p) {
        changed = changed || std::memcmp(b.Page(p), a.Page(p), kPs2PageSize) != 0;
        ours = ours || rootPages.count(p) || second.count(p);
        rootHere = rootHere || rootPages.count(p) || p < rig.layout.firstAllocPage;
        secondPages += second.count(p) ? 1 : 0;
        firstPages += !second.count(p) && !rootPages.count(p) && !b.Erased(p) ? 1 : 0;
      }
      EXPECT_TRUE(!changed || ours) << "class " << cls << ": unit " << u << " changed";
      // Reading the new pages to find them erased is the cheaper way where the kept ones are more.
      if (!rootHere && secondPages > 0 && secondPages <= firstPages) {
        shared = true;
        EXPECT_FALSE(port.erased.count(u) || port.erased.count(u + 16)) << "class " << cls << ": unit " << u << " erased";
      }
    }
    EXPECT_TRUE(shared) << "class " << cls << ": no unit holds both saves";
    EXPECT_TRUE(Ps2Check(rig.Open()).ok());
  }
}

}  // namespace
}  // namespace memdeck
