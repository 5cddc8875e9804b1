// The main window's actions outside the card lists: the save edit window, mailing a save,
// the tool libraries and the icon view of a double-clicked save.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include "memdeck/actions/icon_view.h"
#include "memdeck/actions/icon_view_lookup.h"
#include "memdeck/actions/tool_launch.h"
#include "memdeck/core/safe_name.h"
#include "memdeck/mainwindow/app_paths.h"
#include "memdeck/mainwindow/main_window.h"
#include "memdeck/mainwindow/window_texts.h"
#include "memdeck/saveedit/edit_search_form.h"
#include "memdeck/saveedit/edit_win.h"

namespace memdeck::ui {
namespace {

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Removes a work copy made by ExportSelected and the folder made for it.
void RemoveWorkFile(const QString& path) {
  if (path.isEmpty()) return;
  QFile::remove(path);
  QDir().rmdir(QFileInfo(path).absolutePath());  // only when empty; the work folder stays
}

}  // namespace

TPS2IconShow* MainWindow::PS2IconShow() {
  if (iconShow_ == nullptr) iconShow_ = new TPS2IconShow(this);
  iconShow_->SetLanguage(language_);
  return iconShow_;
}

TEditSearchForm* MainWindow::EditSearchForm() {
  if (editSearch_ == nullptr) editSearch_ = new TEditSearchForm(this);
  return editSearch_;
}

EditPrompts& MainWindow::EditWindowPrompts() {
  editPrompts_ = DialogEditPrompts(language_);  // the language may have changed since the last edit
  return editPrompts_;
}

void MainWindow::RunEditWindow(TEditWin& window) { window.exec(); }

void MainWindow::RunIconView(TPS2IconShow& view) { view.exec(); }

void MainWindow::Inform(const QString& text) { QMessageBox::information(this, QString(), text, QMessageBox::Ok); }

void MainWindow::Say(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, this);
  box.exec();
}

QStringList MainWindow::ToolFolders() const {
  // The program's folder first (a portable build keeps the tools beside it), then the
  // program's own folder and the installed library folder.
  const QString appDir = QCoreApplication::applicationDirPath();
  return {ExeDir(), appDir, QDir::cleanPath(appDir + QStringLiteral("/" MEMDECK_TOOL_LIBDIR_FROM_BINDIR))};
}

void MainWindow::EditSaverClick() {
  Operation op(*this);
  if (!op.Started()) return;
  const QString workDir = WorkDir(exeDir_);
  if (SelectedPcRow() >= 0 && savertableview_->selectedItems().isEmpty()) return;
  const int row = SelectedCardRow();
  const int kind = VolumeKind();
  if (row < 0 || (kind != 1 && kind != 2)) {
    SetProgressRange(0, 0);
    return;
  }
  const CardSave save = cardSaves_[static_cast<std::size_t>(row)];
  const std::string name(TrimCardText(save.name));
  EditSetup setup{workDir, FindPcFile(SaversPath(), kind, QByteArray::fromStdString(save.name)), kind,
                  DecodeCardText(name), name};
  setup.language = language_;
  const QString editFile = ExportSelected(false, true, false);
  // The adapter is not held while the window is shown: the card may be swapped meanwhile, so
  // each write back opens it and identifies the card again.
  CloseAdapter();
  EditCardLink link{session_, *this};
  TEditWin window(setup, &link, EditWindowPrompts(), EditSearchForm(), this);
  if (!editFile.isEmpty()) window.LoadSave(editFile);
  RunEditWindow(window);
  RemoveWorkFile(editFile);
  if (window.WroteToCard() && OpenAdapter() && volume_) {
    // The card changed behind the volume's back: its tables are read again.
    EnableSaveButtons(false);
    volume_->Load();
    ListCard();
    EnableSaveButtons(true);
  }
  SetProgressRange(0, 0);
}

void MainWindow::SendMailClick() {
  Operation op(*this);
  if (!op.Started()) return;
  const int row = SelectedCardRow();
  const int kind = VolumeKind();
  if (row < 0 || (kind != 1 && kind != 2)) {
    SetProgressRange(0, 0);
    return;
  }
  // The card's name becomes one file name, as for a backup, or there is nothing to send.
  const auto safe = SafeFileComponent(cardSaves_[static_cast<std::size_t>(row)].name);
  const std::optional<QString> recipient = AskMailRecipient();
  if (!recipient) {
    SetProgressRange(0, 0);
    return;
  }
  SetProgressRange(0, 5);
  const QString exported = ExportSelected(false, false, false);
  if (!safe) {
    SetProgressRange(0, 0);
    return;
  }
  const QString fileName = QString::fromStdString(*safe) + (kind == 1 ? ".ps1" : ".psu");
  // A failed export still mails, without the attachment.
  PrepareSaveMail(sendMail1_, exported.isEmpty() ? WorkDir(exeDir_) + '/' + fileName : exported, *recipient);
  if (sendMail1_.Send()) {
    Inform(Q(UiTextFor(language_, UiText::MailComplete)));
  } else {
    Warn(MailFailureMessage(sendMail1_, language_));
  }
  RemoveWorkFile(exported);
  SetProgressRange(0, 0);
}

void MainWindow::LaunchTool(const QString& fileName) {
  const ToolLaunch launch = RunToolLibrary(ToolFolders(), fileName);
  if (launch.status != ToolLaunchStatus::Ran) Warn(ToolLaunchMessage(launch, fileName, language_));
}

std::optional<QString> MainWindow::AskMailRecipient() { return memdeck::ui::AskMailRecipient(this, language_); }

void MainWindow::ApplyToolButtons() {
  calculatorButton_->setToolTip(Q(ShellTextFor(language_, ShellText::CalculatorTip)));
  editorButton_->setToolTip(Q(ShellTextFor(language_, ShellText::EditorTip)));
  sendMail_->setToolTip(Q(ShellTextFor(language_, ShellText::MailTip)));
  // sumcalc is not part of this system: its button only shows where it is installed.
  calculatorButton_->setVisible(!FindToolLibrary(ToolFolders(), QStringLiteral("libsumcalc.so")).isEmpty());
}

void MainWindow::EditorButtonClick() { LaunchTool(QStringLiteral("libdiffscan.so")); }

void MainWindow::CalculatorButtonClick() { LaunchTool(QStringLiteral("libsumcalc.so")); }

void MainWindow::SavertableviewDblClick() {
  const int row = SelectedCardRow();
  if (row < 0 || cardKind_ != 2 || VolumeKind() != 2) return;
  // The icon comes from the card save itself, exported into memory: no backup is needed.
  Operation op(*this);
  if (!op.Started()) return;
  const CardSave save = cardSaves_[static_cast<std::size_t>(row)];
  if (!ReadCardAgain()) return;
  const int before = reports_;
  auto exported = volume_->Export(save.name);
  // The card is not held while the view is shown.
  CloseAdapter();
  if (!exported) {
    ExplainFailure(before);
    return;
  }
  const auto* ps2 = std::get_if<Ps2Save>(&exported.value());
  if (ps2 == nullptr) return;
  const QString name = DecodeCardText(save.name);
  ReportIconView(OpenSaveIconView(*PS2IconShow(), *ps2, WorkDir(exeDir_), name,
                                  QString::fromStdString(save.titleOneLine),
                                  [this](TPS2IconShow& view) { RunIconView(view); }),
                 name);
}

void MainWindow::ReportIconView(IconViewResult result, const QString& saveName) {
  switch (result) {
    case IconViewResult::NoIconSys: Say(NoIconSysMessage(saveName)); break;
    case IconViewResult::NotShown:
      Warn(Q(WindowTextFor(language_, WindowText::IconNotShown))
               .arg(saveName.trimmed(), WorkDir(exeDir_)));
      break;
    case IconViewResult::Shown: break;
  }
}

void MainWindow::ListViewDblClick() {
  const int row = SelectedPcRow();
  if (row < 0 || cardKind_ != 2) return;
  const PcItem& item = pcItems_[row];
  const auto save = IconSaveAt(item.path);
  if (!save) {
    Warn(QString::fromStdString(save.error()));
    return;
  }
  ReportIconView(OpenSaveIconView(*PS2IconShow(), save.value(), WorkDir(exeDir_), item.caption, item.title,
                                  [this](TPS2IconShow& view) { RunIconView(view); }),
                 item.caption);
}

}  // namespace memdeck::ui
