// The main window as a user meets it: Open's findings, Format making a card usable, drops
// from the other list and from the file manager, batches, keys, sizes and the progress bar.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <functional>

#include "glyphbox/demo/demo_icon.h"
#include "memdeck/mainwindow/artwork.h"
#include "memdeck/mainwindow/progress_bar.h"
#include "memdeck/mainwindow/ps1_icon_dialog.h"
#include "memdeck/mainwindow/window_texts.h"
#include "memdeck/ps2card/ps2_image.h"
#include "memdeck/saves/psu.h"
#include "test_support.h"

namespace memdeck::ui {
namespace {

using namespace test;

// 16384 pages of 528 bytes, 8650752 in all: an 8 MB PS2 card image that includes the spare bytes
// of each page.
constexpr qint64 kPs2EccImageBytes = 16384LL * 528;

class Window : public CardFolderTest {
 protected:
  std::unique_ptr<TestWindow> StartWindow() {
    // The adapter finds its card through CARDLINK_DEVICE at open time, so UseCard or UseDevice
    // must be called before the window opens the card; the variable may also be changed between
    // opens.
    auto window = std::make_unique<TestWindow>(ExeDir(), CardlinkAdapter());
    window->Start();
    return window;
  }
  std::unique_ptr<TestWindow> OpenWindow() {
    auto window = StartWindow();
    // CatalogClick is the Open action; any problem it finds lands in warnings.
    window->CatalogClick();
    return window;
  }
  // Overwrites raw bytes of an image file.
  static void Patch(const QString& path, qint64 at, const Bytes& bytes) {
    // An ASSERT failing here returns from Patch alone, but the test is still marked failed.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(at));
    ASSERT_EQ(file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())),
              static_cast<qint64>(bytes.size()));
  }
  // Sends a drag of local files from outside the program over a list and drops it there.
  static bool DropFiles(QListWidget* list, const QStringList& paths) {
    // The mime data lives on the stack and is only used by the two synchronous sendEvent calls
    // below.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPoint at = list->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Item views handle drag and drop on their viewport, so the events go there rather than to the
    // list itself.
    QCoreApplication::sendEvent(list->viewport(), &enter);
    // A list that refuses the enter event would never receive the drop, so the drop is not sent.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    QCoreApplication::processEvents();  // the drop's work starts once the drag has ended
    return drop.isAccepted();
  }
};

// Format writes a fresh file system to a card Open could not use, and lists it empty.
TEST_F(Window, FormatMakesBlankErasedAndDamagedCardsUsable) {
  struct Case {
    const char* name;
    std::function<void(const QString&)> make;
    const char* openSays;  // the start of Open's message
    // The 8 MB default; the 16 MB case raises it to 15900.
    int64_t leastFreeKb = 7900;
  };
  const Case cases[] = {
      {"blank", [](const QString& path) { Write(path, Bytes(kPs2EccImageBytes, 0xFF)); },
       "The memory card is not formatted"},
      {"blank 16 MB", [](const QString& path) { Write(path, Bytes(2 * kPs2EccImageBytes, 0xFF)); },
       "The memory card is not formatted", 15900},
      {"scribbled allocation table",
       [](const QString& path) {
         MakePs2Image(path, {SavePsu("BESLES-11111", "a", 3000)});
         // Zeroes pages 16 to 19 whole, spare bytes included: 16 × 528 is the first byte of page
         // 16.
         Patch(path, 16 * 528, Bytes(4 * 528, 0x00));
       },
       "The card's file system is damaged"},
      {"scribbled root directory",
       [](const QString& path) {
         MakePs2Image(path, {SavePsu("BESLES-11111", "a", 3000)});
         // Zeroes only the 512 data bytes of page 82 and leaves its spare bytes as they were.
         Patch(path, 82 * 528, Bytes(512, 0x00));
       },
       "The card's file system is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Card("a.ps2");
    // Each case starts from a new file and a new window, so nothing from the previous case is left
    // on the card.
    QFile::remove(path);
    c.make(path);
    UseCard(path);
    auto window = OpenWindow();
    // Open must give exactly one warning, and the format choice must stay available even though
    // backup is not.
    ASSERT_EQ(window->warnings.size(), 1);
    EXPECT_TRUE(window->warnings.front().startsWith(c.openSays)) << window->warnings.front().toStdString();
    EXPECT_TRUE(window->Button("Format1")->isEnabled());
    EXPECT_FALSE(window->Button("BackupSaver")->isEnabled());

    // No leaves the card alone.
    window->answers = {false};
    // The single queued false answers this question, which leaves the answers queue empty.
    window->Format1Click();
    EXPECT_EQ(window->questions, QStringList{"Format the PS2 Card? Every save on it is erased."});
    // A non-empty problem list shows that the damaged card was left as it was.
    EXPECT_FALSE(CheckPs2Image(path).empty());

    // With the queue empty, Confirm returns true, so this second click formats the card.
    window->Format1Click();
    EXPECT_EQ(window->completions, QStringList{"The card is formatted and ready to use."});
    // Still the one warning from Open: Format adds no warning of its own.
    EXPECT_EQ(window->warnings.size(), 1);
    EXPECT_TRUE(CheckPs2Image(path).empty());
    uint32_t freeClusters = 0;
    CheckPs2Image(path, &freeClusters);
    EXPECT_GT(freeClusters, 8000u);
    EXPECT_TRUE(window->CardSaves().empty());
    // The size label shows the free kilobytes as a plain number.
    EXPECT_EQ(window->SizeLabel()->text().toLongLong(), window->FreeKBytes());
    EXPECT_GT(window->FreeKBytes(), c.leastFreeKb);
    EXPECT_TRUE(window->Button("AppendSaver")->isEnabled());
    // The device is closed again once Format has finished.
    EXPECT_FALSE(window->Device().IsOpen());

    // The card takes saves at once.
    Write(Savers() + "/new.psu", SavePsu("BESLES-NEW", "New", 100));
    window->ListPcSaves();
    Select(window->ListView(), 0);
    window->PCtoPSClick();
    EXPECT_EQ(CardNames(*window), QStringList{"BESLES-NEW"});
    // Removed so that the next case's PC list does not show this save.
    QFile::remove(Savers() + "/new.psu");
  }
}

// A 64 MB card is formatted as format-image makes one, blank or holding saves, when the adapter
// reaches all of it; an adapter with 16-bit page numbers leaves it untouched.
TEST_F(Window, FormatsA64MbCardWhereTheAdapterReachesIt) {
  // Memory-backed when there is one: the card is a 69 MB file.
  const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
  QTemporaryDir dir(base + "/memdeck-window-XXXXXX");
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("big.ps2");
  // 131072 pages are 64 MB of data; with the 528-byte pages the file is 69206016 bytes, written as
  // 128 blocks of 1024 erased pages.
  constexpr qint64 kPages = 131072;
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray block(528 * 1024, '\xFF');
    for (qint64 i = 0; i < kPages / 1024; ++i) ASSERT_EQ(file.write(block), block.size());
  }
  UseCard(path);
  auto window = OpenWindow();
  ASSERT_EQ(window->warnings.size(), 1);
  EXPECT_TRUE(window->warnings.front().startsWith("The memory card is not formatted"));

  // The bar is watched while the card is erased: it climbs in a few hundred steps, not one
  // repaint for each of the 8192 erase blocks.
  window->show();
  std::vector<int> seen;
  int most = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    seen.push_back(window->ProgressBar()->Position());
    most = std::max(most, window->ProgressBar()->Maximum());
  });
  watch.start(0);
  window->Format1Click();
  watch.stop();
  EXPECT_EQ(window->completions, QStringList{"The card is formatted and ready to use."});
  ASSERT_EQ(window->warnings.size(), 1) << window->warnings.back().toStdString();
  // The position never goes back, at least one sample lies strictly between 0 and the maximum, and
  // the range stays at 1000 or below.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](int p) { return p > 0 && p < most; }));
  EXPECT_LE(most, 1000);
  uint32_t freeClusters = 0;
  EXPECT_EQ(CheckPs2Image(path, &freeClusters), std::vector<std::string>{});
  EXPECT_GT(freeClusters, 65000u);
  EXPECT_GT(window->FreeKBytes(), 64000);
  EXPECT_TRUE(window->CardSaves().empty());

  // Saves go on it, and Format takes them off again.
  Write(Savers() + "/new.psu", SavePsu("BESLES-NEW", "New", 100000));
  window->ListPcSaves();
  Select(window->ListView(), 0);
  window->PCtoPSClick();
  ASSERT_EQ(CardNames(*window), QStringList{"BESLES-NEW"});
  window->Format1Click();
  EXPECT_TRUE(window->CardSaves().empty());
  EXPECT_EQ(CheckPs2Image(path, &freeClusters), std::vector<std::string>{});
  EXPECT_GT(freeClusters, 65000u);

  // A parallel adapter numbers pages with 16 bits: the card's upper half is out of its reach.
  window->PCtoPSClick();
  ASSERT_EQ(CardNames(*window), QStringList{"BESLES-NEW"});
  EXPECT_FALSE(window->Device().IsOpen());
  QFile image(path);
  ASSERT_TRUE(image.open(QIODevice::ReadOnly));
  // A hash of the whole file, taken before the parallel adapter is tried, proves afterwards that
  // not a byte was written.
  const QByteArray was = QCryptographicHash::hash(image.readAll(), QCryptographicHash::Sha1);
  image.close();
  // 16-bit page numbers reach 65536 pages × 512 bytes = 32 MB, half of this card, hence the 32 MB
  // in the expected warning.
  UseDevice("image-parallel:" + path);
  window->warnings.clear();
  window->completions.clear();
  window->CatalogClick();
  ASSERT_EQ(CardNames(*window), QStringList{"BESLES-NEW"});
  window->Format1Click();
  ASSERT_EQ(window->warnings.size(), 1) << window->warnings.join("|").toStdString();
  EXPECT_TRUE(window->warnings.front().contains("32 MB")) << window->warnings.front().toStdString();
  // No completion is expected, so Format refused before writing.
  EXPECT_TRUE(window->completions.isEmpty());
  EXPECT_FALSE(window->Device().IsOpen());
  ASSERT_TRUE(image.open(QIODevice::ReadOnly));
  EXPECT_EQ(QCryptographicHash::hash(image.readAll(), QCryptographicHash::Sha1), was);
}

TEST_F(Window, FormatWritesAFreshPs1Directory) {
  MakePs1Image(Card("a.mcd"), {Ps1File('Q', "BESLES-00001", "One")});
  UseCard(Card("a.mcd"));
  auto window = OpenWindow();
  ASSERT_EQ(CardNames(*window), QStringList{"BESLES-00001"});
  ASSERT_TRUE(window->Button("Format1")->isEnabled());
  window->Format1Click();
  EXPECT_EQ(window->questions, QStringList{"Format the PS1 Card? Every save on it is erased."});
  EXPECT_TRUE(window->CardSaves().empty());
  int freeBlocks = 0;
  EXPECT_TRUE(CheckPs1Image(Card("a.mcd"), &freeBlocks).empty());
  // A freshly formatted PS1 card is expected to have 15 free blocks.
  EXPECT_EQ(freeBlocks, 15);

  // A PS1 image of zeros was never formatted: Open says so and Format makes it usable.
  Write(Card("z.mcd"), Bytes(131072, 0x00));
  UseCard(Card("z.mcd"));
  window->warnings.clear();
  window->completions.clear();
  window->CatalogClick();
  // On failure the message shows what the window listed and which card kind it detected.
  ASSERT_EQ(window->warnings.size(), 1) << CardNames(*window).join(',').toStdString() << window->CardKind();
  EXPECT_TRUE(window->warnings.front().startsWith("The memory card is not formatted"));
  window->Format1Click();
  EXPECT_EQ(window->completions, QStringList{"The card is formatted and ready to use."});
  EXPECT_TRUE(CheckPs1Image(Card("z.mcd")).empty());
}

// Open never fails silently: each reason is named.
TEST_F(Window, OpenSaysWhyACardImageCannotBeUsed) {
  MakePs2Image(Card("whole.ps2"), {SavePsu("BESLES-11111", "a", 3000)});
  const Bytes whole = ReadAll(Card("whole.ps2"));
  Write(Card("half.ps2"), Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
  Write(Card("empty.ps2"), {});
  struct Case {
    const char* file;
    bool offersFormat;
  };
  // None of the three offers Format: a missing, empty or cut-short file is not a card to format.
  for (const Case& c : {Case{"missing.ps2", false}, Case{"empty.ps2", false}, Case{"half.ps2", false}}) {
    SCOPED_TRACE(c.file);
    UseCard(Card(c.file));
    auto window = OpenWindow();
    ASSERT_EQ(window->warnings.size(), 1);
    const QString said = window->warnings.front();
    // Each warning must name the file it is about.
    EXPECT_TRUE(said.contains(c.file)) << said.toStdString();
    EXPECT_TRUE(window->CardSaves().empty());
    EXPECT_FALSE(window->Button("BackupSaver")->isEnabled());
    EXPECT_NE(window->SizeLabel()->text().trimmed(), "7981");
    EXPECT_FALSE(window->CardNameLabel()->text().startsWith("UNKNOW")) << window->CardNameLabel()->text().toStdString();
  }
}

TEST_F(Window, OpenWithoutAnAdapterSaysSo) {
  // A device specification that no adapter matches.
  UseDevice("nothing-here");
  auto window = OpenWindow();
  ASSERT_EQ(window->warnings.size(), 1);
  EXPECT_TRUE(window->warnings.front().startsWith("No card adapter was found")) << window->warnings.front().toStdString();
}

TEST_F(Window, Ps1HeaderAndListShowNameTitleAndSize) {
  MakePs1Image(Card("a.mcd"), {Ps1File('Q', "BESLES-00001", "One")});
  UseCard(Card("a.mcd"));
  auto window = OpenWindow();
  EXPECT_EQ(window->CardNameLabel()->text(), "PS1 Card");
  const auto labels = window->findChildren<QLabel*>();
  // Only labels visible within their window count, so a hidden PS2 caption does not fail the test.
  EXPECT_FALSE(std::any_of(labels.begin(), labels.end(),
                           [](QLabel* label) { return label->isVisibleTo(label->window()) && label->text() == "PS2:"; }));
  ASSERT_EQ(window->Savertableview()->count(), 1);
  // Three lines: the save name, its title, and its size, 8KB for one 8192-byte block.
  EXPECT_EQ(window->Savertableview()->item(0)->text(), "BESLES-00001\nOne\n8KB");

  // A double-click shows the save's icon large.
  Select(window->Savertableview(), 0);
  // The signal is emitted directly. TestWindow's RunPs1IconView records the dialog's title instead
  // of showing it, so the title is all that is left to check.
  emit window->Savertableview()->itemDoubleClicked(window->Savertableview()->item(0));
  EXPECT_EQ(window->ps1IconTitles, QStringList{"One"});
}

TEST_F(Window, Ps2ListShowsTheWholeNameAndBothTitleLines) {
  const std::string longName = "BESLES-12345GAMESAVEDATA0001";
  MakePs2Image(Card("a.ps2"), {SavePsu(longName, "Line one", 100)});
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  ASSERT_EQ(window->Savertableview()->count(), 1);
  const QString text = window->Savertableview()->item(0)->text();
  // Broken into lines that fit the cell, every character kept.
  EXPECT_TRUE(QString(text).remove('\n').startsWith(QString::fromStdString(longName))) << text.toStdString();
  const QFontMetrics metrics(window->Savertableview()->font());
  for (const QString& line : text.split('\n')) {
    // Every line must fit within the grid cell's width.
    EXPECT_LE(metrics.horizontalAdvance(line), window->Savertableview()->gridSize().width()) << line.toStdString();
  }
  EXPECT_TRUE(text.contains("Line one"));
  // With eliding off, text that is too long would show up as overflow rather than a hidden
  // ellipsis.
  EXPECT_EQ(window->Savertableview()->textElideMode(), Qt::ElideNone);
}

// Drops: the other list's saves, and files from the file manager.
TEST_F(Window, DropsFromOutsideUploadOrCopyIntoTheLibrary) {
  MakePs2Image(Card("a.ps2"), {});
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  for (QListWidget* list : {window->Savertableview(), window->ListView()}) {
    EXPECT_TRUE(list->viewport()->acceptDrops());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  }
  QTemporaryDir outside;
  const QString a = outside.filePath("a.psu"), b = outside.filePath("b.psu"), junk = outside.filePath("junk.txt");
  Write(a, SavePsu("BESLES-AAAAA", "A", 2000));
  Write(b, SavePsu("BESLES-BBBBB", "B", 2000));
  Write(junk, Bytes(100, 'x'));

  // Dropping on the card list uploads both files in one batch with a single completion message.
  EXPECT_TRUE(DropFiles(window->Savertableview(), {a, b}));
  EXPECT_EQ(CardNames(*window), (QStringList{"BESLES-AAAAA", "BESLES-BBBBB"}));
  EXPECT_EQ(window->completions, QStringList{"Upload Complete!"});
  EXPECT_TRUE(CheckPs2Image(Card("a.ps2")).empty());

  // Dropping on the PC list copies the readable file into Savers and rejects the junk file with a
  // warning.
  EXPECT_TRUE(DropFiles(window->ListView(), {a, junk}));
  EXPECT_EQ(ReadAll(Savers() + "/a.psu"), ReadAll(a));
  EXPECT_FALSE(QFileInfo::exists(Savers() + "/junk.txt"));
  EXPECT_EQ(window->warnings, QStringList{"junk.txt is not a save file this program can read."});
  ASSERT_EQ(window->PcItems().size(), 1);
  EXPECT_EQ(window->PcItems()[0].caption, "BESLES-AAAAA");
  // The same file again asks before replacing it.
  EXPECT_TRUE(DropFiles(window->ListView(), {a}));
  EXPECT_EQ(window->questions.back(), "Are you sure to overwrite this : " + Savers() + "/a.psu file?");

  // Dropping a save the PC list offers uploads it like the arrow.
  Write(Savers() + "/c.psu", SavePsu("BESLES-CCCCC", "C", 100));
  window->ListPcSaves();
  // After the refresh the PC list holds a.psu and c.psu; row 1 is expected to be c.psu.
  Select(window->ListView(), 1);
  window->DropOnCardList();
  EXPECT_TRUE(CardNames(*window).contains("BESLES-CCCCC"));
}

TEST_F(Window, BatchBackupOfThreeSavesUnderOneProgressBar) {
  // The middle save is ten times larger than the others, so the bar's progress is not spread
  // evenly over three equal steps.
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "a", 3000), SavePsu("BESLES-22222", "b", 30000),
                               SavePsu("BESLES-33333", "c", 3000)});
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  ASSERT_EQ(window->Savertableview()->count(), 3);
  window->Savertableview()->selectAll();
  // The bar is watched while the batch runs: it only climbs, through the middle of the range.
  std::vector<int> seen;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] { seen.push_back(window->ProgressBar()->Position()); });
  watch.start(0);
  // DropOnPcList backs up the selected card saves, here all three, with no questions because none
  // of the files exist yet.
  window->DropOnPcList();
  watch.stop();
  EXPECT_EQ(window->completions, QStringList{"Backup Complete!"});
  EXPECT_TRUE(window->questions.isEmpty());
  for (const char* name : {"BESLES-11111", "BESLES-22222", "BESLES-33333"}) {
    auto archive = ParsePsu(ReadAll(Savers() + "/" + name + ".psu"));
    ASSERT_TRUE(archive.ok()) << name;
    EXPECT_EQ(archive->Name(), name);
  }
  EXPECT_EQ(window->PcItems().size(), 3);  // the PC list follows the backup
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int p) { return p > 0 && p < 300; }));

  // Again: each existing file is asked about; No keeps it.
  window->completions.clear();
  // Each existing file gets a question in list order: No keeps the first and third, Yes replaces
  // the second, and the two kept ones count as not transferred.
  window->answers = {false, true, false};
  window->Savertableview()->selectAll();
  window->BackupSaverClick();
  EXPECT_EQ(window->questions.size(), 3);
  EXPECT_EQ(window->warnings, QStringList{"2 of 3 saves could not be transferred."});
}

TEST_F(Window, DeleteOfSeveralAsksForEachAndDefaultsToKeeping) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "a", 3000), SavePsu("BESLES-22222", "b", 3000),
                               SavePsu("BESLES-33333", "c", 3000)});
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  window->Savertableview()->selectAll();
  // Answers are consumed per selected save in list order, so the first and third are deleted and
  // the second is kept.
  window->answers = {true, false, true};
  window->DeleteSaverClick();
  EXPECT_EQ(window->questions.size(), 3);
  EXPECT_EQ(CardNames(*window), QStringList{"BESLES-22222"});
  // The image must still pass the check after two deletes in one batch.
  EXPECT_TRUE(CheckPs2Image(Card("a.ps2")).empty());
}

TEST_F(Window, KeysOpenRefreshDeleteAndBackUp) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "a", 3000), SavePsu("BESLES-22222", "b", 3000)});
  UseCard(Card("a.ps2"));
  // StartWindow does not open the card, so the Ctrl+O shortcut has to.
  auto window = StartWindow();
  window->show();
  window->activateWindow();
  // Shortcuts reach only the active window, so the test waits for it to become active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(CardNames(*window), (QStringList{"BESLES-11111", "BESLES-22222"}));

  // The image is rewritten under the open window; only F5 makes the list show the change.
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-33333", "c", 3000)});
  QTest::keyClick(window.get(), Qt::Key_F5);
  EXPECT_EQ(CardNames(*window), QStringList{"BESLES-33333"});

  window->Savertableview()->setFocus();
  Select(window->Savertableview(), 0);
  // The save dialog's answer for the backup that Return starts.
  window->backupPath = Savers() + "/key.psu";
  QTest::keyClick(window->Savertableview(), Qt::Key_Return);
  EXPECT_TRUE(QFileInfo::exists(Savers() + "/key.psu"));

  window->answers = {false};
  QTest::keyClick(window->Savertableview(), Qt::Key_Delete);
  EXPECT_EQ(window->questions.size(), 1);
  EXPECT_EQ(CardNames(*window), QStringList{"BESLES-33333"});
  // The answers queue is empty now, so this Delete is answered Yes.
  QTest::keyClick(window->Savertableview(), Qt::Key_Delete);
  EXPECT_TRUE(window->CardSaves().empty());
}

TEST_F(Window, FileMenuOpensACardImageAndCloseGivesTheAdapterBack) {
  const QString recentKey = "window/recentCardImages";
  // QSettings writes to the run's folder (see App). The recent list is cleared before and after,
  // so no other test sees it.
  QSettings().remove(recentKey);
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "a", 3000)});
  MakePs1Image(Card("b.mcd"), {Ps1File('Q', "BESLES-00001", "One")});
  UseDevice("adapter-before");
  auto window = StartWindow();
  window->OpenCardImage(Card("a.ps2"));
  EXPECT_EQ(CardNames(*window), QStringList{"BESLES-11111"});
  // Opening an image replaces the adapter's device setting with the image's absolute path.
  EXPECT_EQ(qgetenv("CARDLINK_DEVICE"), QFile::encodeName("image:" + QFileInfo(Card("a.ps2")).absoluteFilePath()));
  window->OpenCardImage(Card("b.mcd"));
  EXPECT_EQ(window->CardKind(), 1);
  EXPECT_EQ(CardNames(*window), QStringList{"BESLES-00001"});
  // The most recently opened image comes first.
  EXPECT_EQ(window->RecentCardImages(), (QStringList{QFileInfo(Card("b.mcd")).absoluteFilePath(),
                                                     QFileInfo(Card("a.ps2")).absoluteFilePath()}));
  QMenu* menu = window->FileMenuButton()->menu();
  ASSERT_NE(menu, nullptr);
  // The menu is built when it is about to show, so the signal is emitted before its actions are
  // read.
  emit menu->aboutToShow();
  QStringList entries;
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator()) entries << action->text();
  }
  EXPECT_EQ(entries, (QStringList{"Open card image...", "b.mcd", "a.ps2", "Close card image", "Dump card to image...",
                                  "Restore card from image...", "Check card", "Details view"}));

  window->CloseCardImage();
  // Closing the image restores the device setting that was in place before the first image was
  // opened.
  EXPECT_EQ(qgetenv("CARDLINK_DEVICE"), "adapter-before");
  EXPECT_TRUE(window->CardSaves().empty());
  EXPECT_EQ(window->Savertableview()->count(), 0);
  EXPECT_FALSE(window->Button("BackupSaver")->isEnabled());
  QSettings().remove(recentKey);
}

TEST_F(Window, ResizingScalesTheSkinAndShowsMoreOfTheLists) {
  std::vector<Bytes> saves;
  for (int i = 0; i < 12; ++i) saves.push_back(SavePsu("BESLES-1000" + std::to_string(i), "t", 100));
  MakePs2Image(Card("a.ps2"), saves);
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  const QSize base = window->size();
  // At the default size the window is exactly the skin's size, and it cannot be made smaller.
  EXPECT_EQ(base, QSize(500, 530));  // the skin's own size
  EXPECT_EQ(window->minimumSize(), base);
  const QRect listAtBase = window->Savertableview()->geometry();
  // Two saves side by side at the default size, beside the scroll bar.
  QListWidget* cards = window->Savertableview();
  // The first two items share a top edge, so they sit in one row.
  EXPECT_EQ(cards->visualItemRect(cards->item(0)).top(), cards->visualItemRect(cards->item(1)).top());
  const QRect formatAtBase = window->Button("Format1")->geometry();

  window->resize(1000, 1060);
  QCoreApplication::processEvents();
  // Doubling the window doubles the list's size and the Format button's position.
  EXPECT_EQ(window->Savertableview()->geometry().size(), listAtBase.size() * 2);
  EXPECT_EQ(window->Button("Format1")->geometry().topLeft(), formatAtBase.topLeft() * 2);
  const auto labels = window->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
  // One direct child label carries the skin scaled to the new window size.
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                          [](QLabel* label) { return label->pixmap().size() == QSize(1000, 1060); }));
  // More saves are in view in the larger list.
  auto visible = [&] {
    int n = 0;
    QListWidget* list = window->Savertableview();
    // An item counts as in view when its rectangle overlaps the viewport at all.
    for (int i = 0; i < list->count(); ++i) n += list->viewport()->rect().intersects(list->visualItemRect(list->item(i)));
    return n;
  };
  const int large = visible();
  window->resize(base);
  QCoreApplication::processEvents();
  // Back at the base size, the list returns exactly to its first geometry.
  EXPECT_EQ(window->Savertableview()->geometry(), listAtBase);
  EXPECT_LT(visible(), large);
}

// A PS2 save's own icon is drawn as a still for both lists, not the generic picture.
TEST_F(Window, Ps2SavesShowTheirOwnIcon) {
  const std::vector<uint8_t> sys = MakeIconSys("Cube", 0, "icon.ico");
  const std::vector<uint8_t> model = MakeDemoIconModel(1);
  // A save built from the demo icon library's icon.sys and model, so it has an icon of its own to
  // draw.
  const Bytes psu = Psu(0x8427, "BESLES-ICON", {{"icon.sys", Bytes(sys.begin(), sys.end())},
                                                {"icon.ico", Bytes(model.begin(), model.end())}});
  // The same archive goes into Savers as a PC backup and onto the card.
  Write(Savers() + "/cube.psu", psu);
  MakePs2Image(Card("a.ps2"), {psu, SavePsu("BESLES-PLAIN", "plain", 100)});
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  ASSERT_EQ(window->PcItems().size(), 1);
  const QImage own = window->PcItems()[0].icon;
  ASSERT_EQ(own.size(), QSize(32, 32));
  EXPECT_NE(own, ListIconImage(ListIcon::Ps2Save));
  QSet<QRgb> colours;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) colours << own.pixel(x, y);
  }
  // More than four distinct colours among the 1024 pixels.
  EXPECT_GT(colours.size(), 4);  // a drawing, not a flat fill
  // The card save takes the same picture; a save without a backup keeps the generic one.
  ASSERT_EQ(window->CardSaves().size(), 2);
  // Card saves are in card order: the icon save first, the plain one second.
  EXPECT_EQ(window->CardSaves()[0].icon, own);
  EXPECT_NE(window->CardSaves()[1].icon, own);
}

// The window's own question box: Enter answers No.
class RealQuestions : public MainWindow {
 public:
  using MainWindow::MainWindow;
  using MainWindow::Confirm;
};

TEST_F(Window, EnterOnAQuestionKeepsTheCard) {
  RealQuestions window(ExeDir(), CardlinkAdapter());
  bool pressed = false;
  // The timer fires while the question box's own event loop is running, about 50 ms after it
  // opens; if no modal box is up by then, pressed stays false and the test fails.
  QTimer::singleShot(50, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr) return;
    pressed = true;
    QTest::keyClick(box, Qt::Key_Return);
  });
  // Return must choose No; if it chose Yes, Confirm would return true.
  EXPECT_FALSE(window.Confirm("Format the PS2 Card? Every save on it is erased."));
  EXPECT_TRUE(pressed);
}

TEST(WindowTexts, EveryTextInEveryLanguageWithTheSamePlaceholders) {
  // Every text index in every language must be non-empty and carry as many %1 and %2 as the
  // English text, so argument filling behaves the same everywhere.
  for (int t = 0; t < kWindowTextCount; ++t) {
    const auto text = static_cast<WindowText>(t);
    const QString english = QString::fromUtf8(WindowTextFor(Language::English, text));
    for (const Language language : {Language::English, Language::SimplifiedChinese, Language::TraditionalChinese,
                                    Language::Japanese}) {
      const QString shown = QString::fromUtf8(WindowTextFor(language, text));
      EXPECT_FALSE(shown.isEmpty()) << t;
      for (const char* mark : {"%1", "%2"}) EXPECT_EQ(shown.count(mark), english.count(mark)) << t << mark;
    }
  }
}

TEST_F(Window, ButtonLabelsFitAtTheDefaultSizeInEveryLanguage) {
  for (const char* langId : {"1033", "1041", "2052", "1028"}) {
    SCOPED_TRACE(langId);
    // SetUp has set 1033; ScopedEnv restores that value after each pass.
    ScopedEnv lang("MEMDECK_LANGID", langId);
    // No device has been set in this test, so the window starts without a card.
    TestWindow window(ExeDir(), CardlinkAdapter());
    window.Start();
    for (QPushButton* button : window.findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
      // The width is measured only after polishing, once the style sheet's font is in effect.
      button->ensurePolished();  // the style sheet sets the buttons' font
      const int needed = QFontMetrics(button->font()).horizontalAdvance(button->text());
      // Leaves at least 6 pixels to spare beyond the text's advance.
      EXPECT_LE(needed + 6, button->width()) << button->objectName().toStdString() << " \"" << button->text().toStdString()
                                             << "\"";
    }
    // The header's card name too (no adapter here: the unknown-card text).
    QLabel* name = window.CardNameLabel();
    EXPECT_FALSE(name->text().isEmpty());
    EXPECT_LE(QFontMetrics(name->font()).horizontalAdvance(name->text()), name->width()) << name->text().toStdString();
  }
}

}  // namespace
}  // namespace memdeck::ui

namespace memdeck::ui {
namespace {

using test::Bytes;

// Palette, then three frames; `frames` of them distinct, the rest zero.
std::vector<uint8_t> IconBytes(int frames, bool repeatLast = false) {
  // A 32-byte palette of 16 two-byte colours, followed by three 128-byte frames of 16 × 16 pixels
  // at 4 bits each.
  std::vector<uint8_t> data(32 + 3 * 128, 0);
  data[2] = 0x1F;  // colour 1: pure red
  // The first byte of frame k is k + 1, so its top-left pixel, in the low nibble, uses colour k +
  // 1.
  for (int k = 0; k < frames; ++k) data[32 + static_cast<std::size_t>(k) * 128] = static_cast<uint8_t>(k + 1);
  if (repeatLast && frames > 0 && frames < 3) {
    // Copies the last distinct frame into the next one; IconBytes(1, true) gives frame 2 equal to
    // frame 1 and frame 3 all zero.
    std::copy_n(data.begin() + 32 + (frames - 1) * 128, 128, data.begin() + 32 + frames * 128);
  }
  return data;
}

TEST(Ps1IconFrames, CountsTheFramesTheIconHolds) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    std::size_t frames;
  };
  // 100 bytes fall short of 32 + 128 = 160, so they hold no frame, while exactly 160 bytes hold
  // one.
  const Case cases[] = {
      {"one frame", IconBytes(1), 1},
      {"two frames", IconBytes(2), 2},
      {"three frames", IconBytes(3), 3},
      {"second frame repeats the first", IconBytes(1, true), 1},
      {"too short for a frame", std::vector<uint8_t>(100, 1), 0},
      {"palette and one frame only", std::vector<uint8_t>(160, 1), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<QImage> frames = Ps1IconFrames(c.data);
    ASSERT_EQ(frames.size(), c.frames);
    for (const QImage& frame : frames) EXPECT_EQ(frame.size(), QSize(32, 32));
  }
  // Frame 1 of IconBytes(3) has its top-left pixel in colour 1, frame 2 in colour 2 (black).
  const std::vector<QImage> three = Ps1IconFrames(IconBytes(3));
  // The 5-bit red 31 scales to 31 × 8 = 248 in the 8-bit channel.
  EXPECT_EQ(three[0].pixel(0, 0), qRgb(248, 0, 0));
  EXPECT_NE(three[1].pixel(0, 0), three[0].pixel(0, 0));
}

TEST(Ps1IconFrames, TheDialogCyclesThroughTheFrames) {
  test::App();
  Ps1IconDialog dialog("Title", Ps1IconFrames(IconBytes(3)));
  EXPECT_EQ(dialog.FrameCount(), 3);
  EXPECT_EQ(dialog.CurrentFrame(), 0);
  // The picture is four times the 32 × 32 frame in each direction.
  EXPECT_EQ(dialog.Picture()->pixmap().size(), QSize(128, 128));
  // The dialog advances frames on its own timer, and QTRY spins the event loop for up to 2 seconds
  // per step, ending with the wrap from frame 2 back to 0.
  QTRY_COMPARE_WITH_TIMEOUT(dialog.CurrentFrame(), 1, 2000);
  QTRY_COMPARE_WITH_TIMEOUT(dialog.CurrentFrame(), 2, 2000);
  QTRY_COMPARE_WITH_TIMEOUT(dialog.CurrentFrame(), 0, 2000);
}

}  // namespace
}  // namespace memdeck::ui
