// PS1 cards pulled out at every frame write of an import, a replace and a delete: the frames'
// order alone must keep every other save as it was and the changed one old or new; what is
// left (blocks no save links to, two saves of one name) the repair settles.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "memdeck/ps1card/ps1_card_image.h"
#include "memdeck/ps1card/ps1_card_lib.h"
#include "memdeck/ps1card/ps1_check.h"
#include "ps1_test_support.h"

namespace memdeck {
namespace {

using test::MakeSave;
using test::PlaceSave;
using test::PutDirectoryFrame;

// A PS1 card in memory that stops taking writes (and answering) after n of them.
class PulledPs1Card final : public CardPort {
 public:
  explicit PulledPs1Card(std::vector<uint8_t> image) : image_(std::move(image)) {}
  int32_t Ps2Read(int32_t, uint8_t*, int32_t) override { return -1; }
  int32_t Ps2Write(int32_t, uint8_t*, int32_t) override { return -1; }
  int32_t Ps2Erase(int32_t) override { return -1; }
  int32_t Ps1Read(int32_t frame, uint8_t* buffer, int32_t) override {
    if (dead_ || frame < 0 || frame >= 1024) return -1;
    std::memcpy(buffer, image_.data() + frame * 128, 128);
    return 128;
  }
  int32_t Ps1Write(int32_t frame, uint8_t* buffer, int32_t) override {
    ++writes;
    if (dead_ || (left_ >= 0 && left_-- == 0)) dead_ = true;
    if (dead_ || frame < 0 || frame >= 1024) return -1;
    std::memcpy(image_.data() + frame * 128, buffer, 128);
    return 128;
  }
  void PullAfterWrites(int64_t n) { left_ = n; }
  std::vector<uint8_t>& Image() { return image_; }
  int64_t writes = 0;

 private:
  std::vector<uint8_t> image_;
  int64_t left_ = -1;
  bool dead_ = false;
};

std::optional<std::vector<uint8_t>> Exported(std::vector<uint8_t> image, const std::string& name) {
  PulledPs1Card card(std::move(image));
  RecordingHost host;
  TPS1Lib lib(card, host);
  if (!lib.LoadDirectory() || !lib.FindSave(name)) return std::nullopt;
  int blocks = 0;
  auto got = lib.ExportSave(name, blocks);
  EXPECT_TRUE(got) << name;
  if (!got) return std::nullopt;
  return std::vector<uint8_t>(got->begin() + 128, got->end());  // the data, without the frame
}

struct Scenario {
  const char* what;
  std::vector<Ps1Save> before;
  std::function<void(TPS1Lib&)> op;
  std::string target;
  std::optional<Ps1Save> oldTarget, newTarget;
};

TEST(Ps1Safety, PulledAtEveryWriteNeverLosesASave) {
  const Ps1Save a = MakeSave("BESLES-ALPHA", 2, 1);
  const Ps1Save b = MakeSave("BESLES-BRAVO", 3, 2);
  const Ps1Save b2 = MakeSave("BESLES-BRAVO", 2, 3);
  const Ps1Save c = MakeSave("BESLES-CHARLIE", 4, 4);
  const Ps1Save fill = MakeSave("BESLES-FILL", 8, 5);  // leaves 2 free blocks beside A and B
  auto import = [](const Ps1Save& s) { return [s](TPS1Lib& lib) { lib.ImportSaveFile(s, true, true); }; };
  const Scenario scenarios[] = {
      {"upload", {a, b}, import(c), "BESLES-CHARLIE", std::nullopt, c},
      {"replace", {a, b}, import(b2), "BESLES-BRAVO", b, b2},
      {"replace near full", {a, b, fill}, import(b2), "BESLES-BRAVO", b, b2},
      {"delete", {a, b}, [](TPS1Lib& lib) { lib.DeleteSave("BESLES-BRAVO"); }, "BESLES-BRAVO", b, std::nullopt},
  };
  for (const auto& s : scenarios) {
    PulledPs1Card base(FormatPs1CardImage());
    {
      RecordingHost host;
      TPS1Lib lib(base, host);
      ASSERT_TRUE(lib.LoadDirectory());
      for (const auto& save : s.before) ASSERT_TRUE(lib.ImportSaveFile(save, true, true)) << s.what;
    }
    PulledPs1Card whole(base.Image());
    {
      RecordingHost host;
      TPS1Lib lib(whole, host);
      ASSERT_TRUE(lib.LoadDirectory());
      s.op(lib);
    }
    ASSERT_GT(whole.writes, 0) << s.what;
    for (int64_t n = 0; n <= whole.writes; ++n) {
      const std::string where = std::string(s.what) + ", pulled at write " + std::to_string(n);
      PulledPs1Card card(base.Image());
      {
        RecordingHost host;
        TPS1Lib lib(card, host);
        ASSERT_TRUE(lib.LoadDirectory());
        card.PullAfterWrites(n);
        s.op(lib);
      }
      auto verify = [&](const std::vector<uint8_t>& image, bool repaired) {
        for (const auto& save : s.before) {
          if (save.Name() == s.target) continue;
          const auto got = Exported(image, save.Name());
          ASSERT_TRUE(got && *got == save.data) << where << ": " << save.Name() << " changed";
        }
        const auto got = Exported(image, s.target);
        const bool isOld = s.oldTarget ? got && *got == s.oldTarget->data : !got;
        const bool isNew = s.newTarget ? got && *got == s.newTarget->data : !got;
        ASSERT_TRUE(isOld || isNew) << where << (repaired ? " (repaired)" : "") << ": neither old nor new";
      };
      verify(card.Image(), false);
      const Ps1CheckResult check = Ps1Check(card.Image());
      for (const auto& p : check.problems)
        ASSERT_TRUE(p.find("no save links to it") != std::string::npos || p.find("name already used") != std::string::npos)
            << where << ": " << p;
      if (check.Clean()) continue;
      PulledPs1Card fixed(card.Image());
      RecordingHost host;
      auto report = RepairPs1Card(fixed, host);
      ASSERT_TRUE(report.ok()) << where << ": " << report.error();
      ASSERT_TRUE(Ps1Check(fixed.Image()).Clean()) << where << ": " << Ps1Check(fixed.Image()).problems.front();
      verify(fixed.Image(), true);
    }
  }
}

TEST(Ps1Repair, SettlesEachKindOfDamage) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* found;
    const char* repaired;
  };
  const Case cases[] = {
      {"orphan blocks", [](std::vector<uint8_t>& im) { PutDirectoryFrame(im, 9, 0x52, 0, 10, ""); PutDirectoryFrame(im, 10, 0x53, 0, 0xFFFF, ""); },
       "no save links to it", "freed 2 blocks"},
      {"broken last link", [](std::vector<uint8_t>& im) { PutDirectoryFrame(im, 3, 0x53, 0, 0x0040, ""); }, "outside the card",
       "its chain ends at block 4"},
      {"two saves of one name", [](std::vector<uint8_t>& im) { PlaceSave(im, {6}, "BESLES-ALPHA", "OTHER", 0x44); }, "name already used",
       "is now \"BESLES-ALPHA~1\""},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> image = FormatPs1CardImage();
    PlaceSave(image, {0, 1}, "BESLES-ALPHA", "A", 0x22);
    PlaceSave(image, {2, 3}, "BESLES-BRAVO", "B", 0x33);
    ASSERT_TRUE(Ps1Check(image).Clean());
    const std::vector<uint8_t> sound = image;
    c.damage(image);
    const auto problems = Ps1Check(image).problems;
    ASSERT_FALSE(problems.empty()) << c.what;
    EXPECT_NE(problems.front().find(c.found), std::string::npos) << c.what << ": " << problems.front();
    PulledPs1Card card(image);
    RecordingHost host;
    auto report = RepairPs1Card(card, host);
    ASSERT_TRUE(report.ok()) << report.error();
    ASSERT_FALSE(report->repaired.empty()) << c.what;
    EXPECT_NE(report->repaired.front().find(c.repaired), std::string::npos) << c.what << ": " << report->repaired.front();
    EXPECT_TRUE(report->ok()) << c.what;
    EXPECT_TRUE(Ps1Check(card.Image()).Clean()) << c.what;
    for (const char* name : {"BESLES-ALPHA", "BESLES-BRAVO"}) {
      const auto want = Exported(sound, name);
      const auto got = Exported(card.Image(), name);
      EXPECT_TRUE(want && got && *want == *got) << c.what << ": " << name;
    }
    PulledPs1Card again(card.Image());
    auto second = RepairPs1Card(again, host);
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(second->repaired.empty()) << c.what << ": " << second->repaired.front();
  }
}

// A repair mends the directory, never save data: a save whose first block lost its "SC"
// header is still there afterwards, and the report says what remains.
TEST(Ps1Repair, WhatItCannotMendRemainsInTheReport) {
  std::vector<uint8_t> image = FormatPs1CardImage();
  PlaceSave(image, {0, 1}, "BESLES-ALPHA", "A", 0x22);
  PlaceSave(image, {2}, "BESLES-BRAVO", "B", 0x33);
  PutDirectoryFrame(image, 9, 0x52, 0, 0xFFFF, "");  // an orphan block, which the repair frees
  image[(2 + 1) * 8192] = 'X';                         // BRAVO's header, which it cannot mend
  const std::vector<uint8_t> before = image;
  PulledPs1Card card(image);
  RecordingHost host;
  auto report = RepairPs1Card(card, host);
  ASSERT_TRUE(report.ok()) << report.error();
  ASSERT_EQ(report->repaired.size(), 1u);
  EXPECT_NE(report->repaired.front().find("freed 1 block"), std::string::npos) << report->repaired.front();
  EXPECT_FALSE(report->ok());
  ASSERT_EQ(report->remaining.size(), 1u);
  EXPECT_NE(report->remaining.front().find("does not start with \"SC\""), std::string::npos) << report->remaining.front();
  EXPECT_EQ(report->remaining, Ps1Check(card.Image()).problems);
  EXPECT_TRUE(std::equal(before.begin() + 8192, before.end(), card.Image().begin() + 8192)) << "save data changed";
}

TEST(Ps1Repair, TheSaveMarkedSupersededIsTheOneRenamed) {
  std::vector<uint8_t> image = FormatPs1CardImage();
  PlaceSave(image, {0}, "BESLES-SAME", "OLD", 0x22);
  PlaceSave(image, {5}, "BESLES-SAME", "NEW", 0x55);
  uint8_t* old = image.data() + 128;  // directory frame 1
  old[kPs1SupersededByte] = kPs1SupersededMark;
  uint8_t sum = 0;
  for (int i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum ^ old[i]);
  old[127] = sum;
  PulledPs1Card card(image);
  RecordingHost host;
  auto report = RepairPs1Card(card, host);
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report->ok());
  const auto kept = Exported(card.Image(), "BESLES-SAME");
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)[8000], 0x55);
  const auto renamed = Exported(card.Image(), "BESLES-SAME~1");
  ASSERT_TRUE(renamed);
  EXPECT_EQ((*renamed)[8000], 0x22);
}

// Two saves sharing blocks: ALPHA (2 blocks) reads 1, 2 and its last block links on to 3;
// BRAVO (3 blocks) reads 4, 2, 3. Which one is right is not for the repair to guess: ending
// ALPHA's chain at block 2, or freeing block 3 that only BRAVO reaches, would lose BRAVO.
TEST(Ps1Repair, CrossLinkedSavesStillExportAfterIt) {
  std::vector<uint8_t> image = FormatPs1CardImage();
  PlaceSave(image, {0, 1, 2}, "BESLES-ALPHA", "A", 0x22);
  PlaceSave(image, {3, 1, 2}, "BESLES-BRAVO", "B", 0x33);
  PutDirectoryFrame(image, 0, 0x51, 2 * 8192, 1, "BESLES-ALPHA");
  const std::vector<uint8_t> before = image;
  const auto alpha = Exported(before, "BESLES-ALPHA");
  const auto bravo = Exported(before, "BESLES-BRAVO");
  ASSERT_TRUE(alpha && bravo);
  ASSERT_FALSE(Ps1Check(before).Clean());
  PulledPs1Card card(image);
  RecordingHost host;
  auto report = RepairPs1Card(card, host);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_FALSE(report->ok());
  EXPECT_EQ(report->remaining, Ps1Check(card.Image()).problems);
  EXPECT_EQ(Exported(card.Image(), "BESLES-ALPHA"), alpha);
  EXPECT_EQ(Exported(card.Image(), "BESLES-BRAVO"), bravo);
}

// The name a repair gives a duplicate is one no other save answers to: a save named
// "BESLES-SAME~1 " is found as "BESLES-SAME~1", so the renamed one becomes "~2".
TEST(Ps1Repair, ARenamedSaveNeverHidesAnother) {
  std::vector<uint8_t> image = FormatPs1CardImage();
  PlaceSave(image, {0}, "BESLES-SAME", "OLD", 0x22);
  PlaceSave(image, {3}, "BESLES-SAME~1 ", "BLANK", 0x33);
  PlaceSave(image, {5}, "BESLES-SAME", "NEW", 0x55);
  PulledPs1Card card(image);
  RecordingHost host;
  auto report = RepairPs1Card(card, host);
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report->ok());
  ASSERT_EQ(report->repaired.size(), 1u);
  EXPECT_NE(report->repaired.front().find("is now \"BESLES-SAME~2\""), std::string::npos) << report->repaired.front();
  for (const auto& [name, fill] : {std::pair{"BESLES-SAME", 0x22}, {"BESLES-SAME~1", 0x33}, {"BESLES-SAME~2", 0x55}}) {
    const auto got = Exported(card.Image(), name);
    ASSERT_TRUE(got) << name;
    EXPECT_EQ((*got)[8000], fill) << name;
  }
}

}  // namespace
}  // namespace memdeck
