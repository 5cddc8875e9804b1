// 64 MB cards in the virtual USB adapter (a card image), which reaches every page: saves past
// page 16384 and past page 65535 are written, read back, overwritten, deleted, checked and
// repaired. The same image in the virtual parallel adapter (16-bit pages, as both real
// adapters) is read but never changed: its backup blocks lie out of reach.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cardlink.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "memdeck/ps2card/ps2_check.h"
#include "memdeck/ps2card/ps2_image.h"
#include "memdeck/ps2card/tps2lib.h"
#include "ps2_test_card.h"
#include "test_host.h"

namespace memdeck {
namespace {

namespace fs = std::filesystem;
using testing::SameSave;
using testing::TestHost;

Ps2Save MakeSave(const std::string& name, const std::vector<uint32_t>& sizes, uint8_t seed) {
  return testing::MakeCodedSave(name, sizes, [](std::size_t i) { return "f" + std::to_string(i); },
                                [seed](std::size_t i, uint32_t k) { return k * 29 + seed * 11 + i + (k >> 9); });
}


std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class LargeCard : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("CARDLINK_SIM_FAULT");
    // Memory-backed when there is one: the pull test rewrites a 32 MB image a hundred times.
    std::error_code ec;
    const fs::path tmp = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string templ = (tmp / "memdeck-large-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    image_ = dir_ / "card.mcd";
  }
  // A formatted card of the size class without ECC, a page at a time.
  void MakeImage(int sizeClass) {
    std::ofstream out(image_, std::ios::binary);
    const auto stamp = Ps2TimeNow();
    std::array<uint8_t, kPs2PageSize> page{};
    for (uint32_t p = 0; p < (16384u << (sizeClass - 1)); ++p) {
      FormattedPs2Page(sizeClass, p, stamp, page);
      out.write(reinterpret_cast<const char*>(page.data()), kPs2PageSize);
    }
  }
  void TearDown() override {
    CloseDevice();
    ::unsetenv("CARDLINK_DEVICE");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Opens the image in the named virtual adapter (a fault planned for its first operation
  // may take the card away at once).
  void Insert(const std::string& adapter, bool mayFail = false) {
    CloseDevice();
    ::setenv("CARDLINK_DEVICE", (adapter + ":" + image_.string()).c_str(), 1);
    ASSERT_EQ(OpenDevice(), 1);
    const int32_t card = GetCard();
    if (!mayFail) {
      ASSERT_EQ(card, CARDLINK_CARD_PS2);
    }
  }
  std::vector<std::string> Problems() {
    TestHost host;
    auto report = CheckPs2Card(CardlinkPort(), host);
    if (!report) return {"check failed: " + report.error()};
    return report->problems;
  }
  std::optional<Ps2Save> Export(const std::string& name) {
    TestHost host;
    TPS2Lib lib(CardlinkPort(), host);
    if (!lib.DetectCardSize() || !lib.LoadFat()) return std::nullopt;
    auto got = lib.ExportSaveArchive(name);
    if (!got) return std::nullopt;
    return got.value();
  }

  fs::path dir_;
  fs::path image_;
};

TEST_F(LargeCard, SavesPastPage65535InTheVirtualUsbAdapter) {
  MakeImage(4);
  Insert("image");
  EXPECT_EQ(CardlinkPort().Ps2PageReach(), 131072u);
  std::vector<Ps2Save> saves;
  for (int i = 0; i < 10; ++i)
    saves.push_back(MakeSave("BESLES-640" + std::to_string(i), {964, 3500000 + 1000u * static_cast<uint32_t>(i)},
                             static_cast<uint8_t>(i + 1)));
  uint32_t freeBefore = 0;
  {
    TestHost host;
    TPS2Lib lib(CardlinkPort(), host);
    ASSERT_TRUE(lib.DetectCardSize() && lib.LoadFat()) << lib.LastError();
    EXPECT_EQ(lib.CardSizeClass(), 4);
    EXPECT_EQ(lib.Layout().allocEnd, (131072u - lib.Layout().firstAllocPage) / 2 - 16);
    freeBefore = lib.FreeKb();
    for (const auto& s : saves) ASSERT_EQ(lib.ImportSave(s, false, true), ImportResult::Written) << s.Name() << lib.LastError();
  }
  EXPECT_EQ(Problems(), std::vector<std::string>{});
  // Where the last saves' data lies: past the 8 MB mark and past page 65535.
  {
    TestHost host;
    TPS2Lib lib(CardlinkPort(), host);
    ASSERT_TRUE(lib.DetectCardSize() && lib.LoadFat());
    EXPECT_LT(lib.FreeKb(), freeBefore - 34000);
    auto listed = lib.ScanSaves();
    ASSERT_TRUE(listed.ok()) << listed.error();
    uint32_t highest = 0;
    std::size_t past16k = 0;
    for (const auto& node : listed.value()) {
      for (const auto& child : node.children) {
        if (child.Name == "." || child.Name == ".." || child.Size == 0) continue;
        auto chain = lib.FatCache().Chain(child.Cluster, lib.Layout().allocEnd);
        ASSERT_TRUE(chain.ok());
        const uint32_t last = lib.Layout().ClusterPage(chain->back());
        highest = std::max(highest, last);
        if (lib.Layout().ClusterPage(chain->front()) >= 16384) ++past16k;
      }
    }
    EXPECT_GT(highest, 65536u);
    EXPECT_GE(past16k, 3u);
  }
  for (const auto& s : saves) {
    const auto got = Export(s.Name());
    ASSERT_TRUE(got && SameSave(s, *got)) << s.Name();
  }
  // Overwrite one, delete another; every other save stays equal, the card checks clean.
  const Ps2Save replaced = MakeSave("BESLES-6409", {964, 2000000}, 99);
  {
    TestHost host;
    TPS2Lib lib(CardlinkPort(), host);
    ASSERT_TRUE(lib.DetectCardSize() && lib.LoadFat());
    ASSERT_EQ(lib.ImportSave(replaced, false, true), ImportResult::Written) << lib.LastError();
  }
  {
    TestHost host;
    TPS2Lib lib(CardlinkPort(), host);
    ASSERT_TRUE(lib.DetectCardSize() && lib.LoadFat());
    ASSERT_TRUE(lib.DeleteSave("BESLES-6403")) << lib.LastError();
  }
  EXPECT_EQ(Problems(), std::vector<std::string>{});
  for (const auto& s : saves) {
    const auto got = Export(s.Name());
    if (s.Name() == "BESLES-6403") {
      EXPECT_FALSE(got.has_value());
    } else if (s.Name() == "BESLES-6409") {
      ASSERT_TRUE(got && SameSave(replaced, *got));
    } else {
      ASSERT_TRUE(got && SameSave(s, *got)) << s.Name();
    }
  }
  {
    TestHost host;
    auto repaired = RepairPs2Card(CardlinkPort(), host);
    ASSERT_TRUE(repaired.ok()) << repaired.error();
    EXPECT_TRUE(repaired->repaired.empty());
    EXPECT_TRUE(repaired->ok());
  }
  // A fresh process view of the file: the changes reached the image.
  ASSERT_EQ(CloseDevice(), 1);
  Insert("image");
  EXPECT_EQ(Problems(), std::vector<std::string>{});
  const auto got = Export("BESLES-6400");
  ASSERT_TRUE(got && SameSave(saves[0], *got));
}

TEST_F(LargeCard, SixteenBitAdapterReadsTheLowerHalfAndChangesNothing) {
  MakeImage(4);
  Insert("image");
  const Ps2Save save = MakeSave("BESLES-64LOW", {964, 5000}, 3);
  {
    TestHost host;
    TPS2Lib lib(CardlinkPort(), host);
    ASSERT_TRUE(lib.DetectCardSize() && lib.LoadFat());
    ASSERT_EQ(lib.ImportSave(save, false, true), ImportResult::Written) << lib.LastError();
  }
  ASSERT_EQ(CloseDevice(), 1);
  const std::vector<uint8_t> before = FileBytes(image_);

  Insert("image-parallel");
  EXPECT_EQ(CardlinkPort().Ps2PageReach(), 65536u);
  const auto got = Export("BESLES-64LOW");
  ASSERT_TRUE(got && SameSave(save, *got));
  EXPECT_EQ(Problems(), std::vector<std::string>{});
  {
    TestHost host;
    TPS2Lib lib(CardlinkPort(), host);
    ASSERT_TRUE(lib.DetectCardSize() && lib.LoadFat());
    EXPECT_EQ(lib.ImportSave(MakeSave("BESLES-64NEW", {964}, 4), false, true), ImportResult::Failed);
    EXPECT_FALSE(lib.DeleteSave("BESLES-64LOW"));
    EXPECT_FALSE(lib.EraseCard());
  }
  ASSERT_EQ(CloseDevice(), 1);
  EXPECT_TRUE(FileBytes(image_) == before);
}

// A 32 MB card with no free 32-page unit left: an upload pulled at operation after operation
// (the adapter's pull fault), then a fresh open. Every other save backs up as it was, the new
// one is there whole or not at all, and the card checks clean (or with lost clusters only,
// which the repair frees).
TEST_F(LargeCard, UploadsToANearlyFullCardSurviveAPullAnywhere) {
  MakeImage(3);
  Insert("image");
  const Ps2Save a = MakeSave("BESLES-32A", {964, 30000}, 1);
  const Ps2Save b = MakeSave("BESLES-32B", {964, 9000, 9000}, 2);
  const Ps2Save c = MakeSave("BESLES-32C", {964, 8000}, 3);
  Ps2Save fill;
  {
    TestHost host;
    TPS2Lib lib(CardlinkPort(), host);
    ASSERT_TRUE(lib.DetectCardSize() && lib.LoadFat());
    ASSERT_EQ(lib.ImportSave(a, false, true), ImportResult::Written);
    ASSERT_EQ(lib.ImportSave(b, false, true), ImportResult::Written);
    // Room for C (11 clusters and a root cluster) and a few more: less than a free unit.
    fill = MakeSave("BESLES-32FILL", {(lib.FreeKb() - 2 - 14) * 1024}, 5);
    ASSERT_EQ(lib.ImportSave(fill, false, true), ImportResult::Written) << lib.LastError();
    ASSERT_LT(lib.FreeKb(), 16u);
    ASSERT_GE(lib.FreeKb(), 12u);
  }
  ASSERT_EQ(CloseDevice(), 1);
  const fs::path base = dir_ / "base.mcd";
  fs::copy_file(image_, base);

  int runs = 0;
  bool finished = false;
  for (int n = 1; n < 5000 && !finished; n += 3) {
    const std::string where = "pulled at operation " + std::to_string(n);
    fs::copy_file(base, image_, fs::copy_options::overwrite_existing);
    ::setenv("CARDLINK_SIM_FAULT", ("pull:" + std::to_string(n)).c_str(), 1);
    Insert("image", true);
    ::unsetenv("CARDLINK_SIM_FAULT");
    {
      TestHost host;
      TPS2Lib lib(CardlinkPort(), host);
      finished = lib.DetectCardSize() && lib.LoadFat() && lib.ImportSave(c, false, true) == ImportResult::Written;
    }
    Insert("image");  // a fresh open, the card back in
    ++runs;
    for (const Ps2Save* s : {&a, &b, static_cast<const Ps2Save*>(&fill)}) {
      const auto got = Export(s->Name());
      ASSERT_TRUE(got && SameSave(*s, *got)) << where << ": " << s->Name() << " changed";
    }
    const auto gotC = Export(c.Name());
    ASSERT_TRUE(!gotC || SameSave(c, *gotC)) << where << ": the new save is damaged";
    if (finished) {
      ASSERT_TRUE(gotC.has_value()) << where;
    }
    const auto problems = Problems();
    for (const auto& p : problems) ASSERT_NE(p.find("lost clusters"), std::string::npos) << where << ": " << p;
    if (!problems.empty()) {
      TestHost host;
      auto repaired = RepairPs2Card(CardlinkPort(), host);
      ASSERT_TRUE(repaired.ok()) << where << ": " << repaired.error();
      ASSERT_TRUE(repaired->ok()) << where << ": " << repaired->remaining.front();
    }
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(runs, 40) << "the upload takes fewer operations than thought";
}

TEST(LargeCardErase, TheSuperblockNamesTheEraseUnit) {
  // A 64 MB card whose superblock names another erase block, or erased bytes of 0x00, is read
  // but not changed.
  const struct {
    const char* what;
    uint16_t pagesPerBlock;
    uint8_t flags;
    bool changeable;
  } cases[] = {{"16-page blocks", 16, 0x2B, true}, {"32-page blocks", 32, 0x2B, false}, {"erased reads 0", 16, 0x3B, false}};
  for (const auto& c : cases) {
    Ps2Superblock sb;
    sb.clustersPerCard = 65536;
    sb.pagesPerBlock = c.pagesPerBlock;
    sb.cardFlags = c.flags;
    struct NoCard final : CardPort {
      int32_t Ps2Read(int32_t, uint8_t*, int32_t) override { return -1; }
      int32_t Ps2Write(int32_t, uint8_t*, int32_t) override { return -1; }
      int32_t Ps2Erase(int32_t) override { return 0; }
      int32_t Ps1Read(int32_t, uint8_t*, int32_t) override { return -1; }
      int32_t Ps1Write(int32_t, uint8_t*, int32_t) override { return -1; }
    } port;
    TestHost host;
    TPS2Lib lib(port, host);
    lib.SetLayout(Ps2Layout::ForClass(4), sb);
    EXPECT_EQ(lib.EraseUnitKnown(), c.changeable) << c.what;
    if (!c.changeable) {
      EXPECT_FALSE(lib.LastError().empty()) << c.what;
    }
  }
}

}  // namespace
}  // namespace memdeck
