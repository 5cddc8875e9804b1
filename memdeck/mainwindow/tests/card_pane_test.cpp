// Two cards side by side: the right pane opened on a second card image, saves copied and moved
// between the cards through the real window and the virtual adapter, and the cards compared.
// What reached each card is read back from the image files by the card libraries.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <QFileInfo>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <map>
#include <optional>

#include "memdeck/card/card_copy.h"
#include "memdeck/card/card_volume.h"
#include "memdeck/core/ui_texts.h"
#include "memdeck/mainwindow/card_pane.h"
#include "memdeck/mainwindow/pane_texts.h"
#include "memdeck/mainwindow/progress_bar.h"
#include "memdeck/ps1card/ps1_card_image.h"
#include "memdeck/ps2card/ps2_image.h"
#include "test_support.h"

namespace memdeck::ui {
namespace {

using namespace test;

Bytes SavePsu(const std::string& name, char fill, std::size_t dataBytes) {
  return Psu(0x8427, name, {{"icon.sys", IconSys("title " + name)}, {"data.bin", Bytes(dataBytes, static_cast<uint8_t>(fill))}});
}

// A PS1 save of the given name whose title (and so its data) carries the mark.
Bytes Ps1Save(const std::string& name, const std::string& mark) { return Ps1File('Q', name, "title " + mark); }

// The saves of a card image by name, read straight from its file.
std::map<std::string, Save> Contents(const QString& path) {
  // The kind is chosen by suffix alone: a ".ps2" path is read as PS2 image pages, and any other
  // suffix, ".mcd" included, is read as one PS1 byte buffer.
  const bool ps2 = QFileInfo(path).suffix() == QLatin1String("ps2");
  std::unique_ptr<CardPort> port;
  if (ps2) {
    port = std::make_unique<MemoryPs2Card>(Ps2ImagePages(path));
  } else {
    port = std::make_unique<MemoryPs1Port>(ReadAll(path));
  }
  QuietHost host;
  std::map<std::string, Save> saves;
  auto volume = OpenCardVolume(ps2 ? CardKind::Ps2 : CardKind::Ps1, *port, host);
  // An image that fails to open, load or list gives an empty map, the same result as a card with
  // no saves, so a caller expecting saves fails on its count or size check.
  if (!volume || !volume->Load()) return saves;
  const auto listed = volume->List();
  if (!listed) return saves;
  for (const VolumeSave& one : *listed) {
    auto save = volume->Export(one.name);
    // A save that fails to export is left out, so a damaged save shows up as missing rather than
    // as different.
    if (save) saves.emplace(one.name, std::move(save.value()));
  }
  return saves;
}

// An empty result means the card library's checker found nothing wrong with the image; the checker
// is picked by suffix as in Contents.
std::vector<std::string> Problems(const QString& path) {
  return QFileInfo(path).suffix() == QLatin1String("ps2") ? CheckPs2Image(path) : CheckPs1Image(path);
}

// The window shown and active, so its keys reach it.
bool Activate(QWidget& window) {
  window.show();
  // Up to 50 rounds of activate and a 10 ms wait; false if the window never became active, which
  // callers assert before sending key events.
  for (int i = 0; i < 50 && QApplication::activeWindow() != &window; ++i) {
    window.activateWindow();
    QTest::qWait(10);
  }
  return QApplication::activeWindow() == &window;
}

// Keeps the order of the saves, so comparing with a QStringList also checks the order the pane or
// window lists them in.
QStringList Names(const std::vector<CardSave>& saves) {
  QStringList names;
  for (const CardSave& save : saves) names << QString::fromStdString(save.name);
  return names;
}

// Row i of the list is taken to be saves[i], so the list and the vector must be in the same order;
// names not on the card are ignored, and the earlier selection is cleared first so it never
// carries over.
void SelectNames(QListWidget* list, const std::vector<CardSave>& saves, const QStringList& names) {
  list->clearSelection();
  for (std::size_t i = 0; i < saves.size(); ++i) {
    if (names.contains(QString::fromStdString(saves[i].name))) list->item(static_cast<int>(i))->setSelected(true);
  }
}

// The two kinds of card, each with its image suffix and a way to make an image of named saves.
struct Kind {
  const char* suffix;
  bool ps2;
};
// kKinds[0] is the PS2 kind and kKinds[1] the PS1 kind; the single-kind tests index the array by
// these positions.
constexpr Kind kKinds[] = {{"ps2", true}, {"mcd", false}};

class CardPaneTest : public CardFolderTest {
 protected:
  // A card image holding saves named with their fill (PS2: data bytes; PS1: title mark).
  void MakeCard(const Kind& kind, const QString& path, const std::vector<std::pair<std::string, char>>& saves,
                std::size_t ps2Bytes = 3000) {
    // For PS2 the fill is the data byte and ps2Bytes the data size; for PS1 the fill becomes a
    // one-character title mark and ps2Bytes is not used.
    std::vector<Bytes> files;
    for (const auto& [name, fill] : saves) {
      files.push_back(kind.ps2 ? SavePsu(name, fill, ps2Bytes) : Ps1Save(name, std::string(1, fill)));
    }
    if (kind.ps2) {
      MakePs2Image(path, files);
    } else {
      MakePs1Image(path, files);
    }
  }
  // Each kind has its own suffix, so the PS2 and PS1 images of a loop sit side by side, while a
  // later MakeCard for the same kind rewrites the same file.
  QString Left(const Kind& kind) const { return Card((std::string("left.") + kind.suffix).c_str()); }
  QString Right(const Kind& kind) const { return Card((std::string("right.") + kind.suffix).c_str()); }

  // The left card as the process's device, opened; the right card opened in the pane.
  std::unique_ptr<TestWindow> TwoCards(const QString& left, const QString& right) {
    // The left card is set up before the window is built and started, and CatalogClick lists it,
    // so CardSaves holds the left card before the right pane opens.
    UseCard(left);
    auto window = std::make_unique<TestWindow>(ExeDir(), CardlinkAdapter());
    window->Start();
    window->CatalogClick();
    // A failed open is only EXPECTed, so the window is still returned and the warnings collected
    // so far are printed with the failure.
    EXPECT_TRUE(window->SecondCard()->OpenImage(right)) << window->warnings.join('\n').toStdString();
    return window;
  }
};

TEST_F(CardPaneTest, CopiesAndMovesSavesBothWaysOnCardsOfEachKind) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.suffix);
    MakeCard(kind, Left(kind), {{"BESLES-11111", 'a'}, {"BESLES-22222", 'b'}, {"BESLES-33333", 'c'}});
    MakeCard(kind, Right(kind), {{"BESLES-44444", 'd'}});
    // Snapshots are taken from the files before any window exists, so later SameSave checks
    // compare against the saves exactly as they were made.
    const auto leftBefore = Contents(Left(kind));
    const auto rightBefore = Contents(Right(kind));
    auto window = TwoCards(Left(kind), Right(kind));
    CardPane* pane = window->SecondCard();
    ASSERT_TRUE(pane->Shown());
    // The library list must not be visible while the pane's own list is hidden.
    EXPECT_FALSE(window->ListView()->isVisible() && !pane->List()->isVisible());
    EXPECT_EQ(Names(pane->Saves()), QStringList{"BESLES-44444"});
    EXPECT_FALSE(window->PStoPC()->isHidden());
    EXPECT_FALSE(window->PCtoPS()->isHidden());

    // Two saves to the right with the arrow button.
    SelectNames(window->Savertableview(), window->CardSaves(), {"BESLES-11111", "BESLES-33333"});
    // A click of the right arrow with no Shift held copies the selected left saves to the right
    // card.
    window->PStoPC()->click();
    EXPECT_TRUE(window->warnings.isEmpty()) << window->warnings.join('\n').toStdString();
    // QList::value gives an empty string when there are no completions, so this check fails
    // cleanly instead of reading past the end.
    EXPECT_EQ(window->completions.value(window->completions.size() - 1), "2 save(s) copied.");
    auto right = Contents(Right(kind));
    ASSERT_EQ(right.size(), 3u);
    for (const char* name : {"BESLES-11111", "BESLES-33333"}) {
      ASSERT_TRUE(right.count(name)) << name;
      EXPECT_TRUE(SameSave(right.at(name), leftBefore.at(name))) << name;
    }
    EXPECT_TRUE(SameSave(right.at("BESLES-44444"), rightBefore.at("BESLES-44444")));
    // Only the count is checked here; the save contents on the left are checked through the
    // snapshots in the move below.
    EXPECT_EQ(Contents(Left(kind)).size(), 3u);  // a copy leaves the source as it was
    // The copied saves are appended after the card's own save, in the order they were selected on
    // the left.
    EXPECT_EQ(Names(pane->Saves()), (QStringList{"BESLES-44444", "BESLES-11111", "BESLES-33333"}));

    // One save moved to the left with the keyboard.
    ASSERT_TRUE(Activate(*window));
    SelectNames(pane->List(), pane->Saves(), {"BESLES-44444"});
    // Control with Shift and Left moves the selected right-pane save to the left card.
    QTest::keyClick(window.get(), Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    // Shift is up again before the next click of an arrow (which reads it).
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->warnings.isEmpty()) << window->warnings.join('\n').toStdString();
    EXPECT_EQ(window->completions.value(window->completions.size() - 1), "1 save(s) moved.");
    // The moved save must arrive byte for byte as it was on the right before any transfer, and
    // leave both the right file and the pane's list.
    const auto left = Contents(Left(kind));
    ASSERT_TRUE(left.count("BESLES-44444"));
    EXPECT_TRUE(SameSave(left.at("BESLES-44444"), rightBefore.at("BESLES-44444")));
    EXPECT_FALSE(Contents(Right(kind)).count("BESLES-44444"));
    EXPECT_TRUE(Names(window->CardSaves()).contains("BESLES-44444"));
    EXPECT_FALSE(Names(pane->Saves()).contains("BESLES-44444"));
    // Both images must pass the card library checks after a copy and a move.
    EXPECT_TRUE(Problems(Left(kind)).empty());
    EXPECT_TRUE(Problems(Right(kind)).empty());
    window->hide();
  }
}

TEST_F(CardPaneTest, ABatchMovesUnderOneProgressBarThatOnlyClimbs) {
  const Kind& kind = kKinds[0];
  // Saves of 30000 data bytes keep each step long enough for the zero-interval timer to sample the
  // bar during the batch.
  MakeCard(kind, Left(kind), {{"BESLES-11111", 'a'}, {"BESLES-22222", 'b'}, {"BESLES-33333", 'c'}}, 30000);
  MakeCard(kind, Right(kind), {});
  auto window = TwoCards(Left(kind), Right(kind));
  window->Savertableview()->selectAll();
  std::vector<int> seen;
  int top = 0;
  QTimer watch;
  // With an interval of 0 the timer fires whenever the event loop runs, so samples are only taken
  // while Transfer processes events.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    seen.push_back(window->ProgressBar()->Position());
    top = std::max(top, window->ProgressBar()->Maximum());
  });
  watch.start(0);
  // In these tests the first argument true sends the left selection to the right, and the second
  // argument true makes it a move rather than a copy.
  window->SecondCard()->Transfer(true, true);
  watch.stop();
  EXPECT_EQ(window->completions.value(window->completions.size() - 1), "3 save(s) moved.");
  // 3 saves, 4 steps each, 100 units per step: 3 * 4 * 100 = 1200, so one bar covers the whole
  // batch rather than one bar per save.
  EXPECT_EQ(top, 3 * 4 * 100);  // three saves, each read, written, read back and deleted
  // Sorted samples show the position never fell back between one save and the next.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // A sample strictly between 300 and 900 out of 1200 shows progress was visible in the middle of
  // the batch, not only at its start and end.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int p) { return p > 300 && p < 900; }));
  EXPECT_EQ(Contents(Right(kind)).size(), 3u);
  EXPECT_TRUE(Contents(Left(kind)).empty());
}

TEST_F(CardPaneTest, OverwriteIsAskedAndANoKeepsTheOtherCardsSave) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.suffix);
    MakeCard(kind, Left(kind), {{"BESLES-11111", 'a'}});
    // The same name with a different fill on each card, so SameSave tells which card's content
    // ended up on the right.
    MakeCard(kind, Right(kind), {{"BESLES-11111", 'z'}});
    const auto leftBefore = Contents(Left(kind));
    const auto rightBefore = Contents(Right(kind));
    auto window = TwoCards(Left(kind), Right(kind));
    // The decline runs first and must leave the left save in place, so the second pass still has a
    // save to move.
    for (const bool yes : {false, true}) {
      window->questions.clear();
      window->completions.clear();
      // One queued answer per pass; the window is expected to ask exactly one question for the one
      // clash.
      window->answers = {yes};
      SelectNames(window->Savertableview(), window->CardSaves(), {"BESLES-11111"});
      window->SecondCard()->Transfer(true, true);
      // Exactly one question per pass, naming the save that would be overwritten.
      ASSERT_EQ(window->questions.size(), 1);
      EXPECT_TRUE(window->questions.front().contains("BESLES-11111"));
      const auto right = Contents(Right(kind));
      const auto left = Contents(Left(kind));
      ASSERT_TRUE(right.count("BESLES-11111"));
      if (!yes) {
        // Declined: nothing changes on either card, and nothing is deleted.
        EXPECT_TRUE(SameSave(right.at("BESLES-11111"), rightBefore.at("BESLES-11111")));
        EXPECT_TRUE(left.count("BESLES-11111"));
        EXPECT_TRUE(window->completions.isEmpty());
      } else {
        EXPECT_TRUE(SameSave(right.at("BESLES-11111"), leftBefore.at("BESLES-11111")));
        EXPECT_FALSE(left.count("BESLES-11111"));
        EXPECT_EQ(window->completions.value(0), "1 save(s) moved.");
      }
    }
    EXPECT_TRUE(Problems(Right(kind)).empty());
  }
}

TEST_F(CardPaneTest, NoSpaceOnTheOtherCardIsSaidAndTheSourceStays) {
  // A full PS1 card: fifteen one-block saves.
  const Kind& ps1 = kKinds[1];
  std::vector<std::pair<std::string, char>> full;
  // The names run from BESLES-5000A to BESLES-5000O, all one-block saves with the same fill.
  for (int i = 0; i < 15; ++i) full.emplace_back("BESLES-5000" + std::string(1, static_cast<char>('A' + i)), 'f');
  MakeCard(ps1, Right(ps1), full);
  MakeCard(ps1, Left(ps1), {{"BESLES-11111", 'a'}, {"BESLES-22222", 'b'}});
  // Whole-file bytes are compared, so not even a directory update may reach the full card.
  const Bytes rightBefore = ReadAll(Right(ps1));
  auto window = TwoCards(Left(ps1), Right(ps1));
  SelectNames(window->Savertableview(), window->CardSaves(), {"BESLES-11111", "BESLES-22222"});
  window->SecondCard()->Transfer(true, true);
  EXPECT_TRUE(window->warnings.contains(QString::fromUtf8(UiTextFor(Language::English, UiText::NoSpaceWarning))))
      << window->warnings.join('\n').toStdString();
  // Both selected saves are counted as failed, and this summary is the last warning.
  EXPECT_EQ(window->warnings.last(), "2 of 2 saves could not be transferred.");
  EXPECT_EQ(ReadAll(Right(ps1)), rightBefore);
  EXPECT_EQ(Contents(Left(ps1)).size(), 2u);

  // A PS2 card without room for a save of nearly 8 MB.
  const Kind& ps2 = kKinds[0];
  // 7,000,000 data bytes to a card that already holds 4,000,000, together more than an 8 MB PS2
  // card can take.
  MakeCard(ps2, Left(ps2), {{"BESLES-BIG00", 'g'}}, 7'000'000);
  MakeCard(ps2, Right(ps2), {{"BESLES-HALF0", 'h'}}, 4'000'000);
  // Assigning the new window destroys the PS1 window first.
  window = TwoCards(Left(ps2), Right(ps2));
  SelectNames(window->Savertableview(), window->CardSaves(), {"BESLES-BIG00"});
  window->SecondCard()->Transfer(true, true);
  EXPECT_TRUE(window->warnings.contains(QString::fromUtf8(UiTextFor(Language::English, UiText::NoSpaceWarning))))
      << window->warnings.join('\n').toStdString();
  EXPECT_TRUE(Contents(Left(ps2)).count("BESLES-BIG00"));
  EXPECT_FALSE(Contents(Right(ps2)).count("BESLES-BIG00"));
  EXPECT_TRUE(Problems(Right(ps2)).empty());
}

// The card pulled at one operation after an open, for a sweep of operation numbers that falls
// in each step of a move (reading, writing, reading back, deleting): a save is only ever
// deleted from its card once the other card holds a whole copy.
TEST_F(CardPaneTest, ACardPulledAnywhereInAMoveNeverCostsTheSave) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.suffix);
    int kept = 0;
    int moved = 0;
    int interruptedBeforeTheCopy = 0;
    // Each value is the operation at which the simulated card is pulled; 1000000 lies beyond any
    // move here, so that run finishes normally.
    for (const int at : {1, 5, 20, 40, 60, 75, 85, 95, 110, 130, 160, 200, 260, 350, 500, 800, 1500, 1000000}) {
      SCOPED_TRACE(at);
      // Saves of 20000 bytes make the move take enough operations for the sweep to fall in each of
      // its steps.
      MakeCard(kind, Left(kind), {{"BESLES-11111", 'a'}}, 20000);
      MakeCard(kind, Right(kind), {{"BESLES-22222", 'b'}});
      const Save original = Contents(Left(kind)).at("BESLES-11111");
      auto window = TwoCards(Left(kind), Right(kind));
      SelectNames(window->Savertableview(), window->CardSaves(), {"BESLES-11111"});
      {
        // The fault variable is set only for this block, so the next open of the card after the
        // pull runs without it.
        ScopedEnv fault("CARDLINK_SIM_FAULT", "pull:" + QByteArray::number(at));
        window->SecondCard()->Transfer(true, true);
      }
      // The window is destroyed before the images are read back, so the checks see the files only
      // after the window has finished with them.
      window.reset();
      const auto left = Contents(Left(kind));
      const auto right = Contents(Right(kind));
      // Presence alone is not enough: a copy counts only if it is identical to the original.
      const bool onLeft = left.count("BESLES-11111") && SameSave(left.at("BESLES-11111"), original);
      const bool onRight = right.count("BESLES-11111") && SameSave(right.at("BESLES-11111"), original);
      EXPECT_TRUE(onLeft || onRight);
      // If the save is gone from the left card, the right card must hold a whole copy of it; this
      // is the rule the test guards.
      if (!left.count("BESLES-11111")) {
        EXPECT_TRUE(onRight);
        ++moved;
      } else {
        ++kept;
        if (!onRight) ++interruptedBeforeTheCopy;
      }
    }
    // The sweep must reach each outcome at least once (kept, moved, and stopped before any copy),
    // or it no longer covers every step of the move.
    EXPECT_GT(kept, 0);
    EXPECT_GT(moved, 0);
    EXPECT_GT(interruptedBeforeTheCopy, 0);
  }
}

TEST_F(CardPaneTest, CompareMarksSavesThatDifferAndSavesOnOneCardOnly) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.suffix);
    // SAME0 has equal fills on both cards, DIFF0 has fills l and r, and LEFT0 and RIGHT sit on one
    // card each; the right card lists them in another order, so marks are matched by name.
    MakeCard(kind, Left(kind), {{"BESLES-SAME0", 's'}, {"BESLES-DIFF0", 'l'}, {"BESLES-LEFT0", 'x'}});
    MakeCard(kind, Right(kind), {{"BESLES-RIGHT", 'y'}, {"BESLES-DIFF0", 'r'}, {"BESLES-SAME0", 's'}});
    auto window = TwoCards(Left(kind), Right(kind));
    CardPane* pane = window->SecondCard();
    pane->Compare();
    EXPECT_TRUE(window->warnings.isEmpty()) << window->warnings.join('\n').toStdString();
    // The message counts one differing save and one save on each side only; saves that are the
    // same are not counted.
    EXPECT_EQ(window->completions.value(window->completions.size() - 1),
              "1 save(s) differ, 1 are only on the left card, 1 only on the right card.");
    // Reads the mark role of row i for saves[i], with the same row order rule as SelectNames.
    auto marks = [](QListWidget* list, const std::vector<CardSave>& saves) {
      std::map<std::string, QVariant> by;
      for (std::size_t i = 0; i < saves.size(); ++i) by[saves[i].name] = list->item(static_cast<int>(i))->data(CardPane::kMarkRole);
      return by;
    };
    const auto left = marks(window->Savertableview(), window->CardSaves());
    const auto right = marks(pane->List(), pane->Saves());
    EXPECT_EQ(left.at("BESLES-SAME0"), static_cast<int>(CompareMark::Same));
    EXPECT_EQ(left.at("BESLES-DIFF0"), static_cast<int>(CompareMark::Differs));
    EXPECT_EQ(left.at("BESLES-LEFT0"), static_cast<int>(CompareMark::OnlyHere));
    EXPECT_EQ(right.at("BESLES-SAME0"), static_cast<int>(CompareMark::Same));
    EXPECT_EQ(right.at("BESLES-DIFF0"), static_cast<int>(CompareMark::Differs));
    EXPECT_EQ(right.at("BESLES-RIGHT"), static_cast<int>(CompareMark::OnlyHere));

    // The marks hold for the cards as compared: the next action takes them away.
    window->CatalogClick();
    // An item with no mark set returns an invalid QVariant, so every mark is cleared after
    // CatalogClick.
    for (const auto& [name, mark] : marks(pane->List(), pane->Saves())) EXPECT_FALSE(mark.isValid()) << name;
    for (const auto& [name, mark] : marks(window->Savertableview(), window->CardSaves())) EXPECT_FALSE(mark.isValid()) << name;
  }
}

TEST_F(CardPaneTest, ASaveOfTheOtherKindIsRefusedBeforeEitherCardIsTouched) {
  MakeCard(kKinds[0], Left(kKinds[0]), {{"BESLES-11111", 'a'}});
  MakeCard(kKinds[1], Right(kKinds[1]), {{"BESLES-22222", 'b'}});
  const Bytes leftBefore = ReadAll(Left(kKinds[0]));
  const Bytes rightBefore = ReadAll(Right(kKinds[1]));
  // The left card is a PS2 image and the right a PS1 image.
  auto window = TwoCards(Left(kKinds[0]), Right(kKinds[1]));
  CardPane* pane = window->SecondCard();
  SelectNames(pane->List(), pane->Saves(), {"BESLES-22222"});
  // A move of the PS1 save from right to left, then a copy of the PS2 save from left to right; the
  // warnings come in that same order.
  pane->Transfer(false, true);
  SelectNames(window->Savertableview(), window->CardSaves(), {"BESLES-11111"});
  pane->Transfer(true, false);
  EXPECT_EQ(window->warnings,
            (QStringList{"A PS1 save cannot be written to a PS2 card: saves are copied between cards of the same kind.",
                         "A PS2 save cannot be written to a PS1 card: saves are copied between cards of the same kind."}));
  EXPECT_TRUE(window->completions.isEmpty());
  // Both files must be byte for byte unchanged, since each refusal comes before any card access.
  EXPECT_EQ(ReadAll(Left(kKinds[0])), leftBefore);
  EXPECT_EQ(ReadAll(Right(kKinds[1])), rightBefore);
}

TEST_F(CardPaneTest, TheLeftCardOrAnUnreadableImageIsNotShownOnTheRight) {
  MakeCard(kKinds[0], Left(kKinds[0]), {{"BESLES-11111", 'a'}});
  UseCard(Left(kKinds[0]));
  TestWindow window(ExeDir(), CardlinkAdapter());
  window.Start();
  window.CatalogClick();
  CardPane* pane = window.SecondCard();
  // The same file under another name would be one card read and written as two.
  QDir(root.path()).mkpath("cards/sub");
  EXPECT_FALSE(pane->OpenImage(Card("sub/../left.ps2")));
  EXPECT_EQ(window.warnings.value(0), "The right pane cannot show left.ps2: it is (or may be) the card in the left pane.");
  EXPECT_FALSE(pane->OpenImage(Card("missing.ps2")));
  // Only the prefix is checked, because the reason given for a missing file is not fixed here.
  EXPECT_TRUE(window.warnings.value(1).startsWith("The card on the right cannot be read: ")) << window.warnings.value(1).toStdString();
  EXPECT_FALSE(pane->Shown());
  EXPECT_FALSE(window.ListView()->isHidden());
  // A PS1 card no console formatted is not taken for a card to copy to.
  Write(Card("blank.mcd"), Bytes(131072, 0));
  EXPECT_FALSE(pane->OpenImage(Card("blank.mcd")));
  EXPECT_EQ(window.warnings.value(2), "The card on the right cannot be read: the card is not formatted");
  EXPECT_FALSE(pane->Shown());

  // The library comes back when asked; the left card is still the one listed.
  MakeCard(kKinds[0], Right(kKinds[0]), {{"BESLES-22222", 'b'}});
  // With a card shown on the right, the library list is hidden until ShowLibrary brings it back.
  ASSERT_TRUE(pane->OpenImage(Right(kKinds[0])));
  EXPECT_TRUE(window.ListView()->isHidden());
  pane->ShowLibrary();
  EXPECT_FALSE(pane->Shown());
  EXPECT_FALSE(window.ListView()->isHidden());
  EXPECT_EQ(Names(window.CardSaves()), QStringList{"BESLES-11111"});
  // A fresh catalog still lists the left card, not the one the pane had open.
  window.CatalogClick();
  EXPECT_EQ(Names(window.CardSaves()), QStringList{"BESLES-11111"});

  // The left card changed to the right one afterwards: no copy or move onto itself.
  ASSERT_TRUE(pane->OpenImage(Right(kKinds[0])));
  window.OpenCardImage(Right(kKinds[0]));
  EXPECT_EQ(Names(window.CardSaves()), QStringList{"BESLES-22222"});
  const Bytes before = ReadAll(Right(kKinds[0]));
  window.warnings.clear();
  SelectNames(window.Savertableview(), window.CardSaves(), {"BESLES-22222"});
  pane->Transfer(true, true);
  // The refused transfer reports the clash with the same text as a refused open, and no completion
  // is recorded.
  EXPECT_EQ(window.warnings, QStringList{"The right pane cannot show right.ps2: it is (or may be) the card in the left pane."});
  EXPECT_EQ(ReadAll(Right(kKinds[0])), before);
  EXPECT_TRUE(window.completions.isEmpty());
}

TEST_F(CardPaneTest, ThePaneMenuOffersTheSecondCardAndComparesOnlyTwoCards) {
  MakeCard(kKinds[0], Left(kKinds[0]), {{"BESLES-11111", 'a'}});
  MakeCard(kKinds[0], Right(kKinds[0]), {{"BESLES-22222", 'b'}});
  UseCard(Left(kKinds[0]));
  TestWindow window(ExeDir(), CardlinkAdapter());
  window.Start();
  window.CatalogClick();
  CardPane* pane = window.SecondCard();
  QMenu* menu = pane->MenuButton()->menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(pane->MenuButton()->text(), "Right pane");
  auto entries = [&] {
    // The menu's entries are refreshed when it is about to show, so the signal is sent by hand
    // before their state is read.
    emit menu->aboutToShow();
    QStringList shown;
    for (QAction* action : menu->actions()) {
      // Separators are skipped, and a disabled entry gets " (off)" added so one string list shows
      // both text and state.
      if (!action->isSeparator()) shown << action->text() + (action->isEnabled() ? "" : " (off)");
    }
    return shown;
  };
  // With no second card open, the library entry and Compare are disabled.
  EXPECT_EQ(entries(), (QStringList{"Card image on the right...", "Adapter on the right", "PC library on the right (off)",
                                    "Compare the two cards (off)"}));
  ASSERT_TRUE(pane->OpenImage(Right(kKinds[0])));
  EXPECT_EQ(entries(), (QStringList{"Card image on the right...", "Adapter on the right", "PC library on the right",
                                    "Compare the two cards"}));
  EXPECT_TRUE(pane->Header()->text().startsWith("PS2 Card right.ps2")) << pane->Header()->text().toStdString();
}

TEST(PaneTexts, EveryTextInEveryLanguageWithTheSamePlaceholders) {
  // Every PaneText in every language must be non-empty and must use each of %1, %2 and %3 exactly
  // when English does; other placeholders and counts are not checked.
  for (int t = 0; t < kPaneTextCount; ++t) {
    const auto text = static_cast<PaneText>(t);
    const QString english = QString::fromUtf8(PaneTextFor(Language::English, text));
    for (const Language language :
         {Language::English, Language::SimplifiedChinese, Language::TraditionalChinese, Language::Japanese}) {
      const QString shown = QString::fromUtf8(PaneTextFor(language, text));
      EXPECT_FALSE(shown.isEmpty()) << t;
      for (const char* place : {"%1", "%2", "%3"}) EXPECT_EQ(shown.contains(place), english.contains(place)) << t;
    }
  }
}

// The second card through the virtual parallel adapter (its command-set question answered),
// and save files from outside dropped on it.
TEST_F(CardPaneTest, ASecondAdapterOnTheRightTakesCopiesAndDroppedFiles) {
  MakeCard(kKinds[0], Left(kKinds[0]), {{"BESLES-11111", 'a'}});
  MakeCard(kKinds[0], Right(kKinds[0]), {});
  UseCard(Left(kKinds[0]));
  TestWindow window(ExeDir(), CardlinkAdapter());
  window.Start();
  window.CatalogClick();
  CardPane* pane = window.SecondCard();
  // Set before OpenDevice, so the question asked while opening the adapter gets this answer.
  window.cardKindChoice = 1;
  // The device string puts the image path after the "image-parallel:" prefix, in the file system's
  // encoding through QFile::encodeName.
  ASSERT_TRUE(pane->OpenDevice("image-parallel:" + QFile::encodeName(Right(kKinds[0])).toStdString(), "parallel"))
      << window.warnings.join('\n').toStdString();
  EXPECT_TRUE(pane->Saves().empty());
  SelectNames(window.Savertableview(), window.CardSaves(), {"BESLES-11111"});
  // A copy from left to right through the adapter; the pane's list then shows the new save.
  pane->Transfer(true, false);
  EXPECT_EQ(Names(pane->Saves()), QStringList{"BESLES-11111"});

  const QString psu = Card("dropped.psu");
  Write(psu, SavePsu("BESLES-77777", 'q', 2000));
  const QString ps1 = Card("dropped.mcs");
  Write(ps1, Ps1Save("BESLES-88888", "p"));
  window.warnings.clear();
  window.completions.clear();
  // The drop signal is sent straight from the list, as a real drop would send it; the PSU is
  // written and the PS1 file is refused.
  emit pane->List()->FilesDropped({psu, ps1});
  EXPECT_EQ(Names(pane->Saves()), (QStringList{"BESLES-11111", "BESLES-77777"}));
  EXPECT_EQ(window.warnings,
            (QStringList{"A PS1 save cannot be written to a PS2 card: saves are copied between cards of the same kind.",
                         "1 of 2 saves could not be transferred."}));
  // The dropped PSU is read back from the image file itself, not only from the pane's list.
  EXPECT_TRUE(Contents(Right(kKinds[0])).count("BESLES-77777"));
  EXPECT_TRUE(Problems(Right(kKinds[0])).empty());
}

// True when no one holds the image file's lock (the adapter library locks an open image).
bool Unlocked(const QString& path) {
  QFile file(path);
  // A file that cannot be opened counts as not unlocked.
  if (!file.open(QIODevice::ReadOnly)) return false;
  // A non-blocking exclusive flock succeeds only when no other open file holds a lock on it; a
  // lock taken here is released at once.
  const bool free = flock(file.handle(), LOCK_EX | LOCK_NB) == 0;
  if (free) flock(file.handle(), LOCK_UN);
  return free;
}

TEST_F(CardPaneTest, ACardSwappedOnTheRightIsNotWrittenAndItsImageIsLeftFree) {
  MakeCard(kKinds[0], Left(kKinds[0]), {{"BESLES-11111", 'a'}});
  MakeCard(kKinds[0], Right(kKinds[0]), {{"BESLES-22222", 'b'}});
  auto window = TwoCards(Left(kKinds[0]), Right(kKinds[0]));
  // The image pane does not keep the right image locked between operations.
  EXPECT_TRUE(Unlocked(Right(kKinds[0])));
  // A PS1 card in its place now.
  MakeCard(kKinds[1], Right(kKinds[0]), {{"BESLES-33333", 'c'}});
  const Bytes swapped = ReadAll(Right(kKinds[0]));
  SelectNames(window->Savertableview(), window->CardSaves(), {"BESLES-11111"});
  window->SecondCard()->Transfer(true, true);
  EXPECT_EQ(window->warnings.value(0), "The card on the right is not the card listed. Open it again.");
  // The swapped image must stay byte for byte as written, the left save must stay, and both images
  // must be free of locks after the refusal.
  EXPECT_EQ(ReadAll(Right(kKinds[0])), swapped);
  EXPECT_TRUE(Contents(Left(kKinds[0])).count("BESLES-11111"));
  EXPECT_TRUE(Unlocked(Right(kKinds[0])));
  EXPECT_TRUE(Unlocked(Left(kKinds[0])));
  // The pane now lists the card that is there.
  EXPECT_EQ(Names(window->SecondCard()->Saves()), QStringList{"BESLES-33333"});
}

}  // namespace
}  // namespace memdeck::ui
