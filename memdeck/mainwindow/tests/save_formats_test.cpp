// The window over the format table: uploads read whatever format the file holds, backups are
// written in the format the user chose among the writable ones of the card's kind.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <filesystem>

#include "memdeck/mainwindow/select_form.h"
#include "memdeck/saves/save_format.h"
#include "test_support.h"

namespace memdeck::ui {
namespace {

using namespace test;

// Reads a written file back through the format table, not through the window. QFile::encodeName
// turns the Qt path into local 8-bit bytes so that std::filesystem gets the same name the window
// wrote. The result carries the format the content was recognised as.
Outcome<ReadSaveResult> ReadBack(const QString& path) {
  return ReadSaveFile(std::filesystem::path(QFile::encodeName(path).toStdString()));
}

class SaveFormatsWindow : public CardFolderTest {
 protected:
  // Each test calls UseCard first, then this. The window is started and Catalog is clicked, so the
  // chosen card is opened and its saves listed before the test acts.
  std::unique_ptr<TestWindow> OpenWindow() {
    auto window = std::make_unique<TestWindow>(ExeDir(), CardlinkAdapter());
    window->Start();
    window->CatalogClick();
    return window;
  }
};

TEST_F(SaveFormatsWindow, PickerUploadsReadTheFormatTheFileHolds) {
  // The .mcs and .bin files hold the same Ps1File layout, so only their content can make them
  // acceptable. The .psu file is a PS2 save placed in the same folder.
  MakePs1Image(Card("a.mcd"), {});
  // A PSXGameEdit save and a ".ps1" save under a name of no format: the content decides.
  Write(root.path() + "/picked.mcs", Ps1File('Q', "BESLES-00010", "From mcs"));
  Write(root.path() + "/renamed.bin", Ps1File('Q', "BESLES-00011", "Renamed"));
  Write(root.path() + "/ps2.psu", SavePsu("BESLES-PS2", "Wrong kind", 10));
  UseCard(Card("a.mcd"));
  auto window = OpenWindow();
  // Both picks report pickMode 1, the PS1 kind, because the card is a PS1 image.
  for (const char* file : {"picked.mcs", "renamed.bin"}) {
    window->uploadPath = root.path() + '/' + file;
    window->AppendSaverClick();
    EXPECT_EQ(window->pickMode, 1);
  }
  EXPECT_EQ(window->completions, (QStringList{"Upload Complete!", "Upload Complete!"}));
  EXPECT_EQ(CardNames(*window), (QStringList{"BESLES-00010", "BESLES-00011"}));
  EXPECT_TRUE(window->warnings.isEmpty()) << window->warnings.join('\n').toStdString();
  ASSERT_EQ(window->CardSaves().size(), 2u);
  EXPECT_EQ(window->CardSaves()[0].titleOneLine, "From mcs");
  EXPECT_EQ(window->Savertableview()->item(0)->toolTip(), "From mcs");

  // A PS2 save is refused before the card is touched, with the file named.
  window->uploadPath = root.path() + "/ps2.psu";
  window->AppendSaverClick();
  // No third "Upload Complete!" appears, so the refused PS2 save never counts as an upload.
  EXPECT_EQ(window->completions.size(), 2);
  ASSERT_EQ(window->warnings.size(), 1);
  EXPECT_TRUE(window->warnings[0].contains("ps2.psu")) << window->warnings[0].toStdString();
  EXPECT_EQ(window->CardSaves().size(), 2u);
  // An empty PS1 card has 15 blocks, and each of the two uploaded saves takes one. That leaves 13,
  // so the refused file wrote nothing to the image.
  int freeBlocks = 0;
  EXPECT_TRUE(CheckPs1Image(Card("a.mcd"), &freeBlocks).empty());
  EXPECT_EQ(freeBlocks, 13);
  // The device is closed again on the refusal path as well.
  EXPECT_FALSE(window->Device().IsOpen());
}

TEST_F(SaveFormatsWindow, PickerUploadsAnXpsArchive) {
  const QString samples = SamplesDir();
  if (samples.isEmpty()) GTEST_SKIP() << "samples folder absent";
  MakePs2Image(Card("a.ps2"), {});
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  window->uploadPath = samples + "/BESCES-50501REZ.xps";
  window->AppendSaverClick();
  // pickMode 2 is the PS2 kind; the XPS archive is read as it stands.
  EXPECT_EQ(window->pickMode, 2);
  EXPECT_EQ(window->completions, QStringList{"Upload Complete!"});
  EXPECT_EQ(CardNames(*window), QStringList{"BESCES-50501REZ"});
  // Nothing is left in the Temp work folder under Savers once the upload is done.
  EXPECT_TRUE(QDir(Savers() + "/Temp").entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(CheckPs2Image(Card("a.ps2")).empty());
}

TEST_F(SaveFormatsWindow, BackupInTheChosenWritableFormat) {
  MakePs1Image(Card("a.mcd"), {Ps1File('Q', "BESLES-00001", "One")});
  UseCard(Card("a.mcd"));
  auto window = OpenWindow();
  ASSERT_EQ(window->CardSaves().size(), 1u);
  // The card kind's own format comes first, then every other one a PS1 save can be written as.
  Select(window->Savertableview(), 0);
  // backupPath is the file the dialog answers with. backupFileName and backupFilter hold the
  // default name and the type list the window offered.
  window->backupPath = Savers() + "/one.mcs";
  window->BackupSaverClick();
  // The default name is the save's name with the card kind's own .ps1 extension, whatever path is
  // then chosen.
  EXPECT_EQ(window->backupFileName, "BESLES-00001.ps1");
  // The ps1 entry comes first, ended by ";;". The filter lists .mcs but no PS2-only .psu.
  EXPECT_TRUE(window->backupFilter.startsWith("ps1 saver format *.ps1 (*.ps1);;")) << window->backupFilter.toStdString();
  EXPECT_TRUE(window->backupFilter.contains("(*.mcs)"));
  EXPECT_FALSE(window->backupFilter.contains("*.psu"));
  EXPECT_EQ(window->completions, QStringList{"Backup Complete!"});
  // The chosen .mcs extension picked the writer, since the content reads back as mcs.
  const auto mcs = ReadBack(Savers() + "/one.mcs");
  ASSERT_TRUE(mcs.ok()) << mcs.error();
  EXPECT_EQ(mcs->format->id, "mcs");
  EXPECT_EQ(SaveName(mcs->save), "BESLES-00001");
  // The default stays ".ps1", and both hold the same save.
  window->backupPath = Savers() + "/one.ps1";
  window->BackupSaverClick();
  const auto ps1 = ReadBack(Savers() + "/one.ps1");
  ASSERT_TRUE(ps1.ok()) << ps1.error();
  EXPECT_EQ(ps1->format->id, "ps1");
  // The two serialised saves are compared byte for byte, so .ps1 and .mcs wrap the same PS1 save.
  EXPECT_EQ(std::get<Ps1Save>(ps1->save).Serialize(), std::get<Ps1Save>(mcs->save).Serialize());

  // A file type the save cannot be written as writes nothing and says so.
  window->backupPath = Savers() + "/one.psu";
  // A .psu path for a PS1 save leaves no file and adds one warning naming the writable patterns.
  // The completion count stays at two.
  window->BackupSaverClick();
  EXPECT_FALSE(QFileInfo::exists(Savers() + "/one.psu"));
  ASSERT_EQ(window->warnings.size(), 1);
  EXPECT_TRUE(window->warnings[0].contains("*.mcs")) << window->warnings[0].toStdString();
  EXPECT_EQ(window->completions.size(), 2);
  EXPECT_FALSE(window->Device().IsOpen());
}

TEST_F(SaveFormatsWindow, PcListShowsEveryFormatOfTheCardWithItsSize) {
  MakePs1Image(Card("a.mcd"), {});
  Write(Savers() + "/a.mcs", Ps1File('Q', "BESLES-MCS", "Mcs title"));
  Write(Savers() + "/b.ps1", Ps1File('Q', "BESLES-PS1", "Ps1 title"));
  Write(Savers() + "/c.psu", SavePsu("BESLES-PS2", "Other kind", 10));
  UseCard(Card("a.mcd"));
  auto window = OpenWindow();
  QListWidget* list = window->ListView();
  // The PS2 save in c.psu is left out on a PS1 card, so only the .mcs and .ps1 saves are listed.
  // Each text is caption, title and size joined by newlines; 8KB is one PS1 block.
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), "BESLES-MCS\nMcs title\n8KB");
  EXPECT_EQ(list->item(0)->toolTip(), "Mcs title");
  EXPECT_EQ(list->item(1)->text(), "BESLES-PS1\nPs1 title\n8KB");
  Select(list, 0);
  // Selecting the first item puts its title in the game name label.
  EXPECT_EQ(window->GameNameLabel()->text(), "Mcs title");
}

// The real save dialog: the offered types are the filter's, and a name without one of their
// extensions takes the chosen type's.
class DialogWindow : public MainWindow {
 public:
  using MainWindow::MainWindow;
  // Exposes the protected ChooseBackupFile, which shows the real, modal save dialog.
  QString Choose(const QString& folder, const QString& fileName, const QString& filter) {
    return ChooseBackupFile(folder, fileName, filter);
  }
};

TEST_F(SaveFormatsWindow, SaveDialogTakesTheChosenTypesExtension) {
  DialogWindow window(ExeDir(), CardlinkAdapter());
  // BackupFilter(1) is the PS1 card's type list. Split on ";;", each piece is one offered entry
  // such as "name (*.ext)".
  const QString filter = BackupFilter(1);
  const QStringList types = filter.split(QStringLiteral(";;"));
  ASSERT_GE(types.size(), 2);
  struct Case {
    const char* typed;
    int type;
    QString written;
  };
  // Typing "one.txt" under type 1 appends that type's first pattern without its "*". If that
  // pattern were *.mcs, the result would be one.txt.mcs.
  const Case cases[] = {
      {"one.ps1", 0, Savers() + "/one.ps1"},
      {"one.mcs", 0, Savers() + "/one.mcs"},  // an offered extension is kept
      {"one.txt", 1, Savers() + "/one.txt" + PatternsIn(types[1]).front().mid(1)},
  };
  for (const Case& c : cases) {
    QStringList offered;
    // Choose blocks in the dialog's event loop, so this zero-delay timer fires only once the
    // dialog is up. It finds the dialog as the active modal widget, records the offered filters,
    // picks the type and name, and accepts.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      offered = dialog->nameFilters();
      dialog->selectNameFilter(types[c.type]);
      dialog->selectFile(QString::fromLatin1(c.typed));
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as the Save button does
    });
    EXPECT_EQ(window.Choose(Savers(), "BESLES-00001.ps1", filter), c.written) << c.typed;
    EXPECT_EQ(offered, types) << c.typed;
  }
}

TEST(SelectFormFormats, SummaryOfTheSelectedFileAndContentAcceptance) {
  App();
  QTemporaryDir dir;
  Write(dir.path() + "/save.bin", Ps1File('Q', "BESLES-00001", "Picked title"));
  Write(dir.path() + "/other.bin", Bytes(100, 1));
  SelectForm form(dir.path());
  form.SetMode(SelectForm::kPs1File);
  form.open();
  form.SelectPath(dir.path() + "/save.bin");
  // The summary begins with the save's title, two spaces and its size.
  EXPECT_TRUE(form.SelectedSummary().startsWith("Picked title  8KB  ")) << form.SelectedSummary().toStdString();
  form.Button1Click();
  // Button1Click accepts the file as a PS1 save although its name has a .bin extension.
  EXPECT_EQ(form.ResultPath(), dir.path() + "/save.bin");  // a PS1 save, whatever its name

  SelectForm wrong(dir.path());
  wrong.SetMode(SelectForm::kPs2Archive);
  wrong.open();
  wrong.SelectPath(dir.path() + "/save.bin");
  // PatternsIn flattens the patterns of every entry and lowercases them, so "*.Y" becomes "*.y".
  EXPECT_TRUE(PatternsIn(BackupFilter(2)).startsWith("*.psu"));
  EXPECT_EQ(PatternsIn("a (*.x *.Y);;b (*.z)"), (QStringList{"*.x", "*.y", "*.z"}));
  wrong.SelectPath(dir.path() + "/other.bin");
  // other.bin is 100 bytes and no save, and its summary still names the file.
  EXPECT_TRUE(wrong.SelectedSummary().contains("other.bin")) << wrong.SelectedSummary().toStdString();
}

}  // namespace
}  // namespace memdeck::ui
