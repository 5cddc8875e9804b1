// Power loss and failing cards during changes, and the repair of damaged cards. After every
// interruption a fresh open (which finishes a rewrite from the backup blocks) must find every
// other save as it was and the changed save old or new, never gone or mixed; the card checks
// clean, or with lost clusters only, which the repair frees.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "memdeck/ps2card/ps2_check.h"
#include "memdeck/ps2card/ps2_image.h"
#include "memdeck/ps2card/tps2lib.h"
#include "ps2_test_card.h"
#include "test_host.h"

namespace memdeck {
namespace {

using testing::FormatTestCard;
using testing::SameSave;
using testing::TestHost;
using testing::TestPs2Card;

Ps2Save MakeSave(const std::string& name, const std::vector<uint32_t>& sizes, uint8_t seed) {
  return testing::MakeCodedSave(name, sizes, [](std::size_t i) { return "f" + std::to_string(i); },
                                [seed](std::size_t i, uint32_t k) { return k * 31 + seed * 7 + i; });
}


struct Opened {
  TestHost host;
  std::unique_ptr<TPS2Lib> lib;
  Opened(TestPs2Card& card) : lib(std::make_unique<TPS2Lib>(card, host)) {
    EXPECT_TRUE(lib->DetectCardSize() && lib->LoadFat()) << lib->LastError();
  }
};

std::optional<Ps2Save> Export(TestPs2Card& card, const std::string& name) {
  Opened o(card);
  auto saves = o.lib->ScanSaves();
  if (!saves || !TPS2Lib::SaveExists(saves.value(), name)) return std::nullopt;
  auto got = Opened(card).lib->ExportSaveArchive(name);
  EXPECT_TRUE(got.ok()) << name << ": " << got.error();
  if (!got) return std::nullopt;
  return got.value();
}

std::vector<std::string> Problems(TestPs2Card& card) {
  TestHost host;
  auto report = CheckPs2Card(card, host);
  if (!report) return {"check failed: " + report.error()};
  return report->problems;
}

struct Scenario {
  const char* what;
  std::vector<Ps2Save> before;       // on the card first
  std::function<void(TPS2Lib&)> op;  // the change interrupted
  std::string target;                // the save it changes
  std::optional<Ps2Save> oldTarget;  // as it was (nothing: absent)
  std::optional<Ps2Save> newTarget;  // as the change leaves it (nothing: absent)
};

// pull: the card is pulled after change n; else it stops answering after operation n; or,
// with transient, changes n and n + 1 fail and the library carries on with a working card.
void RunInterrupted(int cls, const Scenario& s, bool pull, uint32_t stride, bool transient = false) {
  const uint32_t unit = cls == 1 ? 16 : 32;
  TestPs2Card base(FormatTestCard(cls), unit);
  for (const auto& save : s.before) ASSERT_EQ(Opened(base).lib->ImportSave(save, false, true), ImportResult::Written);
  // How many operations and changes the uninterrupted change takes.
  TestPs2Card whole(base.Pages(), unit);
  {
    Opened o(whole);
    whole.ResetCounts();
    s.op(*o.lib);
  }
  const uint64_t total = pull || transient ? whole.writes + whole.erases : whole.reads + whole.writes + whole.erases;
  ASSERT_GT(total, 0u);
  for (uint64_t n = 0; n <= total; n += stride) {
    const std::string where = std::string(s.what) + ", class " + std::to_string(cls) +
                              (transient ? ", two changes failing from " : pull ? ", pulled after change " : ", dead after operation ") +
                              std::to_string(n);
    TestPs2Card card(base.Pages(), unit);
    {
      TestHost host;
      TPS2Lib lib(card, host);
      if (transient) card.FailChanges(static_cast<int64_t>(n), 2);
      else if (pull) card.PullAfterChanges(static_cast<int64_t>(n));
      else card.StopAnsweringAfter(static_cast<int64_t>(n));
      if (lib.DetectCardSize() && lib.LoadFat()) s.op(lib);
    }
    card.Revive();
    // Every other save as it was.
    for (const auto& save : s.before) {
      if (save.Name() == s.target) continue;
      const auto got = Export(card, save.Name());
      ASSERT_TRUE(got && SameSave(save, *got)) << where << ": " << save.Name() << " changed";
    }
    const auto got = Export(card, s.target);
    const bool isOld = s.oldTarget ? (got && SameSave(*s.oldTarget, *got)) : !got;
    const bool isNew = s.newTarget ? (got && SameSave(*s.newTarget, *got)) : !got;
    ASSERT_TRUE(isOld || isNew) << where << ": " << s.target << " is neither the old nor the new one";
    const auto problems = Problems(card);
    // Left for the repair: clusters allocated before the entry that was to use them.
    for (const auto& p : problems)
      ASSERT_TRUE(p.find("lost clusters") != std::string::npos || p.find("directory /: chain continues") != std::string::npos)
          << where << ": " << p;
    if (!problems.empty()) {
      TestHost host;
      auto repaired = RepairPs2Card(card, host);
      ASSERT_TRUE(repaired.ok()) << where << ": " << repaired.error();
      ASSERT_TRUE(repaired->ok()) << where << ": " << repaired->remaining.front();
      const auto again = Export(card, s.target);
      ASSERT_EQ(again.has_value(), got.has_value()) << where;
    }
  }
}

std::vector<Scenario> Scenarios(int cls) {
  const Ps2Save a = MakeSave("ALPHA", {964, 30000}, 1);
  const Ps2Save b = MakeSave("BRAVO", {964, 9000, 9000}, 2);
  const Ps2Save b2 = MakeSave("BRAVO", {964, 21000}, 3);
  const Ps2Save c = MakeSave("CHARLIE", {964, 40000}, 4);
  uint32_t free = 0;
  {
    TestPs2Card card(FormatTestCard(cls), cls == 1 ? 16 : 32);
    EXPECT_EQ(Opened(card).lib->ImportSave(a, false, true), ImportResult::Written);
    EXPECT_EQ(Opened(card).lib->ImportSave(b, false, true), ImportResult::Written);
    free = Opened(card).lib->FreeKb();
  }
  // Leaves room for B's new version (25 clusters) beside the old one, and a little more.
  const Ps2Save fill = MakeSave("FILL", {(free - 2 - 25 - 4) * 1024}, 5);
  auto import = [](const Ps2Save& s) { return [s](TPS2Lib& lib) { lib.ImportSave(s, false, true); }; };
  return {
      {"upload", {a, b}, import(c), "CHARLIE", std::nullopt, c},
      {"overwrite", {a, b}, import(b2), "BRAVO", b, b2},
      {"overwrite near full", {a, b, fill}, import(b2), "BRAVO", b, b2},
      {"delete", {a, b}, [](TPS2Lib& lib) { lib.DeleteSave("BRAVO"); }, "BRAVO", b, std::nullopt},
  };
}

TEST(Ps2Safety, InterruptedChangesNeverLoseASave) {
  for (int cls : {1, 2}) {
    for (const auto& s : Scenarios(cls)) {
      // On a 16 MB card this full no free 32-page unit can hold the copy of a unit it relies
      // on in both halves (the table's end and the root): the copy goes page by page.
      for (bool pull : {true, false}) {
        SCOPED_TRACE(s.what);
        RunInterrupted(cls, s, pull, pull ? 1 : 3);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(Ps2Safety, FailedChangesOnAWorkingCardNeverLoseASave) {
  // The library sees failures but the card keeps working: it retries, undoes its table, or
  // (a rewrite whose copy is complete) leaves the rest to the next open, never undoing what
  // that rewrite needs.
  for (const auto& s : Scenarios(1)) {
    SCOPED_TRACE(s.what);
    RunInterrupted(1, s, false, 1, true);
    if (HasFatalFailure()) return;
  }
}

TEST(Ps2Safety, NearFullScenarioReallyIsNearFull) {
  // The near-full overwrite must have room for both versions, and not much more.
  const auto s = Scenarios(1)[2];
  TestPs2Card card(FormatTestCard(1), 16);
  for (const auto& save : s.before) ASSERT_EQ(Opened(card).lib->ImportSave(save, false, true), ImportResult::Written);
  const uint32_t free = Opened(card).lib->FreeKb();
  EXPECT_GE(free, 26u);
  EXPECT_LT(free, 40u);
}

TEST(Ps2Safety, AFullLargeCardIsChangedWithItsCopy) {
  // A 16 MB card filled to the last cluster: no free unit and no erased page of a free
  // cluster. The backup unit holds 29 pages besides the record; the last few pages of a unit
  // relied on in both halves are packed into the record (table and directory pages pack
  // small), so the fill and a delete are made, each with its copy: a pull at every change
  // loses nothing else.
  const Ps2Save a = MakeSave("ALPHA", {964, 20000}, 1);
  const Ps2Save b = MakeSave("BRAVO", {964, 9000}, 2);
  TestPs2Card card(FormatTestCard(2), 32);
  ASSERT_EQ(Opened(card).lib->ImportSave(a, false, true), ImportResult::Written);
  ASSERT_EQ(Opened(card).lib->ImportSave(b, false, true), ImportResult::Written);
  const uint32_t free = Opened(card).lib->FreeKb();
  // The largest save that still fits (its directory and a root cluster besides its data).
  Ps2Save fill;
  for (uint32_t k = 0; k < 8 && fill.files.empty(); ++k) {
    TestPs2Card trial(card.Pages(), 32);
    Opened o(trial);
    const Ps2Save candidate = MakeSave("FILL", {(free - k) * 1024}, 5);
    const ImportResult r = o.lib->ImportSave(candidate, false, true);
    if (r == ImportResult::Written) fill = candidate;
    if (r == ImportResult::Failed) {
      EXPECT_NE(o.lib->LastError().find("not enough space"), std::string::npos) << o.lib->LastError();
    }
  }
  ASSERT_FALSE(fill.files.empty());
  // The fill pulled at each of its last changes (after its data: the table, the root, their
  // copies) and, coarsely, during its data.
  const std::vector<uint8_t> beforeFill = card.Pages();
  uint64_t fillChanges = 0;
  {
    TestPs2Card counted(beforeFill, 32);
    Opened o(counted);
    counted.ResetCounts();
    ASSERT_EQ(o.lib->ImportSave(fill, false, true), ImportResult::Written);
    fillChanges = counted.writes + counted.erases;
  }
  ASSERT_GT(fillChanges, 400u);
  for (uint64_t n = 0; n <= fillChanges; n += n + 400 < fillChanges ? 4001 : 1) {
    TestPs2Card pulled(beforeFill, 32);
    {
      Opened o(pulled);
      pulled.PullAfterChanges(static_cast<int64_t>(n));
      o.lib->ImportSave(fill, false, true);
    }
    const bool died = pulled.Died();
    pulled.Revive();
    for (const Ps2Save* s : {&a, &b}) {
      const auto got = Export(pulled, s->Name());
      ASSERT_TRUE(got && SameSave(*s, *got)) << s->Name() << " changed, fill pulled after change " << n;
    }
    const auto gotFill = Export(pulled, "FILL");
    ASSERT_TRUE(!gotFill || SameSave(fill, *gotFill)) << "fill pulled after change " << n;
    for (const auto& p : Problems(pulled)) ASSERT_NE(p.find("lost clusters"), std::string::npos) << n << ": " << p;
    if (!died) break;
  }
  ASSERT_EQ(Opened(card).lib->ImportSave(fill, false, true), ImportResult::Written);
  ASSERT_EQ(Opened(card).lib->FreeKb(), 0u);
  ASSERT_TRUE(Problems(card).empty());

  TestPs2Card whole(card.Pages(), 32);
  {
    Opened o(whole);
    whole.ResetCounts();
    ASSERT_TRUE(o.lib->DeleteSave("BRAVO")) << o.lib->LastError();
  }
  const uint64_t changes = whole.writes + whole.erases;
  for (uint64_t n = 0; n < changes; ++n) {
    TestPs2Card pulled(card.Pages(), 32);
    {
      Opened o(pulled);
      pulled.PullAfterChanges(static_cast<int64_t>(n));
      o.lib->DeleteSave("BRAVO");
    }
    pulled.Revive();
    for (const Ps2Save* s : {&a, static_cast<const Ps2Save*>(&fill)}) {
      const auto got = Export(pulled, s->Name());
      ASSERT_TRUE(got && SameSave(*s, *got)) << s->Name() << " changed, pulled after change " << n;
    }
    const auto gotB = Export(pulled, "BRAVO");
    ASSERT_TRUE(!gotB || SameSave(b, *gotB)) << "pulled after change " << n;
    for (const auto& p : Problems(pulled)) ASSERT_NE(p.find("lost clusters"), std::string::npos) << n << ": " << p;
  }
}

// --- Repair -----------------------------------------------------------------------------

struct DamagedCard {
  TestPs2Card card{FormatTestCard(1), 16};
  Ps2Save a = MakeSave("ALPHA", {964, 3000}, 1);
  Ps2Save b = MakeSave("BRAVO", {100}, 2);
  DamagedCard() {
    EXPECT_EQ(Opened(card).lib->ImportSave(a, false, true), ImportResult::Written);
    EXPECT_EQ(Opened(card).lib->ImportSave(b, false, true), ImportResult::Written);
    EXPECT_TRUE(Problems(card).empty());
  }
  uint8_t* Page(uint32_t p) { return card.Pages().data() + std::size_t{p} * 512; }
  void SetFat(uint32_t c, uint32_t v) { WriteLe32(std::span(Page(18 + c / 128), 512), 4 * (c % 128), v); }
  uint32_t Fat(uint32_t c) { return ReadLe32(std::span(Page(18 + c / 128), 512), 4 * (c % 128)); }
  // Root: . .. (cluster 0), ALPHA BRAVO (cluster 1). ALPHA: directory 2-3, f0 4, f1 5-7.
  // BRAVO: directory 8-9 (three entries), f0 10.
  Ps2RepairReport Repair() {
    TestHost host;
    auto r = RepairPs2Card(card, host);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : Ps2RepairReport{};
  }
  // The bytes of root entry `index` on the card; null when the root cannot be read.
  uint8_t* RootEntry(uint32_t index) {
    TestHost host;
    TPS2Lib lib(card, host);
    if (!lib.DetectCardSize() || !lib.LoadFat()) return nullptr;
    auto root = lib.ReadRoot();
    return root.ok() ? Page(root->EntryPage(lib.Layout(), index)) : nullptr;
  }
  // Gives root entry `index` a name and, when given, a modification year and a mode.
  void SetRootEntry(uint32_t index, const std::string& name, std::optional<uint16_t> year = std::nullopt,
                    std::optional<uint16_t> mode = std::nullopt) {
    uint8_t* entry = RootEntry(index);
    ASSERT_NE(entry, nullptr);
    std::memset(entry + 0x40, 0, 32);
    std::memcpy(entry + 0x40, name.data(), name.size());
    if (year) {
      const uint8_t time[8] = {0, 1, 2, 3, 4, 5, static_cast<uint8_t>(*year & 0xFF), static_cast<uint8_t>(*year >> 8)};
      std::memcpy(entry + 0x18, time, 8);
    }
    if (mode) WriteLe16(std::span(entry, 512), 0, *mode);
  }
  void ExpectBothWhole() {
    const auto gotA = Export(card, "ALPHA");
    const auto gotB = Export(card, "BRAVO");
    EXPECT_TRUE(gotA && SameSave(a, *gotA));
    EXPECT_TRUE(gotB && SameSave(b, *gotB));
  }
};

struct Damaged : ::testing::Test, DamagedCard {};

TEST_F(Damaged, LayoutIsAsTheCasesAssume) {
  EXPECT_EQ(Fat(0), 0x80000001u);
  EXPECT_EQ(Fat(3), 0xFFFFFFFFu);  // ALPHA's directory: 2, 3
  EXPECT_EQ(Fat(7), 0xFFFFFFFFu);  // f1: 5, 6, 7
  EXPECT_EQ(Fat(9), 0xFFFFFFFFu);  // BRAVO's directory: 8, 9
  EXPECT_EQ(Fat(10), 0xFFFFFFFFu);
  EXPECT_TRUE(Repair().repaired.empty());
}

TEST_F(Damaged, RepairFixesEachKindOfDamage) {
  struct Case {
    const char* what;
    std::function<void(DamagedCard&)> damage;
    const char* found;     // part of the problem a check reports
    const char* repaired;  // part of the repair's line
  };
  const Case cases[] = {
      {"lost clusters", [](DamagedCard& d) { d.SetFat(50, 0xFFFFFFFF); d.SetFat(51, 0x80000034); d.SetFat(52, 0xFFFFFFFF); },
       "lost clusters", "freed 3 lost clusters"},
      {"long file chain", [](DamagedCard& d) { d.SetFat(7, 0x80000014); d.SetFat(20, 0xFFFFFFFF); }, "its chain has 4", "cut its chain"},
      {"long directory chain", [](DamagedCard& d) { d.SetFat(9, 0x80000015); d.SetFat(21, 0xFFFFFFFF); }, "continues after its last entry",
       "cut its chain"},
  };
  for (const auto& c : cases) {
    DamagedCard d;
    c.damage(d);
    const auto problems = Problems(d.card);
    ASSERT_FALSE(problems.empty()) << c.what;
    EXPECT_NE(problems.front().find(c.found), std::string::npos) << c.what << ": " << problems.front();
    const auto report = d.Repair();
    ASSERT_FALSE(report.repaired.empty()) << c.what;
    EXPECT_NE(report.repaired.front().find(c.repaired), std::string::npos) << c.what << ": " << report.repaired.front();
    EXPECT_TRUE(report.ok()) << c.what << ": " << (report.remaining.empty() ? "" : report.remaining.front());
    d.ExpectBothWhole();
    EXPECT_TRUE(d.Repair().repaired.empty()) << c.what << ": a second repair finds nothing";
  }
}

// A chain that shares clusters with another is cross-linked: the repair must cut neither, or
// it frees (or ends) the other's chain and a sound save is lost.
TEST_F(Damaged, CrossLinkedChainsAreNotCut) {
  struct Case {
    const char* what;
    std::function<void(DamagedCard&)> damage;
    bool alphaSurvives;
  };
  const Case cases[] = {
      {"a save directory pointing at the root's cluster",
       [](DamagedCard& d) {
         TestHost host;
         TPS2Lib lib(d.card, host);
         ASSERT_TRUE(lib.DetectCardSize() && lib.LoadFat());
         auto root = lib.ReadRoot();
         ASSERT_TRUE(root.ok());
         uint8_t* entry = d.Page(root->EntryPage(lib.Layout(), 2));  // ALPHA
         WriteLe32(std::span(entry, 512), 0x04, 2);
         WriteLe32(std::span(entry, 512), 0x10, 0);
       },
       false},
      {"a directory chain running on into a file's chain", [](DamagedCard& d) { d.SetFat(9, 0x8000000A); }, true},
  };
  for (const auto& c : cases) {
    DamagedCard d;
    c.damage(d);
    ASSERT_FALSE(Problems(d.card).empty()) << c.what;
    d.Repair();
    const auto gotB = Export(d.card, "BRAVO");
    EXPECT_TRUE(gotB && SameSave(d.b, *gotB)) << c.what;
    if (c.alphaSurvives) {
      const auto gotA = Export(d.card, "ALPHA");
      EXPECT_TRUE(gotA && SameSave(d.a, *gotA)) << c.what;
    }
    EXPECT_EQ(d.Fat(0), 0x80000001u) << c.what << ": the root's chain is whole";
    EXPECT_EQ(d.Fat(10), 0xFFFFFFFFu) << c.what << ": BRAVO's file keeps its cluster";
  }
}

TEST_F(Damaged, DotEntriesOfASaveDirectoryAreChecked) {
  TestHost host;
  TPS2Lib lib(card, host);
  ASSERT_TRUE(lib.DetectCardSize() && lib.LoadFat());
  const uint32_t bravoDir = lib.Layout().ClusterPage(8);
  for (uint32_t entry : {0u, 1u}) {
    DamagedCard d;
    std::memset(d.Page(bravoDir + entry), 0xFF, 512);
    const auto problems = Problems(d.card);
    ASSERT_FALSE(problems.empty()) << "entry " << entry;
    EXPECT_NE(problems.front().find("entry " + std::to_string(entry) + " is not a sound"), std::string::npos) << problems.front();
  }
}

TEST_F(Damaged, ADamagedSuperblockIsNotRepairedOnItsTablesWord) {
  WriteLe32(std::span(Page(0), 512), 0x3C, 5);  // the root directory's cluster
  SetFat(50, 0xFFFFFFFF);                        // a lost cluster the repair would free
  const std::vector<uint8_t> before(card.Pages().begin(), card.Pages().end());
  TestHost host;
  auto repaired = RepairPs2Card(card, host);
  ASSERT_FALSE(repaired.ok());
  EXPECT_NE(repaired.error().find("superblock is damaged"), std::string::npos) << repaired.error();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), card.Pages().begin())) << "the card is unchanged";
}

TEST_F(Damaged, DuplicateNamesKeepTheNewerAndRenameTheOther) {
  // A second ALPHA, older than the first: entry 4 of the root.
  const Ps2Save other = MakeSave("OTHER", {500}, 6);
  ASSERT_EQ(Opened(card).lib->ImportSave(other, false, true), ImportResult::Written);
  SetRootEntry(4, "ALPHA", 2000);
  SetRootEntry(2, "ALPHA", 2016);
  const auto problems = Problems(card);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("two entries named ALPHA"), std::string::npos) << problems[0];

  const auto report = Repair();
  ASSERT_EQ(report.repaired.size(), 1u);
  EXPECT_NE(report.repaired[0].find("is now ALPHA~1"), std::string::npos) << report.repaired[0];
  EXPECT_TRUE(report.ok());
  ExpectBothWhole();  // the newer ALPHA kept its name
  const auto renamed = Export(card, "ALPHA~1");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->files.size(), 1u);
  EXPECT_EQ(renamed->files[0].data, other.files[0].data);
}

// A save directory claiming more entries than its chain holds keeps its chain: the count is
// what is wrong, and cutting to it (0xFFFFFFFF once wrapped to one cluster) would drop entries.
TEST_F(Damaged, ADirectoryWhoseCountDoesNotFitKeepsItsChain) {
  for (const uint32_t count : {0xFFFFFFFFu, 0xFFFFFFFEu, 5u}) {
    SCOPED_TRACE(count);
    DamagedCard d;
    uint8_t* alpha = d.RootEntry(2);
    ASSERT_NE(alpha, nullptr);
    WriteLe32(std::span(alpha, 512), 4, count);  // ALPHA's entry count
    const auto problems = Problems(d.card);
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems[0].find("entries do not fit its 2 clusters"), std::string::npos) << problems[0];

    for (int pass = 0; pass < 2; ++pass) EXPECT_TRUE(d.Repair().repaired.empty()) << "pass " << pass;
    EXPECT_EQ(d.Fat(2), 0x80000003u);
    EXPECT_EQ(d.Fat(3), 0xFFFFFFFFu);
    EXPECT_EQ(Problems(d.card), problems);
  }
}

// A file entry in the root that shares a save's name is renamed, however new it is: the save
// keeps the name it is found by.
TEST_F(Damaged, ASaveKeepsItsNameBesideANewerEntryThatIsNoSave) {
  const Ps2Save other = MakeSave("OTHER", {500}, 6);
  ASSERT_EQ(Opened(card).lib->ImportSave(other, false, true), ImportResult::Written);
  SetRootEntry(2, "ALPHA", 2000);
  SetRootEntry(4, "ALPHA", 2030, 0x8497);  // a file, newer than the save

  const auto report = Repair();
  const auto renamed = std::find_if(report.repaired.begin(), report.repaired.end(),
                                    [](const std::string& line) { return line.find("is now ALPHA~1") != std::string::npos; });
  ASSERT_NE(renamed, report.repaired.end()) << ::testing::PrintToString(report.repaired);
  EXPECT_NE(renamed->find("(entry 4)"), std::string::npos) << *renamed;
  ExpectBothWhole();
}

// The name a repair gives a duplicate is one no other save answers to: a save named "ALPHA~1 "
// is found as "ALPHA~1", so the renamed one becomes ALPHA~2.
TEST_F(Damaged, ARenamedSaveNeverHidesAnother) {
  const Ps2Save other = MakeSave("OTHER", {500}, 6);
  const Ps2Save blank = MakeSave("BLANK", {700}, 7);
  ASSERT_EQ(Opened(card).lib->ImportSave(other, false, true), ImportResult::Written);
  ASSERT_EQ(Opened(card).lib->ImportSave(blank, false, true), ImportResult::Written);
  SetRootEntry(4, "ALPHA", 2000);
  SetRootEntry(2, "ALPHA", 2016);
  SetRootEntry(5, "ALPHA~1 ");

  const auto report = Repair();
  ASSERT_EQ(report.repaired.size(), 1u);
  EXPECT_NE(report.repaired[0].find("is now ALPHA~2"), std::string::npos) << report.repaired[0];
  EXPECT_TRUE(report.ok());
  // As the program asks for a save: by the name without its blanks.
  for (const auto& [name, save] : {std::pair{"ALPHA~1", &blank}, {"ALPHA~2", &other}}) {
    const auto got = Opened(card).lib->ExportSaveArchive(name);
    ASSERT_TRUE(got.ok()) << name << ": " << got.error();
    EXPECT_EQ(got->files[0].data, save->files[0].data) << name;
  }
}

// A root whose "." and ".." entries were overwritten by directory entries: they point at the
// root's own cluster, so as saves they would show the root's entries as their files, and a repair
// of the root would change them.
TEST_F(Damaged, TheRootsOwnEntriesAreNeverASave) {
  SetRootEntry(0, "GHOST");
  SetRootEntry(1, "GHOST2");
  const auto problems = Problems(card);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("entry 0 is not a sound"), std::string::npos) << problems[0];

  auto listed = Opened(card).lib->ScanSaves();
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::string> names;
  for (const auto& s : listed.value()) names.push_back(s.dir.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"ALPHA", "BRAVO"}));
  auto ghost = Opened(card).lib->ExportSaveArchive("GHOST");
  ASSERT_FALSE(ghost.ok());
  EXPECT_NE(ghost.error().find("no save named"), std::string::npos) << ghost.error();
  Repair();
  ExpectBothWhole();
}

TEST_F(Damaged, AnInterruptedRewriteIsFinishedAtTheNextOpen) {
  // Pull the card at each change of an upload until one leaves a complete backup copy
  // behind; the next open (here: the repair's) writes it into its block.
  const Ps2Save c = MakeSave("CHARLIE", {964, 20000}, 4);
  bool seen = false;
  for (int64_t n = 0; n < 400 && !seen; ++n) {
    TestPs2Card cut(card.Pages(), 16);
    {
      TestHost host;
      TPS2Lib lib(cut, host);
      cut.PullAfterChanges(n);
      if (!lib.DetectCardSize() || !lib.LoadFat()) continue;
      if (lib.ImportSave(c, false, true) == ImportResult::Written) break;
    }
    cut.Revive();
    const uint8_t* record = cut.Pages().data() + std::size_t{1022 * 16 + 1} * 512;
    if (ReadLe32(std::span(record, 512), 0) == 0xFFFFFFFFu) continue;
    seen = true;
    TestHost host;
    auto report = RepairPs2Card(cut, host);
    ASSERT_TRUE(report.ok()) << report.error();
    ASSERT_FALSE(report->repaired.empty());
    EXPECT_NE(report->repaired.front().find("finished the interrupted rewrite"), std::string::npos) << report->repaired.front();
    EXPECT_TRUE(report->ok()) << report->remaining.front();
    const uint8_t* after = cut.Pages().data() + std::size_t{1022 * 16} * 512;
    EXPECT_EQ(ReadLe32(std::span(after, 1024), 0), 0xFFFFFFFFu);  // the record is gone
    const auto gotA = Export(cut, "ALPHA");
    EXPECT_TRUE(gotA && SameSave(a, *gotA));
  }
  EXPECT_TRUE(seen) << "no change left a complete backup copy";
}

TEST(Ps2Check, FindsAShortImageAndAMissingSuperblock) {
  TestPs2Card whole(FormatTestCard(1), 16);
  std::vector<uint8_t> cut = whole.Pages();
  cut.resize(cut.size() - 64 * 512);
  TestPs2Card shorter(cut, 16);
  auto problems = Problems(shorter);
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(problems.front().find("shorter than its superblock says"), std::string::npos) << problems.front();

  std::vector<uint8_t> blank = whole.Pages();
  std::fill(blank.begin(), blank.begin() + 512, uint8_t{0xFF});
  TestPs2Card noSuper(blank, 16);
  problems = Problems(noSuper);
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(problems.front().find("superblock: missing"), std::string::npos) << problems.front();
}

TEST(Ps2Check, SampleCardChecksCleanAndNeedsNoRepair) {
  const auto path = std::filesystem::path(MEMDECK_SAMPLES_DIR) / "mc01.ps2";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "samples not found in " << MEMDECK_SAMPLES_DIR;
  auto pages = ReadPs2ImageFile(path);
  ASSERT_TRUE(pages.ok()) << pages.error();
  TestPs2Card card(pages.value(), 16);
  EXPECT_EQ(Problems(card), std::vector<std::string>{});
  TestHost host;
  auto report = RepairPs2Card(card, host);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_TRUE(report->repaired.empty());
  EXPECT_EQ(card.Pages(), pages.value());
}

}  // namespace
}  // namespace memdeck

namespace memdeck {
namespace {

TEST(Ps2Card, SeveralChangesThroughOneOpenLibrary) {
  // A front end opens once and changes the card several times: the cache follows its own writes.
  TestPs2Card card(FormatTestCard(1), 16);
  TestHost host;
  TPS2Lib lib(card, host);
  ASSERT_TRUE(lib.DetectCardSize() && lib.LoadFat());
  const Ps2Save a = MakeSave("ALPHA", {964, 3000}, 1);
  const Ps2Save b = MakeSave("BRAVO", {964, 40000}, 2);
  const Ps2Save a2 = MakeSave("ALPHA", {964, 9000}, 3);
  ASSERT_EQ(lib.ImportSave(a, true, true), ImportResult::Written) << lib.LastError();
  ASSERT_EQ(lib.ImportSave(b, true, true), ImportResult::Written) << lib.LastError();
  ASSERT_EQ(lib.ImportSave(a2, true, true), ImportResult::Written) << lib.LastError();
  ASSERT_TRUE(lib.DeleteSave("BRAVO")) << lib.LastError();
  ASSERT_EQ(lib.ImportSave(b, true, true), ImportResult::Written) << lib.LastError();
  EXPECT_EQ(Problems(card), std::vector<std::string>{});
  const auto gotA = Export(card, "ALPHA");
  const auto gotB = Export(card, "BRAVO");
  EXPECT_TRUE(gotA && SameSave(a2, *gotA));
  EXPECT_TRUE(gotB && SameSave(b, *gotB));
}

// A superblock naming block 0 (the superblock's own) or a block of the allocatable area as a
// backup block: the card is opened and changed without ever erasing or writing there.
TEST(Ps2Card, BackupBlocksNamedInsideTheCardAreNeverErased) {
  struct Case {
    const char* what;
    uint32_t backupBlock2;
  };
  const Case cases[] = {{"block 0", 0}, {"a block of saves", 100}};
  for (const auto& c : cases) {
    std::vector<uint8_t> pages = FormatTestCard(1);
    WriteLe32(std::span(pages).first(kPs2PageSize), 0x44, c.backupBlock2);
    const std::vector<uint8_t> block(pages.begin() + std::size_t{c.backupBlock2} * kPs2PagesPerBlock * kPs2PageSize,
                                     pages.begin() + std::size_t{c.backupBlock2 + 1} * kPs2PagesPerBlock * kPs2PageSize);
    TestPs2Card card(std::move(pages), 16);
    TestHost host;
    TPS2Lib lib(card, host);
    ASSERT_TRUE(lib.DetectCardSize() && lib.LoadFat()) << c.what << ": " << lib.LastError();
    const Ps2Save a = MakeSave("ALPHA", {964, 3000}, 1);
    ASSERT_EQ(lib.ImportSave(a, true, true), ImportResult::Written) << c.what << ": " << lib.LastError();
    const auto& now = card.Pages();
    if (c.backupBlock2 == 0) {
      EXPECT_TRUE(std::equal(block.begin(), block.end(), now.begin())) << c.what << ": the superblock's block changed";
    }
    const auto got = Export(card, "ALPHA");
    EXPECT_TRUE(got && SameSave(a, *got)) << c.what;
    TPS2Lib again(card, host);
    EXPECT_TRUE(again.DetectCardSize() && again.Superblock().has_value()) << c.what;
  }
}

}  // namespace
}  // namespace memdeck
