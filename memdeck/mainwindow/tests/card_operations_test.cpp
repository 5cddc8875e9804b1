// Start-up, Open and the card operations end to end over the virtual adapter, with card
// images made here and the card checked afterwards by the card libraries' checkers.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "memdeck/saves/psu.h"
#include "memdeck/mainwindow/progress_bar.h"
#include "memdeck/ps2card/ps2_image.h"
#include "test_support.h"

namespace memdeck::ui {
namespace {

using namespace test;

QStringList PcCaptions(const MainWindow& window) {
  QStringList names;
  for (const PcItem& item : window.PcItems()) names << item.caption;
  return names;
}

class CardOperations : public CardFolderTest {
 protected:
  std::unique_ptr<TestWindow> StartWindow() {
    auto window = std::make_unique<TestWindow>(ExeDir(), CardlinkAdapter());
    window->Start();
    return window;
  }
  std::unique_ptr<TestWindow> OpenWindow() {
    auto window = StartWindow();
    window->CatalogClick();
    return window;
  }
  static int RowOf(const MainWindow& window, const QString& name) {
    return static_cast<int>(CardNames(window).indexOf(name));
  }
};

constexpr const char* kSaveButtons[] = {"AppendSaver", "BackupSaver", "DeleteSaver", "EditSaver",
                                        "SendMail",    "CalculatorButton", "EditorButton"};

TEST_F(CardOperations, StartUpShowsTheCardKindAndItsPcList) {
  MakePs2Image(Card("a.ps2"), {SavePsu("ON-CARD", "t", 100)});
  MakePs1Image(Card("a.mcd"), {Ps1File('Q', "BESLES-00001", "On card")});
  Write(Savers() + "/pc.psu", SavePsu("PC-PS2", "t", 10));
  Write(Savers() + "/pc.ps1", Ps1File('Q', "PC-PS1", "t"));
  struct Case {
    QString device;
    int kind;
    const char* cardName;
    QStringList pcList;
    bool usb;
  };
  const Case cases[] = {
      {"image:" + Card("a.ps2"), 2, "PS2 Card", {"PC-PS2"}, true},
      {"image:" + Card("a.mcd"), 1, "PS1 Card", {"PC-PS1"}, true},
      {"image:" + Card("missing.ps2"), 0, "UNKNOW CARD", {}, false},
  };
  for (const Case& c : cases) {
    UseDevice(c.device);
    auto window = StartWindow();
    EXPECT_EQ(window->CardKind(), c.kind) << c.device.toStdString();
    EXPECT_EQ(window->CardNameLabel()->text(), c.cardName);
    EXPECT_EQ(PcCaptions(*window), c.pcList);
    EXPECT_EQ(window->Savertableview()->count(), 0);  // the card is read only by Open
    EXPECT_EQ(!window->UsbImage()->isHidden(), c.usb);
    for (const char* name : kSaveButtons) EXPECT_FALSE(window->Button(name)->isEnabled()) << name;
    EXPECT_FALSE(window->Button("Format1")->isEnabled());  // offered once the card was opened
    EXPECT_TRUE(window->Button("Catalog")->isEnabled());
    EXPECT_FALSE(window->Device().IsOpen());
    EXPECT_TRUE(window->warnings.isEmpty()) << window->warnings.join('\n').toStdString();
  }
}

TEST_F(CardOperations, OpenListsPs2SavesWithTitlesSizesAndCountedFreeSpace) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "First save", 3000),
                               SavePsu("BESLES-22222", "\x82\x60\x82\x61", 40000)});
  Write(Savers() + "/first.psu", SavePsu("BESLES-11111", "First save", 3000));
  UseDevice("image:" + Card("a.ps2"));
  auto window = OpenWindow();
  ASSERT_EQ(CardNames(*window), (QStringList{"BESLES-11111", "BESLES-22222"}));
  uint32_t freeClusters = 0;
  EXPECT_TRUE(CheckPs2Image(Card("a.ps2"), &freeClusters).empty());
  EXPECT_EQ(window->SizeLabel()->text(), QString::number(freeClusters));
  EXPECT_EQ(window->FreeKBytes(), freeClusters);
  int used = 0;
  for (const CardSave& save : window->CardSaves()) used += save.kilobytes;
  EXPECT_NE(window->SizeLabel()->text(), QString::number(7998 - used));  // not the estimate
  EXPECT_TRUE(window->Savertableview()->item(1)->text().endsWith(
      QStringLiteral("%1KB").arg(window->CardSaves()[1].kilobytes)));
  for (const char* name : kSaveButtons) EXPECT_TRUE(window->Button(name)->isEnabled()) << name;
  EXPECT_TRUE(window->Button("Format1")->isEnabled());
  EXPECT_FALSE(window->PStoPC()->isHidden());
  EXPECT_FALSE(window->PCtoPS()->isHidden());
  EXPECT_FALSE(window->Device().IsOpen());

  Select(window->Savertableview(), 0);
  EXPECT_EQ(window->GameNameLabel()->text(), "First save");
  Select(window->Savertableview(), 1);
  EXPECT_EQ(window->GameNameLabel()->text(), QString::fromUtf8("ＡＢ"));
  Select(window->Savertableview(), -1);
  EXPECT_EQ(window->GameNameLabel()->text(), " ");
  Select(window->ListView(), 0);
  EXPECT_EQ(window->GameNameLabel()->text(), "First save");

  Select(window->Savertableview(), 0);
  window->show();
  EXPECT_TRUE(window->grab().save(QStringLiteral("mainwindow_open.png")));
}

TEST_F(CardOperations, OpenListsPs1SavesWithIconsAndFreeSpace) {
  MakePs1Image(Card("a.mcd"), {Ps1File('Q', "BESLES-00001", "One"), Ps1File('Q', "BESLES-00002", "Two")});
  UseDevice("image:" + Card("a.mcd"));
  auto window = OpenWindow();
  ASSERT_EQ(CardNames(*window), (QStringList{"BESLES-00001", "BESLES-00002"}));
  EXPECT_EQ(window->SizeLabel()->text(), "104");
  EXPECT_FALSE(window->CardSaves()[0].icon.isNull());
  EXPECT_TRUE(window->Button("Format1")->isEnabled());  // a fresh directory
  Select(window->Savertableview(), 1);
  EXPECT_EQ(window->GameNameLabel()->text(), "Two    size:8KB");
}

TEST_F(CardOperations, Ps2BackupAsksBeforeOverwritingAndWritesACheckedArchive) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "First save", 3000)});
  UseDevice("image:" + Card("a.ps2"));
  auto window = OpenWindow();
  Select(window->Savertableview(), 0);
  const QString target = Savers() + "/mine.psu";
  window->backupPath = target;
  window->BackupSaverClick();
  EXPECT_EQ(window->backupFileName, "BESLES-11111.psu");
  EXPECT_EQ(window->backupFolder, Savers());
  auto archive = ParsePsu(ReadAll(target));
  ASSERT_TRUE(archive.ok()) << archive.error();
  EXPECT_EQ(archive->Name(), "BESLES-11111");
  EXPECT_EQ(window->completions, QStringList{"Backup Complete!"});
  EXPECT_EQ(PcCaptions(*window), QStringList{"BESLES-11111"});  // the PC list shows the new file

  // An existing file is replaced only after Yes.
  Write(target, Bytes(10, 1));
  window->answers = {false};
  window->BackupSaverClick();
  EXPECT_EQ(window->questions.back(), "Are you sure to overwrite this : " + target + " file?");
  EXPECT_EQ(ReadAll(target), Bytes(10, 1));
  EXPECT_EQ(window->completions.size(), 1);

  // Cancelling the save dialog writes nothing.
  window->backupPath.clear();
  window->BackupSaverClick();
  EXPECT_EQ(window->completions.size(), 1);

  // The arrow refreshes the PC list.
  window->backupPath = Savers() + "/arrow.psu";
  window->PStoPCClick();
  EXPECT_TRUE(QFileInfo::exists(Savers() + "/arrow.psu"));
  EXPECT_EQ(PcCaptions(*window), QStringList{"BESLES-11111"});  // mine.psu holds junk now

  // Work copies for the edit and mail actions: the save's name, each in a folder of its own.
  Select(window->Savertableview(), 0);
  const QString first = window->ExportSelected(false, false, false);
  const QString second = window->ExportSelected(false, false, false);
  const QString edit = window->ExportSelected(false, true, false);
  window->Device().Close();
  EXPECT_NE(first, second);
  EXPECT_EQ(QFileInfo(first).fileName(), "BESLES-11111.psu");
  EXPECT_EQ(QFileInfo(second).fileName(), "BESLES-11111.psu");
  EXPECT_EQ(QFileInfo(edit).fileName(), "BESLES-11111Edit.psu");
  EXPECT_EQ(QFileInfo(QFileInfo(first).absolutePath()).absolutePath(), Savers() + "/Temp");
  EXPECT_TRUE(ParsePsu(ReadAll(second)).ok());
  EXPECT_EQ(window->completions.size(), 2);  // work copies report nothing
  EXPECT_TRUE(CheckPs2Image(Card("a.ps2")).empty());
}

TEST_F(CardOperations, FailedBackupKeepsTheOlderFileAndClaimsNothing) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "First save", 30000)});
  UseDevice("image:" + Card("a.ps2"));
  auto window = OpenWindow();
  Write(Savers() + "/old.psu", Bytes(7, 3));
  Select(window->Savertableview(), 0);
  window->backupPath = Savers() + "/old.psu";
  {
    ScopedEnv pulled("CARDLINK_SIM_FAULT", "pull:6");  // the card goes while it is read
    window->BackupSaverClick();
  }
  EXPECT_EQ(window->questions.size(), 1);  // the overwrite question was answered Yes
  EXPECT_EQ(ReadAll(Savers() + "/old.psu"), Bytes(7, 3));
  EXPECT_TRUE(window->completions.isEmpty());
  EXPECT_FALSE(window->warnings.isEmpty());
  EXPECT_FALSE(window->Device().IsOpen());
  EXPECT_TRUE(QDir(Savers()).entryList(QDir::Files) == QStringList{"old.psu"});
}

TEST_F(CardOperations, Ps2UploadFromPcListAndFilePick) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "First save", 3000)});
  Write(Savers() + "/new.psu", SavePsu("BESLES-NEW", "New", 5000));
  Write(root.path() + "/elsewhere.psu", SavePsu("BESLES-PICKED", "Picked", 100));
  UseDevice("image:" + Card("a.ps2"));
  auto window = OpenWindow();
  Select(window->ListView(), 0);
  window->PCtoPSClick();
  EXPECT_EQ(window->completions, QStringList{"Upload Complete!"});
  EXPECT_GE(RowOf(*window, "BESLES-NEW"), 0);

  window->uploadPath = root.path() + "/elsewhere.psu";
  window->AppendSaverClick();
  EXPECT_EQ(window->pickMode, 2);
  // Every PS2 format of the table is offered, PSU first.
  EXPECT_TRUE(window->pickPrompt.startsWith("Please Select a ps2(*.psu *.xps *.sps")) << window->pickPrompt.toStdString();
  EXPECT_TRUE(window->pickPrompt.endsWith(")File to upload"));
  EXPECT_GE(RowOf(*window, "BESLES-PICKED"), 0);
  EXPECT_EQ(window->completions.size(), 2);

  window->uploadPath.clear();  // cancelled
  window->AppendSaverClick();
  EXPECT_EQ(window->completions.size(), 2);
  EXPECT_EQ(window->CardSaves().size(), 3);
  for (const char* name : kSaveButtons) EXPECT_TRUE(window->Button(name)->isEnabled()) << name;
  EXPECT_TRUE(CheckPs2Image(Card("a.ps2")).empty());
  EXPECT_FALSE(window->Device().IsOpen());
}

TEST_F(CardOperations, XpsUploadLeavesNoWorkFileAndKeepsAUsersTempPsu) {
  const QString samples = SamplesDir();
  if (samples.isEmpty()) GTEST_SKIP() << "samples folder absent";
  MakePs2Image(Card("a.ps2"), {});
  ASSERT_TRUE(QFile::copy(samples + "/BESCES-50501REZ.xps", Savers() + "/rez.xps"));
  Write(Savers() + "/Temp.psu", SavePsu("USERS-OWN", "kept", 10));
  UseDevice("image:" + Card("a.ps2"));
  auto window = OpenWindow();
  const int row = static_cast<int>(PcCaptions(*window).indexOf("BESCES-50501REZ"));
  ASSERT_GE(row, 0);
  EXPECT_EQ(window->PcItems().size(), 2);
  Select(window->ListView(), row);
  window->PCtoPSClick();
  EXPECT_EQ(window->completions, QStringList{"Upload Complete!"});
  EXPECT_EQ(CardNames(*window), QStringList{"BESCES-50501REZ"});
  EXPECT_TRUE(QFileInfo::exists(Savers() + "/Temp.psu"));
  EXPECT_TRUE(QDir(Savers() + "/Temp").entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(CheckPs2Image(Card("a.ps2")).empty());
}

TEST_F(CardOperations, Ps2DeleteAsksFirst) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "a", 3000), SavePsu("BESLES-22222", "b", 3000)});
  UseDevice("image:" + Card("a.ps2"));
  auto window = OpenWindow();
  Select(window->Savertableview(), 0);
  window->answers = {false};
  window->DeleteSaverClick();
  EXPECT_EQ(window->questions.back(), "Are you sure to delete this  BESLES-11111 File?");
  EXPECT_EQ(window->CardSaves().size(), 2);
  EXPECT_TRUE(window->completions.isEmpty());
  EXPECT_FALSE(window->Device().IsOpen());

  Select(window->Savertableview(), 0);
  window->DeleteSaverClick();
  EXPECT_EQ(window->completions, QStringList{"Delete Complete!"});
  EXPECT_EQ(CardNames(*window), QStringList{"BESLES-22222"});
  uint32_t freeClusters = 0;
  EXPECT_TRUE(CheckPs2Image(Card("a.ps2"), &freeClusters).empty());
  EXPECT_EQ(window->FreeKBytes(), freeClusters);
}

// cardlink's adapter whose close fails a given number of times, as when a card image's changes
// cannot be written back: the device then stays open with them.
class FailingCloseAdapter final : public Adapter {
 public:
  int failures = 0;  // closes still to fail

  bool Open() override { return inner_->Open(); }
  bool Close() override {
    if (failures > 0) {
      --failures;
      return false;
    }
    return inner_->Close();
  }
  bool IsOpen() override { return inner_->IsOpen(); }
  bool IsUsb() override { return inner_->IsUsb(); }
  int GetCard() override { return inner_->GetCard(); }
  void SetCardType(int type) override { inner_->SetCardType(type); }
  CardPort& Port() override { return inner_->Port(); }

 private:
  std::unique_ptr<Adapter> inner_ = CardlinkAdapter();
};

TEST_F(CardOperations, AFailedCloseIsReportedAndTheChangesReachTheImageAtTheNextClose) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "a", 3000), SavePsu("BESLES-22222", "b", 3000)});
  UseDevice("image:" + Card("a.ps2"));
  auto owned = std::make_unique<FailingCloseAdapter>();
  FailingCloseAdapter& adapter = *owned;
  TestWindow window(ExeDir(), std::move(owned));
  window.Start();
  window.CatalogClick();
  ASSERT_TRUE(window.warnings.isEmpty());

  adapter.failures = 1;
  Select(window.Savertableview(), 0);
  window.DeleteSaverClick();
  ASSERT_EQ(window.warnings.size(), 1);
  EXPECT_TRUE(window.warnings[0].contains("could not be closed")) << window.warnings[0].toStdString();
  EXPECT_TRUE(window.Device().IsOpen());  // the changes wait in the open adapter

  window.CatalogClick();  // the next action's close writes them
  EXPECT_EQ(window.warnings.size(), 1);
  EXPECT_FALSE(window.Device().IsOpen());
  EXPECT_EQ(CardNames(window), QStringList{"BESLES-22222"});
  EXPECT_TRUE(CheckPs2Image(Card("a.ps2")).empty());
}

TEST_F(CardOperations, FormatOnlyAfterOpenAndAfterYes) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "a", 3000)});
  UseDevice("image:" + Card("a.ps2"));
  auto window = StartWindow();
  window->Format1Click();  // not offered before Open
  EXPECT_TRUE(window->questions.isEmpty());
  window->CatalogClick();
  window->answers = {false};
  window->Format1Click();
  EXPECT_EQ(window->questions, QStringList{"Format the PS2 Card? Every save on it is erased."});
  EXPECT_TRUE(CheckPs2Image(Card("a.ps2")).empty());
  EXPECT_EQ(window->CardSaves().size(), 1);

  window->Format1Click();
  EXPECT_TRUE(window->warnings.isEmpty());
  EXPECT_EQ(window->completions, QStringList{"The card is formatted and ready to use."});
  // The card is as a console formats it, apart from the root directory's time stamps.
  const Bytes pages = Ps2ImagePages(Card("a.ps2"));
  const std::vector<uint8_t> fresh = MakeFormattedPs2Card(1);
  ASSERT_EQ(pages.size(), fresh.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) differing += pages[i] != fresh[i];
  EXPECT_LT(differing, 64u);
  EXPECT_TRUE(CheckPs2Image(Card("a.ps2")).empty());
  EXPECT_EQ(window->Savertableview()->count(), 0);
  EXPECT_TRUE(window->Button("Format1")->isEnabled());
  EXPECT_TRUE(window->Button("AppendSaver")->isEnabled());
  EXPECT_FALSE(window->Device().IsOpen());
}

TEST_F(CardOperations, Ps1UploadDeleteAndBackup) {
  MakePs1Image(Card("a.mcd"), {Ps1File('Q', "BESLES-00001", "One")});
  Write(Savers() + "/two.ps1", Ps1File('Q', "BESLES-00002", "Two"));
  UseDevice("image:" + Card("a.mcd"));
  auto window = OpenWindow();
  Select(window->ListView(), 0);
  window->PCtoPSClick();
  EXPECT_EQ(window->completions, QStringList{"Upload Complete!"});
  EXPECT_EQ(CardNames(*window), (QStringList{"BESLES-00001", "BESLES-00002"}));
  EXPECT_EQ(window->SizeLabel()->text(), "104");

  window->uploadPath = Savers() + "/two.ps1";
  window->AppendSaverClick();
  EXPECT_EQ(window->pickMode, 1);
  EXPECT_TRUE(window->pickPrompt.startsWith("Please Select a ps1(*.ps1")) << window->pickPrompt.toStdString();
  EXPECT_TRUE(window->pickPrompt.contains("*.mcs"));
  EXPECT_FALSE(window->pickPrompt.contains("*.psu"));

  Select(window->Savertableview(), RowOf(*window, "BESLES-00001"));
  window->backupPath = Savers() + "/one.ps1";
  window->BackupSaverClick();
  EXPECT_EQ(ReadAll(Savers() + "/one.ps1").size(), 8320);
  EXPECT_EQ(window->completions.back(), "Backup Complete!");

  Select(window->Savertableview(), RowOf(*window, "BESLES-00001"));
  window->DeleteSaverClick();
  EXPECT_EQ(window->completions.back(), "Delete Complete!");
  EXPECT_EQ(CardNames(*window), QStringList{"BESLES-00002"});
  int freeBlocks = 0;
  EXPECT_TRUE(CheckPs1Image(Card("a.mcd"), &freeBlocks).empty());
  EXPECT_EQ(freeBlocks, 14);
}

// Replaces the name field of every directory entry called from in a PS2 image.
void RenamePs2Entry(const QString& image, const std::string& from, const std::string& to) {
  Bytes bytes = Ps2ImagePages(image);
  ASSERT_FALSE(bytes.empty());
  int renamed = 0;
  for (std::size_t entry = 0; entry + 512 <= bytes.size(); entry += 512) {
    if (std::memcmp(bytes.data() + entry + 64, from.c_str(), from.size() + 1) != 0) continue;
    std::memset(bytes.data() + entry + 64, 0, 32);
    std::memcpy(bytes.data() + entry + 64, to.data(), to.size());
    ++renamed;
  }
  ASSERT_GT(renamed, 0);
  ASSERT_TRUE(WritePs2ImageFile(image.toStdString(), bytes, true).ok());
}

QStringList FilesBelow(const QString& dir) {
  QStringList files;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  files.sort();
  return files;
}

TEST_F(CardOperations, HostileSaveNamesNeverMakeAPath) {
  MakePs2Image(Card("a.ps2"), {SavePsu("EVILSAVE", "x", 100), SavePsu("DOTSAVE", "y", 100)});
  RenamePs2Entry(Card("a.ps2"), "EVILSAVE", "a/../../../evil");
  RenamePs2Entry(Card("a.ps2"), "DOTSAVE", "x\\..\\evil");
  const QStringList before = FilesBelow(root.path());
  UseDevice("image:" + Card("a.ps2"));
  auto window = OpenWindow();
  int listed = 0;
  for (const char* name : {"a/../../../evil", "x\\..\\evil"}) {
    const int row = RowOf(*window, name);
    if (row < 0) continue;  // the card library may refuse to list it at all
    ++listed;
    Select(window->Savertableview(), row);
    window->backupFileName.clear();
    window->backupPath = Savers() + "/chosen.psu";
    window->BackupSaverClick();
    EXPECT_TRUE(window->backupFileName.isEmpty()) << name;  // refused before any dialog
    Select(window->Savertableview(), row);
    EXPECT_TRUE(window->ExportSelected(false, false, false).isEmpty()) << name;
    EXPECT_TRUE(window->ExportSelected(false, true, false).isEmpty()) << name;
  }
  EXPECT_GT(listed, 0) << CardNames(*window).join(",").toStdString() << window->warnings.join("\n").toStdString();
  EXPECT_TRUE(window->completions.isEmpty());
  EXPECT_EQ(FilesBelow(root.path()), before);
}

TEST_F(CardOperations, HostilePs1SaveNameNeverMakesAPath) {
  MakePs1Image(Card("a.mcd"), {Ps1File('Q', "BESLES-00001", "One")});
  Bytes image = ReadAll(Card("a.mcd"));
  const std::string hostile = "../../evil";
  uint8_t* frame = image.data() + 128;  // directory frame of block 1
  std::memset(frame + 10, 0, 20);
  std::memcpy(frame + 10, hostile.data(), hostile.size());
  uint8_t sum = 0;
  for (int i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum ^ frame[i]);
  frame[127] = sum;
  Write(Card("a.mcd"), image);
  const QStringList before = FilesBelow(root.path());
  UseDevice("image:" + Card("a.mcd"));
  auto window = OpenWindow();
  ASSERT_EQ(CardNames(*window), QStringList{QString::fromStdString(hostile)});
  Select(window->Savertableview(), 0);
  window->backupPath = Savers() + "/chosen.ps1";
  window->BackupSaverClick();
  EXPECT_TRUE(window->backupFileName.isEmpty());
  EXPECT_EQ(window->warnings.size(), 1);
  Select(window->Savertableview(), 0);
  EXPECT_TRUE(window->ExportSelected(false, false, false).isEmpty());
  EXPECT_EQ(FilesBelow(root.path()), before);
}

TEST_F(CardOperations, OneOperationAtATime) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "a", 3000)});
  UseDevice("image:" + Card("a.ps2"));
  auto window = OpenWindow();
  Select(window->Savertableview(), 0);
  window->show();
  int nested = 0;
  window->duringQuestion = [&] {
    if (nested++ > 0) return;
    EXPECT_TRUE(window->Busy());
    window->Quit1Click();  // the window stays while the card is worked on
    EXPECT_TRUE(window->isVisible());
    for (const char* name : {"Catalog", "Format1", "Quit", "AppendSaver", "BackupSaver", "DeleteSaver"}) {
      EXPECT_FALSE(window->Button(name)->isEnabled()) << name;
    }
    window->Format1Click();  // would ask a second question if it ran
    window->CatalogClick();
    window->DropOnCardList();
  };
  window->answers = {false};
  window->DeleteSaverClick();
  EXPECT_EQ(window->questions.size(), 1);
  EXPECT_FALSE(window->Busy());
  EXPECT_TRUE(window->Button("Catalog")->isEnabled());
  EXPECT_TRUE(window->Button("DeleteSaver")->isEnabled());
  EXPECT_FALSE(window->Device().IsOpen());
}

TEST_F(CardOperations, DropBeforeOpenDoesNothing) {
  MakePs2Image(Card("a.ps2"), {});
  Write(Savers() + "/new.psu", SavePsu("BESLES-NEW", "New", 100));
  UseDevice("image:" + Card("a.ps2"));
  auto window = StartWindow();
  Select(window->ListView(), 0);
  window->DropOnCardList();
  EXPECT_TRUE(window->completions.isEmpty());
  window->CatalogClick();
  EXPECT_TRUE(window->CardSaves().empty());
  Select(window->ListView(), 0);
  window->DropOnCardList();
  EXPECT_EQ(CardNames(*window), QStringList{"BESLES-NEW"});
}

TEST_F(CardOperations, SwappedCardIsReadAfresh) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "a", 3000)});
  MakePs1Image(Card("a.mcd"), {Ps1File('Q', "BESLES-00001", "One")});
  UseDevice("image:" + Card("a.ps2"));
  auto window = OpenWindow();
  EXPECT_EQ(window->CardKind(), 2);
  UseDevice("image:" + Card("a.mcd"));
  window->CatalogClick();
  EXPECT_EQ(window->CardKind(), 1);
  EXPECT_EQ(CardNames(*window), QStringList{"BESLES-00001"});
  EXPECT_EQ(window->CardNameLabel()->text(), "PS1 Card");
  EXPECT_TRUE(window->Button("Format1")->isEnabled());
  UseDevice("image:" + Card("a.ps2"));
  window->CatalogClick();
  EXPECT_EQ(CardNames(*window), QStringList{"BESLES-11111"});
  EXPECT_TRUE(window->Button("Format1")->isEnabled());
}

// Another card of the same kind put in after Open: every change and every backup works from
// the tables of the card now in the adapter, never from the tables of the card listed before.
TEST_F(CardOperations, CardSwappedAfterOpenIsReadBeforeItIsUsed) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "a", 3000)});
  MakePs2Image(Card("b.ps2"), {SavePsu("BESLES-33333", "c", 60000), SavePsu("BESLES-11111", "b", 60000)});
  Write(Savers() + "/new.psu", SavePsu("BESLES-NEW", "New", 20000));
  struct Case {
    const char* action;
    QStringList namesAfter;
    const char* completion;
  };
  const Case cases[] = {
      {"upload", {"BESLES-33333", "BESLES-11111", "BESLES-NEW"}, "Upload Complete!"},
      {"delete", {"BESLES-33333"}, "Delete Complete!"},
      {"backup", {}, "Backup Complete!"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(QFile::remove(Card("b-used.ps2")) || !QFileInfo::exists(Card("b-used.ps2")));
    ASSERT_TRUE(QFile::copy(Card("b.ps2"), Card("b-used.ps2")));
    UseCard(Card("a.ps2"));
    auto window = OpenWindow();
    ASSERT_EQ(CardNames(*window), QStringList{"BESLES-11111"});
    UseCard(Card("b-used.ps2"));
    const QString action = c.action;
    if (action == "upload") {
      Select(window->ListView(), 0);
      window->PCtoPSClick();
    } else if (action == "delete") {
      Select(window->Savertableview(), 0);
      window->DeleteSaverClick();
    } else {
      Select(window->Savertableview(), 0);
      window->backupPath = Savers() + "/backup.psu";
      window->BackupSaverClick();
      auto archive = ParsePsu(ReadAll(window->backupPath));
      ASSERT_TRUE(archive.ok()) << archive.error();
      ASSERT_EQ(archive->files.size(), 2);
      EXPECT_EQ(archive->files[1].data, Bytes(60000, 0x5A));  // card b's save, whole
    }
    EXPECT_EQ(window->completions, QStringList{c.completion}) << c.action;
    EXPECT_EQ(CheckPs2Image(Card("b-used.ps2")), std::vector<std::string>{}) << c.action;
    if (!c.namesAfter.isEmpty()) {
      EXPECT_EQ(CardNames(*window), c.namesAfter) << c.action;
    }
    EXPECT_FALSE(window->Device().IsOpen());
  }
}

TEST_F(CardOperations, CardOfAnotherKindPutInAfterOpenIsLeftAlone) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "a", 3000)});
  MakePs1Image(Card("a.mcd"), {Ps1File('Q', "BESLES-00001", "One")});
  Write(Savers() + "/new.psu", SavePsu("BESLES-NEW", "New", 100));
  const Bytes ps1Before = ReadAll(Card("a.mcd"));
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  UseCard(Card("a.mcd"));
  Select(window->Savertableview(), 0);
  window->DeleteSaverClick();
  Select(window->ListView(), 0);
  window->PCtoPSClick();
  EXPECT_TRUE(window->completions.isEmpty());
  EXPECT_EQ(window->warnings.filter("not the card listed").size(), 2) << window->warnings.join('\n').toStdString();
  EXPECT_EQ(ReadAll(Card("a.mcd")), ps1Before);
  EXPECT_FALSE(window->Device().IsOpen());
}

TEST_F(CardOperations, ParallelAdapterAsksTheCardKind) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "a", 3000)});
  UseDevice("image-parallel:" + Card("a.ps2"));
  auto window = StartWindow();
  EXPECT_FALSE(window->EcpLabel()->isHidden());
  EXPECT_TRUE(window->UsbImage()->isHidden());
  struct Step {
    int choice;
    const char* cardName;
  };
  // Closing the question keeps the command set chosen before.
  for (const Step step : {Step{2, "Zedeze"}, Step{0, "Zedeze"}, Step{1, "PS2 Card"}, Step{0, "PS2 Card"}}) {
    window->cardKindChoice = step.choice;
    window->CatalogClick();
    EXPECT_EQ(window->CardNameLabel()->text(), step.cardName) << step.choice;
  }
}

}  // namespace
}  // namespace memdeck::ui
