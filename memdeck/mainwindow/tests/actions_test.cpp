// The main window's edit, mail, tool and icon-view actions end to end over the virtual adapter.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include "memdeck/actions/icon_view.h"
#include "memdeck/actions/tests/modal_closer.h"
#include "memdeck/saves/psu.h"
#include "memdeck/hexedit/hex_edit.h"
#include "memdeck/saveedit/edit_win.h"
#include "test_support.h"

namespace memdeck::ui {
namespace {

using namespace test;

constexpr std::size_t kFirstFileData = 4 * 512;

// Edit window questions answered by the test; every message kept.
class AnsweredPrompts final : public EditPrompts {
 public:
  Answer AskSaveChanges(QWidget*, const QString& q) override {
    asked << q;
    return Answer::No;
  }
  bool Confirm(QWidget*, const QString& q) override {
    asked << q;
    return confirmAnswer;
  }
  QString ChooseSaveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  std::optional<QString> AskText(QWidget*, const QString&, const QString&, const QString&) override {
    return std::nullopt;
  }
  void Inform(QWidget*, const QString&, const QString& text) override { informed << text; }
  void Warn(QWidget*, const QString& text) override { warned << text; }
  QStringList asked, informed, warned;
  bool confirmAnswer = false;
};

class ActionsWindow : public TestWindow {
 public:
  using TestWindow::TestWindow;
  std::function<void(TEditWin&)> onEdit;
  std::function<void(TPS2IconShow&)> onIconView;
  AnsweredPrompts prompts;
  QStringList informs, says;
  std::optional<QString> recipient = QStringLiteral("friend@example.com");  // the mail prompt's answer
  int recipientAsks = 0;

 protected:
  EditPrompts& EditWindowPrompts() override { return prompts; }
  void RunEditWindow(TEditWin& window) override {
    if (onEdit) onEdit(window);
  }
  void RunIconView(TPS2IconShow& view) override {
    if (onIconView) onIconView(view);
  }
  void Inform(const QString& text) override { informs << text; }
  void Say(const QString& text) override { says << text; }
  std::optional<QString> AskMailRecipient() override {
    ++recipientAsks;
    return recipient;
  }
};

class MainWindowActions : public CardFolderTest {
 protected:
  void SetUp() override {
    CardFolderTest::SetUp();
    ASSERT_TRUE(QDir(root.path()).mkpath("bin"));
  }

  std::unique_ptr<ActionsWindow> OpenWindow() {
    auto window = std::make_unique<ActionsWindow>(ExeDir(), CardlinkAdapter());
    window->Start();
    window->CatalogClick();
    return window;
  }
  // Files left below the work folder.
  QStringList WorkFiles() const {
    QStringList files;
    QDirIterator it(Savers() + "/Temp", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    return files;
  }
};

TEST_F(MainWindowActions, EditWritesTheChangedSaveBackToTheCard) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "First", 3000), SavePsu("BESLES-22222", "Second", 500)});
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  Select(window->Savertableview(), 0);
  bool adapterOpenDuringEdit = true;
  QString caption;
  window->onEdit = [&](TEditWin& edit) {
    adapterOpenDuringEdit = window->Device().IsOpen();
    caption = edit.windowTitle();
    const uint8_t b[] = {0xC3};
    // Byte 7 of data.bin, edited in data.bin's own view (icon.sys is the first item).
    ASSERT_TRUE(edit.ShowItem(1));
    edit.HexEdit1()->ReplaceBytes(7, 1, b);
    EXPECT_TRUE(edit.Save2Click());
  };
  window->EditSaverClick();
  EXPECT_FALSE(adapterOpenDuringEdit);
  EXPECT_EQ(caption.toStdString(), "BESLES-11111 - memdeck save editor");
  EXPECT_EQ(window->prompts.informed, QStringList{"Save ok!"});
  EXPECT_TRUE(window->prompts.asked.isEmpty());
  EXPECT_TRUE(window->warnings.isEmpty()) << window->warnings.join('\n').toStdString();
  EXPECT_TRUE(WorkFiles().isEmpty()) << WorkFiles().join('\n').toStdString();
  EXPECT_FALSE(window->Device().IsOpen());
  EXPECT_TRUE(CheckPs2Image(Card("a.ps2")).empty());

  // The card as the window lists it now, and the change read back from it.
  ASSERT_EQ(window->CardSaves().size(), 2u);
  Select(window->Savertableview(), 0);
  const QString copy = window->ExportSelected(false, false, false);
  window->Device().Close();
  const auto archive = ParsePsu(ReadAll(copy));
  ASSERT_TRUE(archive.ok());
  ASSERT_EQ(archive->files.size(), 2u);
  EXPECT_EQ(archive->files[1].data[7], 0xC3);
  EXPECT_EQ(archive->files[1].data[8], 0x5A);
}

TEST_F(MainWindowActions, CardActionsAfterAnEditSeeTheCardAsWritten) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "First", 1000), SavePsu("BESLES-22222", "Second", 500)});
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  Select(window->Savertableview(), 0);
  // The edit grows the save to many more clusters than it had.
  window->onEdit = [&](TEditWin& edit) {
    const Bytes grown = SavePsu("BESLES-11111", "First", 40000, 0x11);
    // The whole archive replaced in the raw view; the size question is answered Yes.
    ASSERT_TRUE(edit.ShowItem(edit.RawItem()));
    edit.HexEdit1()->ReplaceBytes(0, edit.HexEdit1()->DataSize(), grown);
    EXPECT_TRUE(edit.Save2Click()) << window->prompts.asked.join('|').toStdString() << " / "
                                   << window->prompts.warned.join('|').toStdString();
    EXPECT_EQ(window->prompts.asked.size(), 1) << "the size change is asked about";
  };
  window->prompts.confirmAnswer = true;
  window->EditSaverClick();
  ASSERT_TRUE(CheckPs2Image(Card("a.ps2")).empty());

  // An upload right after takes free clusters only: the save just written stays whole.
  Write(Savers() + "/new.psu", SavePsu("BESLES-33333", "Third", 30000, 0x22));
  window->ListPcSaves();
  Select(window->ListView(), 0);
  window->PCtoPSClick();
  EXPECT_TRUE(CheckPs2Image(Card("a.ps2")).empty());
  ASSERT_EQ(window->CardSaves().size(), 3u);
  Select(window->Savertableview(), 0);
  const QString copy = window->ExportSelected(false, false, false);
  window->Device().Close();
  const auto archive = ParsePsu(ReadAll(copy));
  ASSERT_TRUE(archive.ok());
  EXPECT_EQ(archive->files.at(1).data, Bytes(40000, 0x11));
}

TEST_F(MainWindowActions, EditWithoutACardSaveDoesNothing) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "First", 300)});
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  Select(window->Savertableview(), -1);
  bool shown = false;
  window->onEdit = [&](TEditWin&) { shown = true; };
  window->EditSaverClick();
  EXPECT_FALSE(shown);
  EXPECT_FALSE(window->Device().IsOpen());
}

class MailActions : public MainWindowActions {
 protected:
  void SetUp() override {
    MainWindowActions::SetUp();
    const QString stub = root.path() + "/bin/xdg-email";
    QFile f(stub);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$STUB_LOG\"\n"
            "for a in \"$@\"; do [ -f \"$a\" ] && echo present >> \"$STUB_LOG\"; done\nexit ${STUB_EXIT:-0}\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    oldPath = qgetenv("PATH");
    qputenv("PATH", (root.path() + "/bin:").toUtf8() + oldPath);
    qputenv("STUB_LOG", (root.path() + "/args.txt").toUtf8());
  }
  void TearDown() override {
    qputenv("PATH", oldPath);
    qunsetenv("STUB_LOG");
    qunsetenv("STUB_EXIT");
    MainWindowActions::TearDown();
  }
  QStringList Recorded() const {
    QFile f(root.path() + "/args.txt");
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    lines.removeAll(QString());
    return lines;
  }
  QByteArray oldPath;
};

TEST_F(MailActions, MailAttachesTheSaveAndRemovesTheWorkFile) {
  MakePs1Image(Card("p.mcr"), {Ps1File('Q', "BESLUS-00001MAIL", "Mail me")});
  UseCard(Card("p.mcr"));
  auto window = OpenWindow();
  ASSERT_EQ(window->CardKind(), 1);
  Select(window->Savertableview(), 0);
  window->recipient = QStringLiteral("Ann Smith <ann@example.com>");
  window->SendMailClick();
  EXPECT_EQ(window->recipientAsks, 1);
  const QStringList args = Recorded();
  ASSERT_EQ(args.size(), 7) << args.join('|').toStdString();
  EXPECT_EQ(args.mid(0, 4), QStringList({"--utf8", "--subject", "BESLUS-00001MAIL.ps1", "--attach"}));
  EXPECT_EQ(QFileInfo(args[4]).fileName(), "BESLUS-00001MAIL.ps1");
  EXPECT_TRUE(args[4].startsWith(Savers() + "/Temp/"));
  EXPECT_EQ(args[5], "Ann Smith <ann@example.com>");  // the answer, as one argument
  EXPECT_EQ(args[6], "present");  // the attachment was there while the client ran
  EXPECT_EQ(window->informs, QStringList{"EMail Send Complete!"});
  EXPECT_TRUE(WorkFiles().isEmpty());
  EXPECT_FALSE(window->Device().IsOpen());
}

TEST_F(MailActions, FailingOrMissingClientIsAFailedSend) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "First", 300)});
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  Select(window->Savertableview(), 0);
  qputenv("STUB_EXIT", "1");
  window->SendMailClick();
  ASSERT_EQ(window->warnings.size(), 1);
  EXPECT_EQ(window->warnings[0], "The mail could not be sent: the mail program reported an error (code 1).");
  EXPECT_TRUE(window->informs.isEmpty());
  EXPECT_TRUE(WorkFiles().isEmpty());

  qputenv("PATH", (root.path() + "/nothing-here").toUtf8());
  window->SendMailClick();
  ASSERT_EQ(window->warnings.size(), 2);
  EXPECT_EQ(window->warnings[1], "The mail could not be sent: no mail program is installed (xdg-email was not found).");
  EXPECT_TRUE(WorkFiles().isEmpty());
}

TEST_F(MailActions, CancelledRecipientSendsNothing) {
  MakePs2Image(Card("a.ps2"), {SavePsu("BESLES-11111", "First", 300)});
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  Select(window->Savertableview(), 0);
  window->recipient.reset();
  window->SendMailClick();
  EXPECT_EQ(window->recipientAsks, 1);
  EXPECT_TRUE(Recorded().isEmpty());
  EXPECT_TRUE(window->warnings.isEmpty());
  EXPECT_TRUE(window->informs.isEmpty());
  EXPECT_TRUE(WorkFiles().isEmpty());
  EXPECT_FALSE(window->Device().IsOpen());
}

TEST_F(MainWindowActions, ToolButtonsLoadTheirLibraries) {
  MakePs2Image(Card("a.ps2"), {});
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  // sumcalc is not installed here: its button is not shown.
  EXPECT_TRUE(window->Button("CalculatorButton")->isHidden());
  EXPECT_FALSE(window->Button("EditorButton")->isHidden());
  window->CalculatorButtonClick();
  ASSERT_EQ(window->warnings.size(), 1);
  EXPECT_TRUE(window->warnings[0].contains("libsumcalc.so")) << window->warnings[0].toStdString();

  const QString diffscan = QCoreApplication::applicationDirPath() + "/libdiffscan.so";
  if (!QFile::exists(diffscan)) GTEST_SKIP() << "libdiffscan.so not built";
  testing::ModalCloser closer;
  window->EditorButtonClick();
  EXPECT_EQ(closer.title, "diffscan");
  EXPECT_EQ(window->warnings.size(), 1);
}

TEST_F(MainWindowActions, CalculatorIsShownWhenItsLibraryIsThere) {
  QFile::copy(QStringLiteral(ACTIONS_FAKE_TOOL), ExeDir() + "libsumcalc.so");
  ASSERT_TRUE(QFileInfo(ExeDir() + "libsumcalc.so").isFile());
  MakePs2Image(Card("a.ps2"), {});
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  window->show();
  EXPECT_TRUE(window->Button("CalculatorButton")->isVisible());
  EXPECT_FALSE(window->Button("CalculatorButton")->toolTip().isEmpty());
  window->CalculatorButtonClick();  // the fake tool runs and says nothing
  EXPECT_TRUE(window->warnings.isEmpty()) << window->warnings.join('|').toStdString();
}

// The icon comes straight from the card save: no backup in the library is needed, nothing is
// left in the work folder, and the card is not held while the view is shown.
TEST_F(MainWindowActions, DoubleClickShowsTheIconOfTheCardSaveWithoutABackup) {
  Bytes twoLines = IconSys("First  second line");
  twoLines[6] = 7;  // the second line starts at byte 7 of the title
  const Bytes first = Psu(0x8427, "BESLES-11111", {{"icon.sys", twoLines}, {"data.bin", Bytes(3000, 0x5A)}});
  const Bytes noIconSys = Psu(0x8427, "BESLES-22222", {{"data.bin", Bytes(300, 1)}});
  MakePs2Image(Card("a.ps2"), {first, noIconSys});
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  ASSERT_TRUE(window->PcItems().isEmpty());
  QStringList shown;
  bool adapterOpenWhileShown = true;
  window->onIconView = [&](TPS2IconShow& view) {
    shown << view.Label3()->text() + "|" + view.Label2()->text() + "|" + view.Label1()->text();
    adapterOpenWhileShown = window->Device().IsOpen();
    EXPECT_GE(view.SaveHandle(), 0);
    view.close();
  };
  Select(window->Savertableview(), 0);
  window->SavertableviewDblClick();
  EXPECT_EQ(shown, QStringList{"BESLES-11111|First second line|size:" + QString::number(first.size() / 1024) + "KB"});
  EXPECT_FALSE(adapterOpenWhileShown);
  EXPECT_TRUE(window->says.isEmpty()) << window->says.join('\n').toStdString();
  EXPECT_TRUE(WorkFiles().isEmpty()) << WorkFiles().join('\n').toStdString();

  // A save without an icon.sys says exactly that.
  Select(window->Savertableview(), 1);
  window->SavertableviewDblClick();
  EXPECT_EQ(shown.size(), 1);
  EXPECT_EQ(window->says, QStringList{"The save \"BESLES-22222\" has no icon.sys: there is no 3D icon to show."});
  EXPECT_TRUE(window->warnings.isEmpty()) << window->warnings.join('\n').toStdString();
  EXPECT_FALSE(window->Device().IsOpen());
  EXPECT_TRUE(CheckPs2Image(Card("a.ps2")).empty());
}

TEST_F(MainWindowActions, DoubleClickOnThePcListShowsAnyFormatTheTableReads) {
  MakePs2Image(Card("a.ps2"), {});
  Write(Savers() + "/a.psu", SavePsu("BESLES-11111", "First", 300));
  const QString samples = SamplesDir();
  const bool withXps = !samples.isEmpty() && QFile::copy(samples + "/BESCES-50501REZ.xps", Savers() + "/b.xps");
  UseCard(Card("a.ps2"));
  auto window = OpenWindow();
  ASSERT_EQ(window->PcItems().size(), withXps ? 2 : 1);
  QStringList shown;
  window->onIconView = [&](TPS2IconShow& view) {
    shown << view.Label3()->text() + "|" + view.Label2()->text();
    view.close();
  };
  for (int row = 0; row < window->PcItems().size(); ++row) {
    Select(window->ListView(), row);
    window->ListViewDblClick();
  }
  QStringList expected{"BESLES-11111|First"};
  if (withXps) expected << "BESCES-50501REZ|" + QString::fromUtf8("Ｒｅｚ");
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(WorkFiles().isEmpty()) << WorkFiles().join('\n').toStdString();
}

}  // namespace
}  // namespace memdeck::ui
