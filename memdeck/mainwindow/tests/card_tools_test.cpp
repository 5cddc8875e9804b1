// The details view, the card list's own PS2 icons, dump and restore of a whole card, the
// check with its repair, and an overwrite the card has no room for twice: the real window
// over image: cards, checked afterwards on the image files.
#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QFileInfo>
#include <QSettings>
#include <set>

#include "demo/demo_icon.h"
#include "memdeck/mainwindow/artwork.h"
#include "memdeck/mainwindow/ps1_icon_dialog.h"
#include "memdeck/mainwindow/save_details_view.h"
#include "memdeck/mainwindow/save_icon_cache.h"
#include "memdeck/card/card_volume.h"
#include "memdeck/ps1card/ps1_card_image.h"
#include "memdeck/ps2card/ps2_fat.h"
#include "memdeck/ps2card/ps2_image.h"
#include "memdeck/ps2card/tps2lib.h"
#include "memdeck/saves/psu.h"
#include "memdeck/saves/save_format.h"
#include "test_support.h"

namespace memdeck::ui {
namespace {

using namespace test;

// The adapter of the program with every PS2 page read noted.
class CountingAdapter final : public Adapter, public CardPort {
 public:
  // Takes ownership of the adapter it wraps and forwards every Adapter call to it unchanged.
  explicit CountingAdapter(std::unique_ptr<Adapter> inner) : inner_(std::move(inner)) {}
  bool Open() override { return inner_->Open(); }
  bool Close() override { return inner_->Close(); }
  bool IsOpen() override { return inner_->IsOpen(); }
  bool IsUsb() override { return inner_->IsUsb(); }
  int GetCard() override { return inner_->GetCard(); }
  void SetCardType(int type) override { inner_->SetCardType(type); }
  // Returns itself rather than the inner port, so each card port call goes through the overrides
  // below before reaching the inner adapter's port.
  CardPort& Port() override { return *this; }

  // Records the page before forwarding. Because pagesRead is a set, a page read twice counts once.
  // Tests clear it to measure only the reads of one step.
  int32_t Ps2Read(int32_t page, uint8_t* buffer, int32_t length) override {
    pagesRead.insert(page);
    return inner_->Port().Ps2Read(page, buffer, length);
  }
  int32_t Ps2Write(int32_t page, uint8_t* buffer, int32_t length) override { return inner_->Port().Ps2Write(page, buffer, length); }
  int32_t Ps2Erase(int32_t page) override { return inner_->Port().Ps2Erase(page); }
  int32_t Ps1Read(int32_t frame, uint8_t* buffer, int32_t length) override { return inner_->Port().Ps1Read(frame, buffer, length); }
  int32_t Ps1Write(int32_t frame, uint8_t* buffer, int32_t length) override { return inner_->Port().Ps1Write(frame, buffer, length); }

  // Left public so a test can inspect it and clear it between steps.
  std::set<int32_t> pagesRead;

 private:
  // Owned here; the window in turn owns this adapter.
  std::unique_ptr<Adapter> inner_;
};

// The test window with the card tools' dialogs answered too.
class ToolsWindow : public TestWindow {
 public:
  using TestWindow::TestWindow;
  // Returned as they are by the dump and restore file choosers below. A test sets them before it
  // clicks the matching action.
  QString dumpPath, restorePath;
  // Every text passed to Inform, in the order it came.
  QStringList informs;
  // Runs inside Inform while the notice is up. A test uses it to look at the disk at that moment,
  // before the action goes on.
  std::function<void()> duringInform;
  // Counts StepProgress calls. Tests reset it to 0 before an action and then expect more than 8
  // steps.
  int steps = 0;
  // The frame count of each PS1 icon dialog the window asked to run, in order.
  std::vector<int> ps1Frames;

  // Counts the step and still calls the base, so the window's own progress handling is kept.
  void StepProgress() override {
    ++steps;
    TestWindow::StepProgress();
  }

 protected:
  QString ChooseDumpFile(memdeck::CardKind) override { return dumpPath; }
  QString ChooseRestoreFile(memdeck::CardKind) override { return restorePath; }
  void Inform(const QString& text) override {
    informs << text;
    if (duringInform) duringInform();
  }
  // Records the frame count instead of running the dialog. The static_cast assumes the window only
  // ever passes a Ps1IconDialog here.
  void RunPs1IconView(QDialog& view) override { ps1Frames.push_back(static_cast<Ps1IconDialog&>(view).FrameCount()); }
};

// A PSU whose save entry is stamped at the given time (seconds, minutes, hours, day, month, year).
Bytes StampedPsu(const std::string& name, const std::vector<File>& files, std::array<int, 6> t) {
  // The stamp is a zero byte, then seconds, minutes, hours, day and month, then the year low byte
  // first. It is written at offsets 0x08 and 0x18. Worked example: {5, 20, 10, 5, 3, 2024} gives
  // year bytes 0xE8 0x07, which the details view shows as "2024-03-05 10:20".
  Bytes psu = Psu(0x8427, name, files);
  const uint8_t stamp[8] = {0, uint8_t(t[0]), uint8_t(t[1]), uint8_t(t[2]), uint8_t(t[3]), uint8_t(t[4]),
                            uint8_t(t[5] & 0xFF), uint8_t(t[5] >> 8)};
  std::copy(std::begin(stamp), std::end(stamp), psu.begin() + 0x08);
  std::copy(std::begin(stamp), std::end(stamp), psu.begin() + 0x18);
  return psu;
}

// A save with a real 3D icon glyphbox can draw.
Bytes IconPsu(const std::string& name, const std::string& title) {
  // icon.sys names "list.ico", and the file of that name holds demo model 0, so the save has a
  // model that can be drawn.
  return Psu(0x8427, name, {{"icon.sys", MakeIconSys(title, 0, "list.ico")}, {"list.ico", MakeDemoIconModel(0)}});
}

// A PS1 save file whose header gives iconFlag and whose three icon frames all differ.
Bytes Ps1IconFile(const std::string& name, uint8_t iconFlag) {
  // The header block starts at 128 and takes the flag at offset 2. Three 128-byte frames start at
  // block+0x80, and the first byte of each is set to 0x11, 0x22 and 0x33, so no two frames are
  // equal.
  Bytes file = Ps1File('Q', name, "Frames");
  const std::size_t block = 128;
  file[block + 2] = iconFlag;
  for (std::size_t k = 0; k < 3; ++k) file[block + 0x80 + k * 128] = static_cast<uint8_t>(0x11 * (k + 1));
  return file;
}

// Reads the cells top to bottom in the view's current row order, so after a sort the list follows
// the sorted order.
QStringList Column(const SaveDetailsView& view, SaveDetailsView::Column column) {
  QStringList cells;
  for (int row = 0; row < view.RowCount(); ++row) cells << view.Cell(row, column);
  return cells;
}

// The pages of a card image file that hold the named file of the named save.
std::set<int32_t> FilePages(const QString& image, const std::string& saveName, const std::string& fileName) {
  // Loads the image into a memory card and walks its saves. On any failure it returns an empty
  // set, which the caller asserts against. Each cluster in the file's chain adds its first page
  // and the page after it.
  MemoryPs2Card card(Ps2ImagePages(image));
  QuietHost host;
  TPS2Lib lib(card, host);
  std::set<int32_t> pages;
  if (!lib.DetectCardSize() || !lib.LoadFat()) return pages;
  auto saves = lib.ScanSaves();
  if (!saves) return pages;
  for (const Ps2SaveNode& save : saves.value()) {
    if (save.dir.Name != saveName) continue;
    for (const TPS2Dir& file : save.children) {
      if (file.Name != fileName) continue;
      // A file whose chain cannot be read adds no pages and does not stop the scan.
      auto chain = lib.FatCache().Chain(file.Cluster, 4096);
      if (!chain) continue;
      for (const uint32_t cluster : chain.value()) {
        pages.insert(static_cast<int32_t>(lib.Layout().ClusterPage(cluster)));
        pages.insert(static_cast<int32_t>(lib.Layout().ClusterPage(cluster) + 1));
      }
    }
  }
  return pages;
}

class CardTools : public CardFolderTest {
 protected:
  void TearDown() override {
    // The view is remembered for the next window: every test starts with the icon lists.
    QSettings().setValue("window/detailsView", false);
    CardFolderTest::TearDown();
  }
  // Wraps the cardlink adapter in a counting one. When counting is given, it receives a raw
  // pointer that the window owns, so the pointer is valid only while that window lives. Start and
  // then CatalogClick make the card list load before the window is returned.
  std::unique_ptr<ToolsWindow> OpenWindow(CountingAdapter** counting = nullptr) {
    auto adapter = std::make_unique<CountingAdapter>(CardlinkAdapter());
    if (counting != nullptr) *counting = adapter.get();
    auto window = std::make_unique<ToolsWindow>(ExeDir(), std::move(adapter));
    window->Start();
    window->CatalogClick();
    return window;
  }
};

// ---- details view ----------------------------------------------------------------------

TEST_F(CardTools, DetailsViewFillsItsColumnsForBothCardKinds) {
  // BESLES-B carries a stamp and BESLES-A none, so the expected dates are a formatted stamp and
  // "".
  MakePs2Image(Card("a.ps2"), {StampedPsu("BESLES-B", {{"icon.sys", IconSys("Beta")}, {"d", Bytes(3000, 1)}},
                                           {5, 20, 10, 5, 3, 2024}),
                                SavePsu("BESLES-A", "Alpha", 500)});
  MakePs1Image(Card("a.mcd"), {Ps1File('Q', "BESLES-00001", "On card")});
  // A single save in the PC library, for the PcDetails check at the end.
  Write(Savers() + "/pc.psu", SavePsu("PC-PS2", "In library", 10));
  struct Case {
    QString image;
    QStringList names, titles, formats;
    QStringList dates;  // "" where the card keeps none
  };
  // Names are expected in card order, B before A, not sorted.
  const Case cases[] = {
      {Card("a.ps2"), {"BESLES-B", "BESLES-A"}, {"Beta", "Alpha"}, {"PS2 Card", "PS2 Card"},
       {"2024-03-05 10:20", ""}},
      {Card("a.mcd"), {"BESLES-00001"}, {"On card"}, {"PS1 Card"}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image.toStdString());
    // Points the next window at this image before the window opens.
    UseCard(c.image);
    auto window = OpenWindow();
    // Switches from the icon list to the details table. The two checks below show the table
    // visible and the list hidden.
    window->SetDetailsView(true);
    EXPECT_TRUE(window->CardDetails()->isVisibleTo(window.get()));
    EXPECT_FALSE(window->Savertableview()->isVisibleTo(window.get()));
    const SaveDetailsView& view = *window->CardDetails();
    EXPECT_EQ(Column(view, SaveDetailsView::kName), c.names);
    EXPECT_EQ(Column(view, SaveDetailsView::kTitle), c.titles);
    QStringList sizes;
    // Expected sizes come from the window's own save records, formatted like "3KB" for 3
    // kilobytes, so the column must match them row for row.
    for (const CardSave& save : window->CardSaves()) sizes << QString("%1KB").arg(save.kilobytes);
    EXPECT_EQ(Column(view, SaveDetailsView::kSize), sizes);
    EXPECT_EQ(Column(view, SaveDetailsView::kFormat), c.formats);
    EXPECT_EQ(Column(view, SaveDetailsView::kDate), c.dates);
  }
  // The PC library's details: its format and the file's date.
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  const SaveDetailsView& pc = *window->PcDetails();
  ASSERT_EQ(pc.RowCount(), 1);
  EXPECT_EQ(pc.Cell(0, SaveDetailsView::kName), "PC-PS2");
  EXPECT_EQ(pc.Cell(0, SaveDetailsView::kTitle), "In library");
  EXPECT_EQ(pc.Cell(0, SaveDetailsView::kFormat), "PSU archive");
  // The date is the library file's own time, so only its presence is checked.
  EXPECT_FALSE(pc.Cell(0, SaveDetailsView::kDate).isEmpty());
}

TEST_F(CardTools, DetailsViewSortsAndItsSelectionDrivesABatchBackup) {
  // Sizes 5000, 100 and 2000 make card order, name order and size order all differ.
  MakePs2Image(Card("a.ps2"), {SavePsu("SAVE-B", "b", 5000), SavePsu("SAVE-C", "c", 100), SavePsu("SAVE-A", "a", 2000)});
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  window->SetDetailsView(true);
  SaveDetailsView& view = *window->CardDetails();
  EXPECT_EQ(Column(view, SaveDetailsView::kName), QStringList({"SAVE-B", "SAVE-C", "SAVE-A"}));  // card order
  view.sortByColumn(SaveDetailsView::kName, Qt::AscendingOrder);
  EXPECT_EQ(Column(view, SaveDetailsView::kName), QStringList({"SAVE-A", "SAVE-B", "SAVE-C"}));
  // Descending size gives B (5000), then A (2000), then C (100).
  view.sortByColumn(SaveDetailsView::kSize, Qt::DescendingOrder);
  EXPECT_EQ(Column(view, SaveDetailsView::kName), QStringList({"SAVE-B", "SAVE-A", "SAVE-C"}));

  // Rows chosen in the details view are the saves the actions take.
  view.selectionModel()->select(view.model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // After the size sort, rows 0 and 2 are SAVE-B and SAVE-C. The selection must reach the icon
  // list, whose selected rows are mapped to names through card order.
  view.selectionModel()->select(view.model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QStringList chosen;
  for (QListWidgetItem* item : window->Savertableview()->selectedItems()) chosen << CardNames(*window)[window->Savertableview()->row(item)];
  // Sorted because the order of selectedItems is not fixed.
  chosen.sort();
  EXPECT_EQ(chosen, QStringList({"SAVE-B", "SAVE-C"}));
  // Backs up each selected save as its own PSU in the library, and leaves SAVE-A out.
  window->BackupSaverClick();
  EXPECT_TRUE(window->warnings.isEmpty()) << window->warnings.join('\n').toStdString();
  EXPECT_TRUE(QFileInfo::exists(Savers() + "/SAVE-B.psu"));
  EXPECT_TRUE(QFileInfo::exists(Savers() + "/SAVE-C.psu"));
  EXPECT_FALSE(QFileInfo::exists(Savers() + "/SAVE-A.psu"));
  // The library's details follow the folder.
  EXPECT_EQ(Column(*window->PcDetails(), SaveDetailsView::kName), QStringList({"SAVE-B", "SAVE-C"}));

  // The choice is remembered: the next window starts with the details lists.
  auto next = std::make_unique<ToolsWindow>(ExeDir(), CardlinkAdapter());
  // This window is built without Start and still reads the setting the first window left on.
  EXPECT_TRUE(next->DetailsViewOn());
  // Turning the view off is remembered as well, so the third window starts without it.
  next->SetDetailsView(false);
  auto third = std::make_unique<ToolsWindow>(ExeDir(), CardlinkAdapter());
  EXPECT_FALSE(third->DetailsViewOn());
}

// Local files from outside the program dragged over a view and dropped there.
bool DropFiles(QAbstractItemView* view, const QStringList& paths) {
  // Drops are simulated with file URLs at the viewport centre, and events are sent synchronously.
  // If the enter event is refused, no drop is sent and false is returned.
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  data.setUrls(urls);
  const QPoint at = view->viewport()->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view->viewport(), &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view->viewport(), &drop);
  QCoreApplication::processEvents();  // the drop's work starts once the drag has ended
  return drop.isAccepted();
}

TEST_F(CardTools, DetailsViewTakesTheListsKeysAndDroppedFiles) {
  MakePs2Image(Card("a.ps2"), {SavePsu("SAVE-A", "a", 100), SavePsu("SAVE-B", "b", 100)});
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  window->SetDetailsView(true);
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  SaveDetailsView* view = window->CardDetails();
  view->setFocus();
  // Row 1 in this unsorted view is SAVE-B in card order. ClearAndSelect leaves it as the only
  // choice.
  view->selectionModel()->select(view->model()->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // The backup file chooser answers with this path. Return then backs up the selected save there.
  window->backupPath = Savers() + "/by-key.psu";
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_TRUE(QFileInfo::exists(Savers() + "/by-key.psu"));
  // Answers Yes to the single delete question that Delete raises. The question must name the save.
  window->answers = {true};
  QTest::keyClick(view, Qt::Key_Delete);
  ASSERT_EQ(window->questions.size(), 1);
  EXPECT_TRUE(window->questions[0].contains("SAVE-B"));
  EXPECT_EQ(CardNames(*window), QStringList{"SAVE-A"});
  EXPECT_EQ(Column(*view, SaveDetailsView::kName), QStringList{"SAVE-A"});

  // Files from outside: onto the card they upload, onto the library they are copied.
  Write(Card("outside.psu"), SavePsu("SAVE-C", "c", 100));
  // The file sits in the card folder, not the library, so to the window it comes from outside.
  EXPECT_TRUE(DropFiles(view, {Card("outside.psu")}));
  EXPECT_EQ(CardNames(*window), QStringList({"SAVE-A", "SAVE-C"}));
  // The same file dropped on the library is copied under its own file name.
  EXPECT_TRUE(DropFiles(window->PcDetails(), {Card("outside.psu")}));
  EXPECT_TRUE(QFileInfo::exists(Savers() + "/outside.psu"));
  EXPECT_TRUE(Column(*window->PcDetails(), SaveDetailsView::kName).contains("SAVE-C"));
  EXPECT_TRUE(window->warnings.isEmpty()) << window->warnings.join('\n').toStdString();
}

// ---- the card list's own PS2 icons ---------------------------------------------------------

TEST_F(CardTools, Ps2IconsAreDrawnFromTheCardAfterTheListAndThenComeFromTheCache) {
  MakePs2Image(Card("a.ps2"), {IconPsu("ICON-SAVE", "With icon"), SavePsu("PLAIN", "No model", 10)});
  UseCard(Card("a.ps2"));
  // Computed from the image file before any window opens, so these pages are the model's,
  // independent of what the window reads.
  const std::set<int32_t> modelPages = FilePages(Card("a.ps2"), "ICON-SAVE", "list.ico");
  ASSERT_FALSE(modelPages.empty());
  // True when any recorded page belongs to the model file.
  auto readsModel = [&](const std::set<int32_t>& read) {
    return std::any_of(read.begin(), read.end(), [&](int32_t page) { return modelPages.count(page) != 0; });
  };
  // The image every save shows until its icon is drawn.
  const QImage placeholder = ListIconImage(ListIcon::NoArchive);

  CountingAdapter* counting = nullptr;
  auto window = OpenWindow(&counting);
  ASSERT_EQ(CardNames(*window), QStringList({"ICON-SAVE", "PLAIN"}));
  // The list shows before any icon model is read; the drawing waits for it.
  EXPECT_FALSE(readsModel(counting->pagesRead));
  // Both saves wait to be drawn, including the one without a model, because nothing is known about
  // either yet.
  EXPECT_EQ(window->PendingIcons(), 2);
  EXPECT_EQ(window->CardSaves()[0].icon, placeholder);
  // Cleared so that only the reads made by the rendering are judged.
  counting->pagesRead.clear();
  ASSERT_TRUE(window->RenderPendingIcons());
  EXPECT_TRUE(readsModel(counting->pagesRead));
  const QImage drawn = window->CardSaves()[0].icon;
  // The drawn icon is 32 by 32 and must differ from the placeholder.
  EXPECT_EQ(drawn.size(), QSize(32, 32));
  EXPECT_NE(drawn, placeholder);
  EXPECT_FALSE(window->Savertableview()->item(0)->icon().isNull());
  // The save without a model keeps its placeholder.
  EXPECT_EQ(window->CardSaves()[1].icon, placeholder);
  // Only one still is written, even though two saves were pending.
  EXPECT_EQ(QDir(window->IconCacheFolder() + "/stills").entryList(QDir::Files).size(), 1);
  // Destroying the window also frees the counting adapter, so counting dangles until the next
  // OpenWindow sets it again.
  window.reset();

  // Listed again by a new window: the icon comes from the cache, no model page is read.
  auto again = OpenWindow(&counting);
  // With the cache filled, nothing is pending, not even the save without a model.
  EXPECT_EQ(again->PendingIcons(), 0);  // the save without a model is known to have none
  EXPECT_EQ(again->CardSaves()[0].icon, drawn);
  // Rendering with nothing pending must still leave the model pages unread.
  again->RenderPendingIcons();
  EXPECT_FALSE(readsModel(counting->pagesRead));
  EXPECT_TRUE(again->warnings.isEmpty()) << again->warnings.join('\n').toStdString();
}

TEST_F(CardTools, TheIconCacheKeepsItsBoundAndDrawsAgainWhatItCannotRead) {
  // A cache limited to 4 entries in its own folder.
  SaveIconCache cache(root.path() + "/cache", 4);
  const std::vector<uint8_t> sys = MakeIconSys("t", 0, "list.ico");
  std::vector<QImage> drawn;
  // Six stores, two more than the limit, so older entries must make way.
  for (int variant = 0; variant < 6; ++variant) {
    drawn.push_back(cache.Store("key" + std::to_string(variant), sys, MakeDemoIconModel(variant)));
    ASSERT_FALSE(drawn.back().isNull()) << variant;
  }
  // The limit holds for both the key files and the stills.
  EXPECT_LE(QDir(cache.Folder() + "/keys").entryList(QDir::Files).size(), 4);
  EXPECT_LE(QDir(cache.Folder() + "/stills").entryList(QDir::Files).size(), 4);
  // The last one stored, key5, is still there and gives back the very image Store returned.
  ASSERT_TRUE(cache.ForKey("key5").has_value());
  EXPECT_EQ(*cache.ForKey("key5"), drawn[5]);
  EXPECT_FALSE(cache.ForKey("never stored").has_value());
  // An icon that cannot be drawn is remembered as such; a key file that is not ours is not trusted.
  EXPECT_TRUE(cache.Store("no model", sys, {}).isNull());
  ASSERT_TRUE(cache.ForKey("no model").has_value());
  EXPECT_TRUE(cache.ForKey("no model")->isNull());
  // Every key file is overwritten with the bytes "../x". After that, key5 reads as absent rather
  // than being followed.
  for (const QString& key : QDir(cache.Folder() + "/keys").entryList(QDir::Files)) {
    Write(cache.Folder() + "/keys/" + key, Bytes{'.', '.', '/', 'x'});
  }
  EXPECT_FALSE(cache.ForKey("key5").has_value());
}

TEST_F(CardTools, Ps1IconFramesFollowTheHeadersFlag) {
  // 32 bytes, then three 128-byte frames, each starting with a different byte (1, 2, 3).
  std::vector<uint8_t> icon(32 + 3 * 128, 0);
  for (int k = 0; k < 3; ++k) icon[32 + static_cast<std::size_t>(k) * 128] = static_cast<uint8_t>(k + 1);
  // The flag sets the frame count: 0x11 gives 1, 0x12 gives 2, 0x13 gives 3.
  const std::pair<uint8_t, std::size_t> cases[] = {{0x11, 1}, {0x12, 2}, {0x13, 3}};
  for (const auto& [flag, frames] : cases) EXPECT_EQ(Ps1IconFrames(icon, flag).size(), frames) << int(flag);
  // A header with three frames whose icon bytes are cut short has no whole animation.
  EXPECT_TRUE(Ps1IconFrames(std::vector<uint8_t>(icon.begin(), icon.begin() + 200), 0x13).empty());

  // On the card: three different frames stored, the flag says two.
  MakePs1Image(Card("a.mcd"), {Ps1IconFile("BESLES-00002", 0x12), Ps1IconFile("BESLES-00003", 0x11)});
  UseCard(Card("a.mcd"));
  auto window = OpenWindow();
  // Each call reaches RunPs1IconView, which records the frames. The flags 0x12 and 0x11 give {2,
  // 1} in row order, although three different frames are stored.
  for (int row = 0; row < 2; ++row) window->ShowPs1Icon(row);
  EXPECT_EQ(window->ps1Frames, std::vector<int>({2, 1}));
}

// ---- dump and restore ------------------------------------------------------------------

TEST_F(CardTools, DumpThenRestoreGivesTheCardBackOnlyWhenAnsweredYes) {
  // Two saves on each card, so deleting row 1 really changes the image.
  MakePs2Image(Card("a.ps2"), {SavePsu("KEEP", "k", 3000), SavePsu("GONE", "g", 1000)});
  MakePs1Image(Card("a.mcd"), {Ps1File('Q', "BESLES-00001", "Keep"), Ps1File('Q', "BESLES-00002", "Gone")});
  struct Case {
    QString card, dump;
    bool ps2;
  };
  // The PS1 dump is written with a .gme name.
  const Case cases[] = {{Card("a.ps2"), Card("dump.ps2"), true}, {Card("a.mcd"), Card("dump.gme"), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card.toStdString());
    UseCard(c.card);
    auto window = OpenWindow();
    // PS2 cards are compared by their pages and PS1 cards by the whole file.
    const Bytes original = c.ps2 ? Ps2ImagePages(c.card) : ReadAll(c.card);
    window->dumpPath = c.dump;
    window->steps = 0;
    window->DumpCardClick();
    ASSERT_TRUE(window->warnings.isEmpty()) << window->warnings.join('\n').toStdString();
    EXPECT_GT(window->steps, 8);  // progress moved while the card was read
    // The completion text names the dump file.
    EXPECT_EQ(window->completions.back(), "The whole card was copied to " + c.dump + ".");
    EXPECT_TRUE(QFileInfo::exists(c.dump));

    // The card changes; the copy stays.
    Select(window->Savertableview(), 1);
    // Deletes the save in row 1.
    window->DeleteSaverClick();
    ASSERT_EQ(window->CardSaves().size(), 1u);
    window.reset();  // the image file now holds the change
    const Bytes changed = c.ps2 ? Ps2ImagePages(c.card) : ReadAll(c.card);
    ASSERT_NE(changed, original);

    auto restoring = OpenWindow();
    restoring->restorePath = c.dump;
    // The single question is answered No. It must name the dump file and the card kind.
    restoring->answers = {false};
    restoring->RestoreCardClick();
    ASSERT_EQ(restoring->questions.size(), 1);
    EXPECT_TRUE(restoring->questions.back().contains(c.dump));
    EXPECT_TRUE(restoring->questions.back().contains(c.ps2 ? "PS2 Card" : "PS1 Card"));
    EXPECT_TRUE(restoring->warnings.isEmpty());
    restoring.reset();
    EXPECT_EQ(c.ps2 ? Ps2ImagePages(c.card) : ReadAll(c.card), changed);  // No: the card as it was

    restoring = OpenWindow();
    restoring->restorePath = c.dump;
    restoring->answers = {true};
    // Reset so that only the restore's progress is counted.
    restoring->steps = 0;
    restoring->RestoreCardClick();
    EXPECT_TRUE(restoring->warnings.isEmpty()) << restoring->warnings.join('\n').toStdString();
    EXPECT_GT(restoring->steps, 8);
    EXPECT_EQ(restoring->CardSaves().size(), 2u);  // listed again
    restoring.reset();
    // After Yes, the card holds exactly what it held before the delete.
    EXPECT_EQ(c.ps2 ? Ps2ImagePages(c.card) : ReadAll(c.card), original);
  }
}

TEST_F(CardTools, RestoreRefusesAnImageOfTheOtherCardKind) {
  MakePs2Image(Card("a.ps2"), {SavePsu("KEEP", "k", 10)});
  MakePs1Image(Card("a.mcd"), {});
  UseCard(Card("a.ps2"));
  const Bytes before = ReadAll(Card("a.ps2"));
  auto window = OpenWindow();
  // A PS1 image offered while a PS2 card is in the adapter.
  window->restorePath = Card("a.mcd");
  window->RestoreCardClick();
  // The refusal comes before any question, as one warning that names the file.
  EXPECT_TRUE(window->questions.isEmpty());
  ASSERT_EQ(window->warnings.size(), 1);
  EXPECT_EQ(window->warnings[0], Card("a.mcd") + " is not an image of a card like the PS2 Card in the adapter.");
  window.reset();
  // The refused restore left the image byte for byte as it was.
  EXPECT_EQ(ReadAll(Card("a.ps2")), before);
}

// ---- check and repair ------------------------------------------------------------------

// Directory frame 5 marks its block the end of a save no save links to (an interrupted delete).
void AddOrphanBlock(const QString& image) {
  // Frame 5 covers bytes 640 to 767. After setting bytes 0, 8 and 9, byte 127 is recomputed as the
  // XOR of bytes 0 to 126, so the frame stays well formed and only its meaning is wrong.
  Bytes card = ReadAll(image);
  uint8_t* frame = card.data() + 5 * 128;
  frame[0] = 0x53;
  frame[8] = 0xFF;
  frame[9] = 0xFF;
  uint8_t sum = 0;
  for (int i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum ^ frame[i]);
  frame[127] = sum;
  Write(image, card);
}

// A cluster marked in use in the allocation table that no file holds (a leak).
void AddLostCluster(const QString& image) {
  // Loads the image, marks one free cluster as a chain end with no file pointing at it, then
  // writes the table and the pages back to the image. A failed ASSERT here only ends this helper
  // early.
  MemoryPs2Card card(Ps2ImagePages(image));
  QuietHost host;
  TPS2Lib lib(card, host);
  ASSERT_TRUE(lib.DetectCardSize());
  ASSERT_TRUE(lib.LoadFat());
  const std::vector<uint32_t> free = lib.FatCache().FindFree(1);
  ASSERT_EQ(free.size(), 1u);
  lib.MutableFat().SetEntry(free[0], kFatChainEnd);
  ASSERT_TRUE(lib.WriteBackFat());
  ASSERT_TRUE(WritePs2ImageFile(image.toStdString(), card.Pages(), true).ok());
}

TEST_F(CardTools, CheckFindsTheDamageAndRepairsItAfterACopyOfTheCard) {
  // make builds the card, damage breaks it, and check runs the checker on the file without the
  // window. contents reads the bytes to compare, and finding is text the question must contain.
  struct Case {
    const char* what;
    QString image;
    std::function<void(const QString&)> make, damage;
    std::function<std::vector<std::string>(const QString&)> check;
    std::function<Bytes(const QString&)> contents;
    const char* finding;
  };
  const Case cases[] = {
      {"PS1 orphan block", Card("a.mcd"),
       [](const QString& path) { MakePs1Image(path, {Ps1File('Q', "BESLES-00001", "Keep")}); }, AddOrphanBlock,
       [](const QString& path) { return CheckPs1Image(path); }, [](const QString& path) { return ReadAll(path); },
       "directory frame 5"},
      {"PS2 lost cluster", Card("a.ps2"), [](const QString& path) { MakePs2Image(path, {SavePsu("BESLES-00001", "k", 3000)}); },
       AddLostCluster, [](const QString& path) { return CheckPs2Image(path); },
       [](const QString& path) { return Ps2ImagePages(path); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The card is built before UseCard, and the first window checks it while it is still sound.
    c.make(c.image);
    UseCard(c.image);
    {
      auto window = OpenWindow();
      window->answers = {false};
      window->CheckCardClick();  // a sound card
      // A sound card raises no question, only one notice.
      EXPECT_TRUE(window->questions.isEmpty()) << window->questions.join('\n').toStdString();
      ASSERT_EQ(window->informs.size(), 1);
      EXPECT_TRUE(window->informs[0].startsWith("The card was checked and is sound.")) << window->informs[0].toStdString();
    }
    c.damage(c.image);
    // Taken right after the damage and before any window opens. This is what the copy and an
    // unrepaired card must equal.
    const Bytes damaged = c.contents(c.image);
    // The offline checker confirms the damage exists.
    ASSERT_FALSE(c.check(c.image).empty());

    auto window = OpenWindow();
    // Emptied so the single file counted later comes from this repair.
    const QString copies = window->CardCopiesFolder();
    QDir(copies).removeRecursively();
    window->answers = {false};  // the findings are shown; No repairs nothing
    window->CheckCardClick();
    ASSERT_EQ(window->questions.size(), 1);
    EXPECT_TRUE(window->questions[0].startsWith("The card check found ")) << window->questions[0].toStdString();
    EXPECT_TRUE(window->questions[0].contains(c.finding)) << window->questions[0].toStdString();
    // No leaves no copy behind.
    EXPECT_TRUE(QDir(copies).isEmpty());
    window.reset();
    // And the card itself is unchanged.
    EXPECT_EQ(c.contents(c.image), damaged);

    window = OpenWindow();
    window->answers = {true};
    window->CheckCardClick();
    EXPECT_TRUE(window->warnings.isEmpty()) << window->warnings.join('\n').toStdString();
    ASSERT_EQ(window->informs.size(), 1);
    // Yes leaves exactly one copy, and the notice names it.
    const QStringList kept = QDir(copies).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    const QString copy = QDir(copies).filePath(kept[0]);
    EXPECT_TRUE(window->informs[0].startsWith("The card was repaired. A copy of the card as it was is in " + copy))
        << window->informs[0].toStdString();
    // The copy holds the card as it was before the repair.
    EXPECT_EQ(c.contents(copy), damaged);
    EXPECT_EQ(CardNames(*window), QStringList({"BESLES-00001"}));  // listed again
    window.reset();
    // The offline checker finds nothing left.
    EXPECT_TRUE(c.check(c.image).empty());
  }
}

// ---- overwrite without room for both ---------------------------------------------------

// A ".ps1" file of `blocks` blocks whose data after the save header is `fill`.
Bytes Ps1BigFile(const std::string& name, int blocks, uint8_t fill) {
  // The size at offset 4 becomes blocks times 8192. For 9 blocks that is 73728, and the file ends
  // at 128 + 73728 = 73856. Byte 127 is recomputed as the XOR of bytes 0 to 126. Data from 640 on
  // is filled, and the resize pads the rest with the same byte.
  Bytes file = Ps1File('Q', name, "Big");
  Put32(file, 4, static_cast<uint32_t>(blocks) * 8192);
  file[127] = 0;
  for (int i = 0; i < 127; ++i) file[127] = static_cast<uint8_t>(file[127] ^ file[static_cast<std::size_t>(i)]);
  std::fill(file.begin() + 128 + 512, file.end(), fill);
  file.resize(128 + static_cast<std::size_t>(blocks) * 8192, fill);
  return file;
}

// The data of the named save as the card image holds it: a PS2 save's last file, a PS1
// save's blocks after the header.
Bytes SaveDataOnCard(const QString& image, bool ps2, const std::string& name) {
  // Builds a memory port of the card's kind, opens a volume and exports the named save. It returns
  // empty on any failure, which callers assert against.
  QuietHost host;
  std::unique_ptr<CardPort> port;
  if (ps2) {
    port = std::make_unique<MemoryPs2Card>(Ps2ImagePages(image));
  } else {
    port = std::make_unique<MemoryPs1Port>(ReadAll(image));
  }
  auto volume = OpenCardVolume(ps2 ? memdeck::CardKind::Ps2 : memdeck::CardKind::Ps1, *port, host);
  if (!volume || !volume->Load()) return {};
  const auto save = volume->Export(name);
  if (!save) return {};
  // std::get throws if the export holds the other kind of save.
  if (ps2) return std::get<Ps2Save>(save.value()).files.back().data;
  const Bytes& data = std::get<Ps1Save>(save.value()).data;
  // Drops the first 512 bytes of the PS1 save data.
  return Bytes(data.begin() + 512, data.end());
}

TEST_F(CardTools, AnOverwriteWithoutRoomForBothKeepsTheOldSaveInTheLibraryFirst) {
  struct Case {
    QString card, upload;
    bool ps2;
    std::function<Bytes(uint8_t)> save;  // the save file with its data filled with the byte
  };
  // A 4500 KB PS2 save and a nine-block PS1 save, each uploaded over a save of the same name.
  const Case cases[] = {
      {Card("a.ps2"), Card("new.psu"), true,
       [](uint8_t fill) { return SavePsu("BIG-SAVE", "big", 4500 * 1024, fill); }},
      {Card("a.mcd"), Card("new.ps1"), false, [](uint8_t fill) { return Ps1BigFile("BIG-SAVE", 9, fill); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card.toStdString());
    // Emptied per case, so the backup is the library's only file.
    QDir(Savers()).removeRecursively();
    QDir().mkpath(Savers());
    if (c.ps2) {
      // The card starts with the save filled with 0x01, and the upload holds 0x02 under the same
      // name.
      MakePs2Image(c.card, {c.save(0x01)});
    } else {
      MakePs1Image(c.card, {c.save(0x01)});
    }
    UseCard(c.card);
    // Whole image bytes, compared at the moment the notice is shown.
    const Bytes before = ReadAll(c.card);
    const Bytes oldData = SaveDataOnCard(c.card, c.ps2, "BIG-SAVE");
    ASSERT_FALSE(oldData.empty());
    Write(c.upload, c.save(0x02));
    auto window = OpenWindow();
    window->uploadPath = c.upload;
    QStringList libraryAtNotice;
    bool cardUnchangedAtNotice = false;
    // Captures the library listing and whether the card is unchanged while the notice is up. This
    // proves the old save reached the library before the card was touched.
    window->duringInform = [&] {
      libraryAtNotice = QDir(Savers()).entryList(QDir::Files);
      cardUnchangedAtNotice = ReadAll(c.card) == before;
    };
    window->AppendSaverClick();
    // Exactly one notice. If not, the warnings are printed to explain why.
    ASSERT_EQ(window->informs.size(), 1) << window->warnings.join('\n').toStdString();
    EXPECT_TRUE(window->warnings.isEmpty()) << window->warnings.join('\n').toStdString();
    ASSERT_EQ(libraryAtNotice.size(), 1);
    // The backup file's name starts with the save's name followed by "-old-".
    EXPECT_TRUE(libraryAtNotice[0].startsWith("BIG-SAVE-old-")) << libraryAtNotice[0].toStdString();
    EXPECT_TRUE(cardUnchangedAtNotice);
    const QString backup = Savers() + "/" + libraryAtNotice[0];
    EXPECT_TRUE(window->informs[0].contains(backup));
    EXPECT_EQ(window->completions.back(), "Upload Complete!");
    window.reset();
    // The library file holds the old save, the card the new one.
    const auto old = ReadSaveFile(std::filesystem::path(backup.toStdString()));
    ASSERT_TRUE(old.ok()) << old.error();
    if (c.ps2) {
      EXPECT_EQ(std::get<Ps2Save>(old->save).files.back().data, oldData);
    } else {
      EXPECT_EQ(Bytes(std::get<Ps1Save>(old->save).data.begin() + 512, std::get<Ps1Save>(old->save).data.end()), oldData);
    }
    const Bytes newData = SaveDataOnCard(c.card, c.ps2, "BIG-SAVE");
    ASSERT_FALSE(newData.empty());
    // Every byte of the save now on the card is 0x02.
    EXPECT_TRUE(std::all_of(newData.begin(), newData.end(), [](uint8_t b) { return b == 0x02; }));
    // The card passes the offline check after the overwrite.
    EXPECT_TRUE(c.ps2 ? CheckPs2Image(c.card).empty() : CheckPs1Image(c.card).empty());
  }
}

}  // namespace
}  // namespace memdeck::ui
