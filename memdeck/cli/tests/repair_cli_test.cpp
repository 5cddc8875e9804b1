// memdeck-cli check --repair and the overwrite a full card has no room for, end to end: the
// built program over card images damaged or filled in the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "memdeck/cli/tests/cli_test_support.h"
#include "memdeck/core/recording_host.h"
#include "memdeck/ps1card/ps1_card_image.h"
#include "memdeck/ps1card/ps1_check.h"
#include "memdeck/ps1card/tests/ps1_test_support.h"
#include "memdeck/ps2card/ps2_image.h"
#include "memdeck/ps2card/tests/ps2_test_card.h"
#include "memdeck/ps2card/tps2lib.h"
#include "memdeck/saves/psu.h"
#include "memdeck/saves/xps_archive.h"

namespace memdeck {
namespace {

namespace fs = std::filesystem;

using clitest::Bytes;
using clitest::CliRun;
using clitest::Put;
using clitest::Sh;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// True when a "repaired: " line of out holds part.
bool RepairedLine(const std::string& out, const std::string& part) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("repaired: ") && Has(line, part)) return true;
  return false;
}

// A PS2 save of one file of `bytes` bytes, filled from seed.
Ps2Save MakePs2Save(const std::string& name, uint32_t bytes, uint8_t seed) {
  Ps2Save a;
  a.header = Ps2DirEntry::Make(kPs2ModeDirectory, 3, name);
  a.dot = Ps2DirEntry::Make(kPs2ModeDirectory, 0, ".");
  a.dotdot = Ps2DirEntry::Make(kPs2ModeDirectory, 0, "..");
  Ps2SaveFile f;
  f.entry = Ps2DirEntry::Make(kPs2ModeFile, bytes, "data");
  f.data.resize(bytes);
  for (uint32_t i = 0; i < bytes; ++i) f.data[i] = static_cast<uint8_t>(i * 7 + seed + i / 4096);
  a.files.push_back(f);
  return a;
}

bool SameFiles(const Ps2Save& x, const Ps2Save& y) {
  if (x.Name() != y.Name() || x.files.size() != y.files.size()) return false;
  for (std::size_t i = 0; i < x.files.size(); ++i)
    if (x.files[i].data != y.files[i].data) return false;
  return true;
}

// The PS2 card's pages with a library over a copy of them, to find what a case damages.
class Ps2Pages {
 public:
  explicit Ps2Pages(std::vector<uint8_t> pages) : pages_(std::move(pages)), card_(pages_), lib_(card_, host_) {
    EXPECT_TRUE(lib_.DetectCardSize() && lib_.LoadFat());
  }
  std::vector<uint8_t>& Bytes() { return pages_; }
  TPS2Lib& Lib() { return lib_; }
  const Ps2SaveNode& Save(const std::string& name) {
    if (!saves_) saves_ = lib_.ScanSaves().value();
    const auto it = std::find_if(saves_->begin(), saves_->end(), [&](const Ps2SaveNode& n) { return n.dir.Name == name; });
    EXPECT_NE(it, saves_->end()) << name;
    return *it;
  }
  // The save's one data file's clusters in chain order.
  std::vector<uint32_t> FileChain(const std::string& name) {
    std::vector<uint32_t> chain;
    for (const TPS2Dir& child : Save(name).children) {
      if (child.Name != "data") continue;
      for (uint32_t c = child.Cluster; c != 0xFFFFFF && chain.size() < 64; c = lib_.FollowChain(c, 1)) chain.push_back(c);
    }
    return chain;
  }
  void SetFat(uint32_t cluster, uint32_t value) {
    const auto page = lib_.TablePageLocation(cluster / 128);
    ASSERT_TRUE(page.ok());
    WriteLe32(Page(page.value()), 4 * (cluster % 128), value);
  }
  std::span<uint8_t> Page(uint32_t page) { return std::span(pages_).subspan(std::size_t{page} * kPs2PageSize, kPs2PageSize); }

 private:
  std::vector<uint8_t> pages_;
  MemoryPs2Card card_;
  RecordingHost host_;
  TPS2Lib lib_;
  std::optional<std::vector<Ps2SaveNode>> saves_;
};

class CardCareCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = clitest::FreshTestDir("repair_cli_");
    fs::create_directories(dir_ / "up");
  }
  void TearDown() override { fs::remove_all(dir_); }

  CliRun Cli(const std::string& args, const std::string& env = "") {
    return clitest::RunInShell(
        "env " + env + " " + Sh(MEMDECK_CLI_PATH) + " --device " + Sh("image:" + card_.string()) + " " + args, dir_);
  }

  // The files in folder named prefix + YYYYMMDD-HHMMSS + ext.
  static std::vector<fs::path> Stamped(const fs::path& folder, const std::string& prefix, const std::string& ext) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (name.size() != prefix.size() + 15 + ext.size() || !name.starts_with(prefix) || !name.ends_with(ext)) continue;
      const std::string stamp = name.substr(prefix.size(), 15);
      bool digits = stamp[8] == '-';
      for (std::size_t i = 0; i < stamp.size(); ++i) digits = digits && (i == 8 || std::isdigit(static_cast<unsigned char>(stamp[i])) != 0);
      if (digits) found.push_back(e.path());
    }
    return found;
  }

  fs::path Psu(const Ps2Save& save, const fs::path& folder) {
    const fs::path p = folder / (save.Name() + ".psu");
    EXPECT_TRUE(WriteWholeFile(p, SerializePsu(save)).ok());
    return p;
  }

  // A formatted PS2 image holding ALPHA (one 3000-byte file) and BRAVO (one 100-byte file).
  void TwoSavePs2Card() {
    card_ = dir_ / "card.ps2";
    ASSERT_EQ(Cli("format-image " + Sh(card_.string()) + " --kind ps2").code, 0);
    ASSERT_EQ(Cli("upload " + Sh(Psu(alpha_, dir_).string()) + " " + Sh(Psu(bravo_, dir_).string())).code, 0);
    ASSERT_EQ(Cli("check").code, 0);
  }
  std::vector<uint8_t> Ps2CardPages() {
    auto pages = ReadPs2ImageFile(card_);
    EXPECT_TRUE(pages.ok()) << pages.error();
    return pages.ok() ? pages.value() : std::vector<uint8_t>{};
  }
  void PutPs2CardPages(const std::vector<uint8_t>& pages) { ASSERT_TRUE(WritePs2ImageFile(card_, pages, true).ok()); }
  Ps2Save BackupOf(const std::string& name) {
    const fs::path out = dir_ / (name + "-backup.psu");
    fs::remove(out);
    EXPECT_EQ(Cli("backup " + Sh(name) + " " + Sh(out.string())).code, 0) << name;
    auto save = LoadSaveArchive(out);
    EXPECT_TRUE(save.ok()) << name;
    return save.ok() ? save.value() : Ps2Save{};
  }

  // Runs check --repair on the damaged card; checks the copy kept first is the card as it
  // was, each repair line names what it did, and the card checks clean afterwards.
  void RepairAndExpect(const std::vector<uint8_t>& damaged, const std::string& ext, const std::string& repairedPart) {
    const CliRun broken = Cli("check");
    EXPECT_EQ(broken.code, 1) << broken.out;
    const CliRun r = Cli("check --repair");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(RepairedLine(r.out, repairedPart)) << r.out;
    EXPECT_TRUE(Has(r.out, "no problems found")) << r.out;
    const auto copies = Stamped(card_.parent_path(), card_.stem().string() + "-before-repair-", ext);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(Has(r.out, copies[0].string())) << r.out;
    if (ext == ".ps2") {
      auto kept = ReadPs2ImageFile(copies[0]);
      ASSERT_TRUE(kept.ok()) << kept.error();
      EXPECT_TRUE(kept.value() == damaged) << "the copy is not the card as it was";
    } else {
      EXPECT_TRUE(Bytes(copies[0]) == damaged) << "the copy is not the card as it was";
    }
    EXPECT_EQ(Cli("check").code, 0);
    // A copy is never written over, and the next one may fall in the same second.
    fs::remove(copies[0]);
    const CliRun again = Cli("check --repair");
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_TRUE(Has(again.out, "nothing to repair")) << again.out;
    for (const fs::path& p : Stamped(card_.parent_path(), card_.stem().string() + "-before-repair-", ext)) fs::remove(p);
  }

  fs::path dir_;
  fs::path card_;
  Ps2Save alpha_ = MakePs2Save("ALPHA", 3000, 1);
  Ps2Save bravo_ = MakePs2Save("BRAVO", 100, 2);
};

TEST_F(CardCareCli, Ps2RepairFixesEachKindOfDamageAfterKeepingACopy) {
  struct Case {
    const char* what;
    std::function<void(Ps2Pages&)> damage;
    const char* repaired;
  };
  const Case cases[] = {
      {"lost clusters", [](Ps2Pages& p) { p.SetFat(300, 0x80000000 | 301); p.SetFat(301, 0xFFFFFFFF); }, "freed 2 lost clusters"},
      {"chain past the file's end",
       [](Ps2Pages& p) {
         const auto chain = p.FileChain("ALPHA");
         ASSERT_EQ(chain.size(), 3u);
         p.SetFat(chain.back(), 0x80000000 | 310);
         p.SetFat(310, 0xFFFFFFFF);
       },
       "cut its chain"},
      {"two saves of one name",
       [](Ps2Pages& p) {
         auto root = p.Lib().ReadRoot();
         ASSERT_TRUE(root.ok());
         auto entry = p.Page(root->EntryPage(p.Lib().Layout(), p.Save("BRAVO").rootIndex));
         std::memset(entry.data() + 0x40, 0, 32);
         std::memcpy(entry.data() + 0x40, "ALPHA", 5);
       },
       "ALPHA~1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    TwoSavePs2Card();
    Ps2Pages pages(Ps2CardPages());
    c.damage(pages);
    PutPs2CardPages(pages.Bytes());
    RepairAndExpect(pages.Bytes(), ".ps2", c.repaired);
    // Every save's data is whole: the renamed one is the other's.
    EXPECT_EQ(Cli("list").code, 0);
    if (std::string(c.what) == "two saves of one name") {
      const Ps2Save kept = BackupOf("ALPHA");
      const Ps2Save renamed = BackupOf("ALPHA~1");
      EXPECT_TRUE((kept.files[0].data == alpha_.files[0].data && renamed.files[0].data == bravo_.files[0].data) ||
                  (kept.files[0].data == bravo_.files[0].data && renamed.files[0].data == alpha_.files[0].data));
    } else {
      EXPECT_TRUE(SameFiles(BackupOf("ALPHA"), alpha_));
      EXPECT_TRUE(SameFiles(BackupOf("BRAVO"), bravo_));
    }
  }
}

TEST_F(CardCareCli, Ps2RepairFinishesARewriteAPowerLossInterrupted) {
  TwoSavePs2Card();
  const Ps2Save charlie = MakePs2Save("CHARLIE", 20000, 3);
  // Pull the card at each change of an upload until one leaves a complete backup copy of a
  // block behind (its record in backup block 2).
  const std::vector<uint8_t> start = Ps2CardPages();
  for (int64_t n = 0; n < 400; ++n) {
    testing::TestPs2Card cut(start, 16);
    {
      RecordingHost host;
      TPS2Lib lib(cut, host);
      cut.PullAfterChanges(n);
      if (!lib.DetectCardSize() || !lib.LoadFat()) continue;
      if (lib.ImportSave(charlie, false, true) == ImportResult::Written) break;
    }
    const uint8_t* record = cut.Pages().data() + std::size_t{1022 * 16 + 1} * kPs2PageSize;
    if (ReadLe32(std::span(record, kPs2PageSize), 0) == 0xFFFFFFFFu) continue;
    PutPs2CardPages(cut.Pages());
    const CliRun r = Cli("check --repair");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "repaired: finished the interrupted rewrite")) << r.out;
    // The copy is the card as the power loss left it, record and all.
    const auto copies = Stamped(dir_, "card-before-repair-", ".ps2");
    ASSERT_EQ(copies.size(), 1u);
    auto kept = ReadPs2ImageFile(copies[0]);
    ASSERT_TRUE(kept.ok());
    EXPECT_TRUE(kept.value() == cut.Pages());
    EXPECT_EQ(Cli("check").code, 0);
    EXPECT_TRUE(SameFiles(BackupOf("ALPHA"), alpha_));
    EXPECT_TRUE(SameFiles(BackupOf("BRAVO"), bravo_));
    return;
  }
  FAIL() << "no change left a complete backup copy";
}

TEST_F(CardCareCli, RepairIsRefusedWhenTheCopyCannotBeWritten) {
  TwoSavePs2Card();
  Ps2Pages pages(Ps2CardPages());
  pages.SetFat(300, 0xFFFFFFFF);
  PutPs2CardPages(pages.Bytes());
  // Every name the copy can take in the next seconds is taken already: a copy is never
  // written over, so there is none, and no repair.
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now - 1; t <= now + 10; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    Put(dir_ / ("card-before-repair-" + std::string(stamp) + ".ps2"), {1, 2, 3});
  }
  const auto before = Bytes(card_);
  const CliRun r = Cli("check --repair");
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Has(r.err, "not repaired")) << r.err;
  EXPECT_TRUE(Has(r.err, "exists already")) << r.err;
  EXPECT_TRUE(Bytes(card_) == before) << "the card changed without a copy";
}

TEST_F(CardCareCli, Ps1RepairFreesOrphansAndRenamesDuplicates) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* repaired;
  };
  const Case cases[] = {
      {"orphan blocks",
       [](std::vector<uint8_t>& image) {
         test::PutDirectoryFrame(image, 7, 0x52, 0, 8, "");
         test::PutDirectoryFrame(image, 8, 0x53, 0, 0xFFFF, "");
       },
       "freed 2 blocks"},
      {"two saves of one name", [](std::vector<uint8_t>& image) { test::PlaceSave(image, {10}, "BESLES-00001ONE", "AGAIN", 0x44); },
       "BESLES-00001ONE~1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    card_ = dir_ / "card.mcd";
    std::vector<uint8_t> image = FormatPs1CardImage();
    test::PlaceSave(image, {0}, "BESLES-00001ONE", "ONE", 0x21);
    test::PlaceSave(image, {2, 5}, "BESLES-00002TWO", "TWO", 0x22);
    ASSERT_TRUE(Ps1Check(image).Clean());
    c.damage(image);
    Put(card_, image);
    RepairAndExpect(image, ".mcd", c.repaired);
    EXPECT_TRUE(Ps1Check(Bytes(card_)).Clean());
    EXPECT_TRUE(Has(Cli("list").out, "BESLES-00002TWO\t16"));
  }
}

TEST_F(CardCareCli, Ps2OverwriteWithoutRoomForBothBacksTheOldSaveUpFirst) {
  card_ = dir_ / "card.ps2";
  ASSERT_EQ(Cli("format-image " + Sh(card_.string()) + " --kind ps2").code, 0);
  const Ps2Save old = MakePs2Save("ALPHA", 2000 * 1024, 1);
  ASSERT_EQ(Cli("upload " + Sh(Psu(old, dir_).string())).code, 0);
  const CliRun info = Cli("info");
  const long freeKb = std::stol(info.out.substr(info.out.find("free_kb: ") + 9));
  const Ps2Save fill = MakePs2Save("FILL", static_cast<uint32_t>(freeKb - 500 - 4) * 1024, 9);
  ASSERT_EQ(Cli("upload " + Sh(Psu(fill, dir_).string())).code, 0);
  const Ps2Save fresh = MakePs2Save("ALPHA", 2300 * 1024, 5);
  const fs::path upload = Psu(fresh, dir_ / "up");

  const auto before = Bytes(card_);
  const CliRun refused = Cli("--yes upload --no-backup " + Sh(upload.string()));
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(Has(refused.err, "cannot hold the old and the new ALPHA")) << refused.err;
  EXPECT_TRUE(Bytes(card_) == before);
  EXPECT_TRUE(Stamped(dir_ / "up", "ALPHA-old-", ".psu").empty());

  const CliRun r = Cli("--yes upload " + Sh(upload.string()));
  ASSERT_EQ(r.code, 0) << r.err;
  const auto backups = Stamped(dir_ / "up", "ALPHA-old-", ".psu");
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(r.out, "backed up the old ALPHA to " + backups[0].string() + "\n");
  auto kept = LoadSaveArchive(backups[0]);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_TRUE(SameFiles(kept.value(), old));
  EXPECT_TRUE(SameFiles(BackupOf("ALPHA"), fresh));
  EXPECT_TRUE(SameFiles(BackupOf("FILL"), fill));
  EXPECT_EQ(Cli("check").code, 0);
}

TEST_F(CardCareCli, Ps1OverwriteWithoutRoomForBothBacksTheOldSaveUpFirst) {
  card_ = dir_ / "card.mcd";
  std::vector<uint8_t> image = FormatPs1CardImage();
  test::PlaceSave(image, {0, 1, 2, 3, 4}, "BESLES-00001OLD", "OLD", 0x21);
  test::PlaceSave(image, {5, 6, 7, 8, 9, 10, 11, 12, 13}, "BESLES-00002FILL", "FILL", 0x22);
  Put(card_, image);
  const Ps1Save fresh = test::MakeSave("BESLES-00001OLD", 6, 7);
  const fs::path upload = dir_ / "up" / "new.mcs";
  Put(upload, fresh.Serialize());

  const CliRun refused = Cli("--yes upload --no-backup " + Sh(upload.string()));
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(Has(refused.err, "--no-backup")) << refused.err;
  EXPECT_TRUE(Bytes(card_) == image);

  const CliRun r = Cli("--yes upload " + Sh(upload.string()));
  ASSERT_EQ(r.code, 0) << r.err;
  const auto backups = Stamped(dir_ / "up", "BESLES-00001OLD-old-", ".ps1");
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(r.out, "backed up the old BESLES-00001OLD to " + backups[0].string() + "\n");
  const auto kept = Bytes(backups[0]);
  ASSERT_EQ(kept.size(), 128u + 5 * 8192);
  EXPECT_TRUE(std::equal(kept.begin() + 128, kept.end(), image.begin() + 8192));  // blocks 1..5 in order
  ASSERT_EQ(Cli("backup BESLES-00001OLD " + Sh((dir_ / "now.ps1").string())).code, 0);
  const auto now = Bytes(dir_ / "now.ps1");
  ASSERT_EQ(now.size(), 128u + 6 * 8192);
  EXPECT_TRUE(std::equal(now.begin() + 128, now.end(), fresh.data.begin()));
  const auto after = Bytes(card_);
  EXPECT_TRUE(Ps1Check(after).Clean());
  EXPECT_TRUE(std::equal(after.begin() + 6 * 8192, after.begin() + 15 * 8192, image.begin() + 6 * 8192));  // FILL untouched
}

// A card failing once at any point of such an overwrite never loses the save: the card then
// holds the old or the new one whole, and the old one is in its backup file.
TEST_F(CardCareCli, Ps1OverwriteWithoutRoomForBothNeverLosesTheSave) {
  card_ = dir_ / "card.mcd";
  std::vector<uint8_t> image = FormatPs1CardImage();
  test::PlaceSave(image, {0, 1, 2, 3, 4}, "BESLES-00001OLD", "OLD", 0x21);
  test::PlaceSave(image, {5, 6, 7, 8, 9, 10, 11, 12, 13}, "BESLES-00002FILL", "FILL", 0x22);
  const std::vector<uint8_t> oldData(image.begin() + 8192, image.begin() + 6 * 8192);
  const Ps1Save fresh = test::MakeSave("BESLES-00001OLD", 6, 7);
  const fs::path upload = dir_ / "up" / "new.mcs";
  Put(upload, fresh.Serialize());
  bool wroteBack = false;
  for (int n = 20; n <= 1100; n += 60) {
    SCOPED_TRACE("nak at operation " + std::to_string(n));
    Put(card_, image);
    for (const fs::path& p : Stamped(dir_ / "up", "BESLES-00001OLD-old-", ".ps1")) fs::remove(p);
    const CliRun r = Cli("--yes upload " + Sh(upload.string()), "CARDLINK_SIM_FAULT=nak:" + std::to_string(n));
    wroteBack = wroteBack || Has(r.err, "the old save was written back");
    const auto after = Bytes(card_);
    EXPECT_TRUE(Ps1Check(after).Clean()) << r.err;
    const fs::path now = dir_ / "now.ps1";
    fs::remove(now);
    ASSERT_EQ(Cli("backup BESLES-00001OLD " + Sh(now.string())).code, 0) << r.err;
    const auto held = Bytes(now);
    const bool isOld = held.size() == 128 + oldData.size() && std::equal(oldData.begin(), oldData.end(), held.begin() + 128);
    const bool isNew = held.size() == 128 + fresh.data.size() && std::equal(fresh.data.begin(), fresh.data.end(), held.begin() + 128);
    EXPECT_TRUE(isOld || isNew) << r.err;
    for (const fs::path& p : Stamped(dir_ / "up", "BESLES-00001OLD-old-", ".ps1")) {
      const auto kept = Bytes(p);
      EXPECT_TRUE(kept.size() == 128 + oldData.size() && std::equal(oldData.begin(), oldData.end(), kept.begin() + 128));
    }
  }
  EXPECT_TRUE(wroteBack) << "no fault fell between the delete and the end of the new save";
}

}  // namespace
}  // namespace memdeck
