// The edit window without a card: closing, saving to a file, goto, search and its keys.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "memdeck/hexedit/hex_edit.h"
#include "memdeck/saveedit/edit_search_form.h"
#include "memdeck/saveedit/edit_win.h"
#include "scripted_prompts.h"

namespace memdeck::ui {
namespace {

using testing::ScriptedPrompts;

QByteArray Seq(int n) {
  QByteArray b(n, 0);
  for (int i = 0; i < n; ++i) b[i] = static_cast<char>(i);
  return b;
}

class EditWinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::EnsureApplication(); }

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const QString save = dir.filePath("SAVEEdit.psu");
    QFile f(save);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Seq(64));
    f.close();
    setup.workDir = dir.filePath("Savers/Temp");
    setup.editFileName = "SAVE.psu";
    setup.cardKind = 2;
    setup.cardSaveName = "SAVE";
    win = std::make_unique<TEditWin>(setup, nullptr, prompts);
    ASSERT_TRUE(win->LoadSave(save));
    win->show();
    QApplication::processEvents();
  }

  void TypeDigit() {
    win->HexEdit1()->setFocus();
    QTest::keyClick(win->HexEdit1(), Qt::Key_A);
    ASSERT_TRUE(win->HexEdit1()->Modified());
  }

  QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir dir;
  EditSetup setup;
  ScriptedPrompts prompts;
  std::unique_ptr<TEditWin> win;
};

TEST_F(EditWinTest, CaptionNamesThePcFileAndTheCardSave) {
  EXPECT_EQ(win->windowTitle(), "PC: SAVE.psu      CARD: SAVE");
  EXPECT_EQ(TEditWin::CaptionFor({QString(), QString(), 2, "NAME", "NAME"}), "PC:       CARD: NAME");
}

TEST_F(EditWinTest, ClosingUnchangedAsksNothing) {
  win->close();
  EXPECT_FALSE(win->isVisible());
  EXPECT_TRUE(prompts.asked.isEmpty());
}

TEST_F(EditWinTest, ClosingWithChangesAsksAndFollowsTheAnswer) {
  TypeDigit();
  EXPECT_TRUE(win->Save2()->isEnabled());

  prompts.saveChanges = EditPrompts::Answer::Cancel;
  win->close();
  EXPECT_TRUE(win->isVisible());
  EXPECT_EQ(prompts.asked, QStringList{"Save the File?"});

  prompts.saveChanges = EditPrompts::Answer::Yes;  // then the save dialog is cancelled
  win->Exit1Click();
  EXPECT_TRUE(win->isVisible());
  EXPECT_EQ(prompts.dialogs.size(), 1);

  win->reject();  // Escape takes the same road
  EXPECT_TRUE(win->isVisible());

  prompts.saveChanges = EditPrompts::Answer::No;
  win->close();
  EXPECT_FALSE(win->isVisible());
}

TEST_F(EditWinTest, YesSavesThroughTheDialogAndCloses) {
  TypeDigit();
  prompts.saveChanges = EditPrompts::Answer::Yes;
  prompts.saveFile = dir.filePath("kept.psu");
  win->close();
  EXPECT_FALSE(win->isVisible());
  EXPECT_EQ(FileBytes(dir.filePath("kept.psu")), win->HexEdit1()->Bytes());
  EXPECT_EQ(prompts.informed, QStringList{"OK: Save Successfully"});
}

TEST_F(EditWinTest, SaveAsOffersPsuOnlyAndWritesThatFormatsName) {
  prompts.saveFile = dir.filePath("copy.xps");
  ASSERT_TRUE(win->SaveDialogBool());
  EXPECT_EQ(prompts.dialogs, QStringList{setup.workDir + " | ps2 saver format *.psu (*.psu)"});
  EXPECT_FALSE(QFile::exists(dir.filePath("copy.xps")));
  EXPECT_EQ(FileBytes(dir.filePath("copy.xps.psu")), Seq(64));
  EXPECT_FALSE(win->HexEdit1()->Modified());

  // A name made up by the dialog that exists already is not replaced without a Yes.
  QFile old(dir.filePath("copy.xps.psu"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
  old.write("old");
  old.close();
  prompts.confirm = false;
  EXPECT_FALSE(win->SaveDialogBool());
  EXPECT_EQ(FileBytes(dir.filePath("copy.xps.psu")), QByteArray("old"));
}

TEST_F(EditWinTest, SaveAsFailureKeepsTheWindowAsItWas) {
  TypeDigit();
  prompts.saveFile = dir.filePath("no/such/folder/x.psu");
  EXPECT_FALSE(win->SaveDialogBool());
  EXPECT_EQ(prompts.warned.size(), 1);
  EXPECT_TRUE(win->HexEdit1()->Modified());
  EXPECT_TRUE(prompts.informed.isEmpty());
}

TEST_F(EditWinTest, SaveToCardWithoutACardDoesNothing) {
  TypeDigit();
  EXPECT_FALSE(win->Save2Click());
  EXPECT_TRUE(win->HexEdit1()->Modified());
}

TEST_F(EditWinTest, GotoMovesOnlyInsideTheBuffer) {
  const struct {
    const char* text;
    std::int64_t caret;
  } cases[] = {{"0x10", 16}, {"0X10", 16}, {"$10", 16}, {"16", 16}, {"abc", 5}, {"-1", 5}, {"64", 5}, {"63", 63}};
  for (const auto& c : cases) {
    win->HexEdit1()->GotoPosition(5);
    prompts.text = QString::fromLatin1(c.text);
    win->Goto1Click();
    EXPECT_EQ(win->HexEdit1()->CaretByte(), c.caret) << c.text;
  }
  prompts.text.reset();
  win->HexEdit1()->GotoPosition(5);
  win->Goto1Click();
  EXPECT_EQ(win->HexEdit1()->CaretByte(), 5);
}

TEST_F(EditWinTest, UndoFromTheMenuEnablesSaveToCardAgain) {
  win->UndoClick();  // nothing to undo
  EXPECT_FALSE(win->Save2()->isEnabled());
  EXPECT_FALSE(win->HexEdit1()->Modified());
  TypeDigit();
  win->FormShow();
  EXPECT_FALSE(win->Save2()->isEnabled());
  win->UndoClick();
  EXPECT_TRUE(win->Save2()->isEnabled());
  EXPECT_EQ(win->HexEdit1()->Bytes(), Seq(64));
}

// Restoring a minimized window is no new showing: changes not yet on the card stay writable.
TEST_F(EditWinTest, RestoringTheWindowKeepsSaveToCardEnabled) {
  TypeDigit();
  ASSERT_TRUE(win->Save2()->isEnabled());
  win->showMinimized();
  QApplication::processEvents();
  win->showNormal();
  QApplication::processEvents();
  EXPECT_TRUE(win->Save2()->isEnabled());
}

TEST_F(EditWinTest, SearchFormFindsHexWithOrWithoutTheLabel) {
  TEditSearchForm* form = win->SearchForm();
  form->SetTarget(win->HexEdit1());
  const struct {
    const char* text;
    bool fromBeginning;
    std::int64_t start;
    std::int64_t caret;
  } cases[] = {
      {"0x12", true, 40, 0x12}, {"12", true, 40, 0x12},   {"0a 0b", true, 40, 10}, {"0a0b", true, 40, 10},
      {"0x0a 0x0b", true, 40, 10}, {"   ", true, 40, 40}, {"0a", false, 40, 40},  {"30", false, 3, 0x30},
      {"ff", true, 40, 40},
  };
  for (const auto& c : cases) {
    win->HexEdit1()->GotoPosition(c.start);
    form->Edit1()->setText(QString::fromLatin1(c.text));
    (c.fromBeginning ? form->FromBeginning() : form->FromCurrent())->setChecked(true);
    form->Button1Click();
    EXPECT_EQ(win->HexEdit1()->CaretByte(), c.caret) << c.text;
  }
}

TEST_F(EditWinTest, CopyCutAndSelectAllKeepTheirKeysInTheWindow) {
  QList<QKeySequence> keys;
  for (QAction* a : {win->Save2(), win->Save1(), win->Exit1(), win->UndoAction(), win->RedoAction(), win->Goto1(),
                     win->Search1()}) {
    keys << a->shortcut();
  }
  for (const QKeySequence& taken : {QKeySequence(QKeySequence::Copy), QKeySequence(QKeySequence::Cut),
                                    QKeySequence(QKeySequence::SelectAll), QKeySequence(QKeySequence::Paste)}) {
    EXPECT_FALSE(keys.contains(taken)) << taken.toString().toStdString();
  }
  EXPECT_EQ(keys.size(), QSet<QKeySequence>(keys.begin(), keys.end()).size());

  // Ctrl+C in the window copies the selection, and Save to Card is not run by it.
  TypeDigit();
  win->activateWindow();
  QApplication::setActiveWindow(win.get());
  win->HexEdit1()->SetSelection(0, 3);
  QApplication::clipboard()->clear();
  QTest::keyClick(win->HexEdit1(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_FALSE(QApplication::clipboard()->text().isEmpty());
  EXPECT_TRUE(win->isVisible());
  EXPECT_TRUE(prompts.informed.isEmpty());
}

TEST_F(EditWinTest, WorkFileCarriesTheBuffersFormat) {
  const struct {
    const char* pcFile;
    int kind;
    const char* temp;
  } cases[] = {{"SAVE.psu", 2, "TEMPSAVE.psu"}, {"", 2, "TEMP.psu"}, {"SAVE.xps", 2, "TEMPSAVE.psu"},
               {"SAVE.ps1", 1, "TEMPSAVE.ps1"}, {"", 1, "TEMP.ps1"}};
  for (const auto& c : cases) {
    EditSetup s = setup;
    s.cardKind = c.kind;
    TEditWin w(s, nullptr, prompts);
    const QString name = w.CreateTempFile(QString::fromLatin1(c.pcFile));
    EXPECT_EQ(name, QString::fromLatin1(c.temp));
    EXPECT_TRUE(QFile::exists(setup.workDir + "/" + name));
    QFile::remove(setup.workDir + "/" + name);
  }
}

}  // namespace
}  // namespace memdeck::ui
