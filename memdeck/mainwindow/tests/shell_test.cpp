// The window's shell: texts and captions per language, the progress, notice and completion
// windows, the card-kind question, the program folder and the file pick dialog.
#include <gtest/gtest.h>

#include <QBitmap>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "memdeck/mainwindow/app_paths.h"
#include "memdeck/mainwindow/captions.h"
#include "memdeck/mainwindow/message_windows.h"
#include "memdeck/mainwindow/progress_bar.h"
#include "memdeck/mainwindow/select_form.h"
#include "test_support.h"

namespace memdeck::ui {
namespace {

using test::App;
using test::ScopedEnv;
using test::TestWindow;

// An adapter that is never there: the shell tests need no card.
class AbsentAdapter final : public Adapter {
 public:
  // Open always fails, so every card action the window takes finds no adapter.
  bool Open() override { return false; }
  bool Close() override { return true; }
  bool IsOpen() override { return false; }
  bool IsUsb() override { return false; }
  int GetCard() override { return 0; }
  void SetCardType(int) override {}
  // Port hands back CardlinkPort only to satisfy the interface; nothing here opens it.
  CardPort& Port() override { return CardlinkPort(); }
};

// The four languages every table must cover in full.
constexpr Language kLanguages[] = {Language::English, Language::SimplifiedChinese, Language::TraditionalChinese,
                                   Language::Japanese};

// The tests' settings (the window's and the mail recipient's) are kept apart from the user's.
TEST(MainWindowShell, TestSettingsStayInTheRunsOwnFolder) {
  App();
  const QString own = test::SettingsDir();
  ASSERT_FALSE(own.isEmpty());
  ASSERT_TRUE(QFileInfo(own).isDir());
  // Both the default QSettings and the one named by organisation and application must resolve
  // inside the run's own folder.
  for (const QSettings& settings : {QSettings(), QSettings(QStringLiteral("memdeck"), QStringLiteral("memdeck"))}) {
    EXPECT_TRUE(settings.fileName().startsWith(own + '/')) << settings.fileName().toStdString();
  }
  // A value is written, synced and read back to show the file really exists there. It is then
  // removed so later tests start without it.
  QSettings().setValue(QStringLiteral("window/detailsView"), true);
  QSettings().sync();
  EXPECT_TRUE(QSettings().value(QStringLiteral("window/detailsView")).toBool());
  EXPECT_TRUE(QFileInfo::exists(QSettings().fileName()));
  QSettings().remove(QStringLiteral("window/detailsView"));
}

// 0x3040 to 0x30FF spans the Unicode Hiragana and Katakana blocks, so any kana marks Japanese text
// rather than Chinese.
bool HasKana(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x3040 && c.unicode() <= 0x30FF) return true;
  }
  return false;
}

TEST(UiTextTable, EveryLanguageHasEveryTextAndCaption) {
  for (const Language language : kLanguages) {
    // Every UiText slot up to kUiTextCount and every Caption up to kCaptionCount must be non-empty
    // for each language.
    for (std::size_t slot = 0; slot < kUiTextCount; ++slot) {
      EXPECT_FALSE(UiTextFor(language, static_cast<UiText>(slot)).empty())
          << "language " << static_cast<int>(language) << " slot " << slot;
    }
    for (int caption = 0; caption < kCaptionCount; ++caption) {
      EXPECT_FALSE(CaptionFor(language, static_cast<Caption>(caption)).empty());
    }
  }
}

TEST(UiTextTable, JapaneseTextsAreWholeJapaneseSentences) {
  // Texts that were cut short or carried Chinese with lost characters.
  for (const UiText slot : {UiText::CardError, UiText::FormatPrompt, UiText::BackupFirstHint}) {
    const QString text = QString::fromUtf8(UiTextFor(Language::Japanese, slot).data());
    EXPECT_TRUE(HasKana(text)) << text.toStdString();
    // The '?' check applies only to CardError.
    EXPECT_FALSE(text.contains('?') && slot == UiText::CardError) << text.toStdString();
    EXPECT_FALSE(text.endsWith(QStringLiteral("でフ"))) << text.toStdString();
  }
  const QString traditional = QString::fromUtf8(UiTextFor(Language::TraditionalChinese, UiText::CardError).data());
  EXPECT_TRUE(traditional.endsWith(QStringLiteral("記憶卡"))) << traditional.toStdString();
  EXPECT_FALSE(traditional.contains('?'));
}

TEST(MainWindowShell, LanguageIdentifierChoosesCaptions) {
  App();
  struct Case {
    const char* langId;
    const char* catalog;
    const char* freeLabel;
    const char* unknownCard;
  };
  // The identifiers are decimal. 3076 gives the traditional Chinese captions, 4100 and 2052 the
  // simplified ones, 1041 the Japanese, and 2057 the English. The comparison is exact, so the
  // trailing space in "KB剩餘容量 " is part of the expectation.
  const Case cases[] = {
      {"3076", "更新目錄", "KB剩餘容量 ", "未知卡"},
      {"2057", "Open", "KBytes Free", "UNKNOW CARD"},
      {"1041", "更新", "KB空き容量", "カード不明"},
      {"4100", "更新目录", "KB剩余容量", "未知卡"},
      {"2052", "更新目录", "KB剩余容量", "未知卡"},
  };
  QTemporaryDir home;
  for (const Case& c : cases) {
    ScopedEnv lang("MEMDECK_LANGID", c.langId);
    // The window is built and started while the variable is set, so each case sees only its own
    // language.
    TestWindow window(home.path() + '/', std::make_unique<AbsentAdapter>());
    window.Start();
    EXPECT_EQ(window.Button("Catalog")->text(), QString::fromUtf8(c.catalog)) << c.langId;
    EXPECT_EQ(window.FreeLabel()->text(), QString::fromUtf8(c.freeLabel)) << c.langId;
    EXPECT_EQ(window.CardNameLabel()->text(), QString::fromUtf8(c.unknownCard)) << c.langId;
  }
}

TEST(MainWindowShell, NoAdapterLeavesOnlyOpenAndExit) {
  App();
  QTemporaryDir home;
  TestWindow window(home.path() + '/', std::make_unique<AbsentAdapter>());
  window.Start();
  EXPECT_TRUE(window.Button("Catalog")->isEnabled());
  EXPECT_TRUE(window.Button("Quit")->isEnabled());
  for (const char* name : {"AppendSaver", "BackupSaver", "DeleteSaver", "EditSaver", "SendMail", "Format1",
                           "CalculatorButton", "EditorButton"}) {
    EXPECT_FALSE(window.Button(name)->isEnabled()) << name;
  }
  // Starting creates the Savers library folder in the program folder even without an adapter.
  EXPECT_TRUE(QFileInfo(home.path() + "/Savers").isDir());
  EXPECT_TRUE(window.PCtoPS()->isHidden());
  EXPECT_TRUE(window.PStoPC()->isHidden());
  // Open without an adapter lists nothing and says why.
  window.CatalogClick();
  EXPECT_EQ(window.Savertableview()->count(), 0);
  EXPECT_EQ(window.warnings, QStringList{"No card adapter was found. Connect the adapter, then press Open."});
}

TEST(MainWindowShell, ExitAsksFirstAndTheCloseButtonDoesNot) {
  App();
  QTemporaryDir home;
  TestWindow window(home.path() + '/', std::make_unique<AbsentAdapter>());
  window.show();
  // answers feeds the question dialogs in order. The first Quit is asked and refused, so the
  // window stays visible.
  window.answers = {false};
  window.QuitClick();
  EXPECT_EQ(window.questions, QStringList{"Are you sure?"});
  EXPECT_TRUE(window.isVisible());
  // The second Quit is asked again, since questions reaches two, and this time the window hides.
  window.QuitClick();
  EXPECT_FALSE(window.isVisible());
  window.show();
  // Quit1 is the close button: it hides the window without a third question.
  window.Quit1Click();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.questions.size(), 2);
}

TEST(MainWindowShell, EnableSaveButtonsLeavesOpenFormatAndExit) {
  App();
  QTemporaryDir home;
  TestWindow window(home.path() + '/', std::make_unique<AbsentAdapter>());
  window.EnableSaveButtons(true);
  EXPECT_TRUE(window.Button("EditSaver")->isEnabled());
  // Format1's state is only recorded. EnableSaveButtons(false) must leave it as it was, whatever
  // that is.
  const bool format = window.Button("Format1")->isEnabled();
  window.EnableSaveButtons(false);
  for (const char* name : {"AppendSaver", "BackupSaver", "DeleteSaver", "EditSaver", "SendMail",
                           "CalculatorButton", "EditorButton"}) {
    EXPECT_FALSE(window.Button(name)->isEnabled()) << name;
  }
  EXPECT_TRUE(window.Button("Catalog")->isEnabled());
  EXPECT_TRUE(window.Button("Quit")->isEnabled());
  EXPECT_EQ(window.Button("Format1")->isEnabled(), format);
}

TEST(MainWindowShell, WindowTakesThePictureShape) {
  App();
  QTemporaryDir home;
  TestWindow window(home.path() + '/', std::make_unique<AbsentAdapter>());
  EXPECT_EQ(window.size(), QSize(500, 530));
  // The mask follows the window picture: the rounded corner at (0, 0) is cut out, while the middle
  // and a point two pixels below the top edge stay inside.
  const QRegion mask = window.mask();
  EXPECT_FALSE(mask.contains(QPoint(0, 0)));    // rounded corner is outside
  EXPECT_TRUE(mask.contains(QPoint(250, 265)));
  EXPECT_TRUE(mask.contains(QPoint(250, 2)));
}

TEST(MainWindowShell, NoticeIsCentredOverTheWindow) {
  App();
  QTemporaryDir home;
  TestWindow window(home.path() + '/', std::make_unique<AbsentAdapter>());
  window.move(100, 100);
  window.ShowNotice("Backuping", "Please wait ......... ");
  EXPECT_TRUE(window.Notice()->isVisible());
  EXPECT_EQ(window.Notice()->size(), QSize(400, 140));
  // The 400×140 notice is centred on the 500×530 window at (100, 100): x = 100 + (500 − 400) / 2 =
  // 150 and y = 100 + (530 − 140) / 2 = 295.
  EXPECT_EQ(window.Notice()->pos(), QPoint(150, 295));
  EXPECT_EQ(window.Notice()->Line1()->text(), "Backuping");
  EXPECT_EQ(window.Notice()->Line2()->text(), "Please wait ......... ");
  window.CloseNotices();
  EXPECT_FALSE(window.Notice()->isVisible());
}

TEST(MainWindowShell, ProgressBarServices) {
  App();
  QTemporaryDir home;
  TestWindow window(home.path() + '/', std::make_unique<AbsentAdapter>());
  // Setting the range also puts the position at its minimum, 3. Two steps then give 5, one per
  // step.
  window.SetProgressRange(3, 10);
  EXPECT_EQ(window.ProgressBar()->Position(), 3);
  window.StepProgress();
  window.StepProgress();
  EXPECT_EQ(window.ProgressBar()->Position(), 5);
  window.SetProgressPosition(9);
  EXPECT_EQ(window.ProgressBar()->Position(), 9);
  EXPECT_EQ(window.ProgressBar()->Maximum(), 10);
  EXPECT_EQ(window.ProgressBar()->size(), QSize(12, 216));
}

TEST(MessageWindows, CardKindQuestionAnswers) {
  App();
  struct Case {
    const char* action;
    int expected;
  };
  for (const Case c : {Case{"ps2", 1}, Case{"zedeze", 2}, Case{"close", 0}}) {
    NoticeWindow question;
    // The zero-delay timer answers once AskCardKind's event loop runs. With the question as its
    // context, the timer is dropped if the question is destroyed first.
    QTimer::singleShot(0, &question, [&question, c] {
      if (QString(c.action) == "ps2") question.Ps2CardButton()->click();
      if (QString(c.action) == "zedeze") question.ZedezeButton()->click();
      if (QString(c.action) == "close") question.reject();
    });
    // The PS2 button gives 1, the Zedeze button 2, and closing gives 0. The question hides Line1
    // in every case.
    EXPECT_EQ(question.AskCardKind(), c.expected) << c.action;
    EXPECT_EQ(question.Ps2CardButton()->text(), "PS2  CARD");
    EXPECT_FALSE(question.Line1()->isVisible());
  }
}

TEST(MessageWindows, CompletionCentresLabelAndButton) {
  App();
  CompletionDialog dialog;
  // ShowCompletion waits until OK is clicked, so the click is queued before it and the dialog is
  // hidden afterwards.
  QTimer::singleShot(0, &dialog, [&dialog] { dialog.OkButton()->click(); });
  dialog.ShowCompletion(QStringLiteral("Backup Complete!"));
  EXPECT_EQ(dialog.Label()->text(), "Backup Complete!");
  // Both the label and the button are centred horizontally in the 400-pixel-wide dialog.
  EXPECT_EQ(dialog.Label()->x(), (400 - dialog.Label()->width()) / 2);
  EXPECT_EQ(dialog.OkButton()->x(), (400 - dialog.OkButton()->width()) / 2);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(AppPaths, ProgramFolderHomeOverrideAndDataFolder) {
  QTemporaryDir program, home, data;
  {
    ScopedEnv noHome("MEMDECK_HOME", "");
    // With MEMDECK_HOME empty, the program folder is returned cleaned and with a trailing '/'. A
    // set MEMDECK_HOME replaces it.
    EXPECT_EQ(ResolveExeDir(program.path()), QDir::cleanPath(program.path()) + '/');
  }
  {
    ScopedEnv forced("MEMDECK_HOME", home.path().toUtf8());
    EXPECT_EQ(ResolveExeDir(program.path()), QDir::cleanPath(home.path()) + '/');
  }
  {
    ScopedEnv noHome("MEMDECK_HOME", "");
    ScopedEnv xdg("XDG_DATA_HOME", data.path().toUtf8());
    QFile::setPermissions(program.path(), QFile::ReadOwner | QFile::ExeOwner);
    // Root may still write to a folder without write permission, so the read-only expectation is
    // checked only when the folder really is unwritable.
    const bool readOnly = !QFileInfo(program.path()).isWritable();  // root may write anyway
    if (readOnly) {
      EXPECT_EQ(ResolveExeDir(program.path()), QDir::cleanPath(data.path()) + "/memdeck/");
    }
    // An empty program path also falls back to XDG_DATA_HOME/memdeck, and that folder is created.
    EXPECT_EQ(ResolveExeDir(QString()), QDir::cleanPath(data.path()) + "/memdeck/");
    EXPECT_TRUE(QFileInfo(data.path() + "/memdeck").isDir());
    // Write permission is restored for the cases below, which need a writable program folder.
    QFile::setPermissions(program.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A writable folder that is the install location still means an installed program.
    EXPECT_EQ(ResolveExeDir(program.path(), program.path() + "/."), QDir::cleanPath(data.path()) + "/memdeck/");
    EXPECT_EQ(ResolveExeDir(program.path(), data.path()), QDir::cleanPath(program.path()) + '/');
  }
}

TEST(AppPaths, LibraryFolderFoundWhateverItsCase) {
  QTemporaryDir home;
  ASSERT_TRUE(QDir(home.path()).mkdir("sAVERs"));
  const QString exeDir = home.path() + '/';
  // The existing "sAVERs" is found whatever its case and returned as is. WorkDir is its Temp
  // subfolder.
  EXPECT_EQ(SaversDir(exeDir), home.path() + "/sAVERs");
  EXPECT_EQ(WorkDir(exeDir), home.path() + "/sAVERs/Temp");
  // Only "sAVERs" is listed, so no second "Savers" folder was created.
  EXPECT_EQ(QDir(home.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"sAVERs"});
}

class AnsweredSelectForm : public SelectForm {
 public:
  using SelectForm::SelectForm;
  QStringList notices;

 protected:
  // Collects each notice text instead of showing it, so the test can compare them.
  void Notify(const QString& text) override { notices << text; }
};

TEST(SelectFormTest, AcceptsOnlyTheWantedKinds) {
  App();
  QTemporaryDir dir;
  // The files are created empty. A folder named "folder.psu" is added to be refused despite its
  // extension.
  for (const char* name : {"A.PSU", "b.xps", "c.sps", "d.ps1", "e.txt"}) {
    QFile file(dir.path() + '/' + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.psu"));
  struct Case {
    int mode;
    const char* name;
    bool accepted;
    const char* notice;
  };
  const Case cases[] = {
      {SelectForm::kPs2Archive, "A.PSU", true, nullptr},
      {SelectForm::kPs2Archive, "b.xps", true, nullptr},
      {SelectForm::kPs2Archive, "c.sps", true, nullptr},
      {SelectForm::kPs2Archive, "d.ps1", false, "please Select a ps2 File"},
      {SelectForm::kPs2Archive, "folder.psu", false, "please Select a ps2 File"},
      {SelectForm::kPs1File, "d.ps1", true, nullptr},
      {SelectForm::kPs1File, "A.PSU", false, "please Select a ps1 File"},
      {SelectForm::kPs1File, "e.txt", false, "please Select a ps1 File"},
  };
  for (const Case& c : cases) {
    AnsweredSelectForm form(dir.path());
    // The form shows a label.
    EXPECT_TRUE(form.findChild<QLabel*>() != nullptr);
    form.SetMode(c.mode);
    form.open();
    form.SelectPath(dir.path() + '/' + c.name);
    // SelectedName is the bare file name, even for a refused pick.
    EXPECT_EQ(form.SelectedName(), QString(c.name));
    form.Button1Click();
    // An accepted pick closes the form and gives the full path from QDir::filePath. A refused one
    // keeps the form open with an empty result and one notice.
    EXPECT_EQ(form.isVisible(), !c.accepted) << c.name;
    EXPECT_EQ(form.ResultPath(), c.accepted ? QDir(dir.path()).filePath(c.name) : QString()) << c.name;
    EXPECT_EQ(form.notices, c.notice ? QStringList{c.notice} : QStringList{}) << c.name;
  }
  // Nothing selected: the dialog stays open and says nothing.
  AnsweredSelectForm form(dir.path());
  form.SetMode(SelectForm::kPs2Archive);
  form.open();
  // With nothing selected, Button1Click neither closes the form nor notifies.
  form.Button1Click();
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.notices.isEmpty());
  // Button2 closes the form and leaves the result path empty.
  form.Button2Click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.ResultPath().isEmpty());
}

}  // namespace
}  // namespace memdeck::ui
