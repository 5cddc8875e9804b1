#include "memdeck/saveedit/edit_win.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <exception>

#include "memdeck/core/safe_name.h"
#include "memdeck/hexedit/hex_edit.h"
#include "memdeck/saveedit/edit_input.h"
#include "memdeck/saveedit/edit_search_form.h"
#include "memdeck/saveedit/save_write_back.h"

namespace memdeck::ui {
namespace {

QAction* AddItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(QString::fromLatin1(name));
  action->setShortcut(shortcut);
  return action;
}

}  // namespace

TEditWin::TEditWin(EditSetup setup, EditCardLink* link, EditPrompts& prompts, TEditSearchForm* searchForm,
                   QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)), link_(link), prompts_(prompts), searchForm_(searchForm) {
  setObjectName(QStringLiteral("EditWin"));
  setWindowTitle(CaptionFor(setup_));
  if (searchForm_ == nullptr) searchForm_ = new TEditSearchForm(this);

  hexEdit1_ = new THexEdit(this);
  hexEdit1_->setObjectName(QStringLiteral("HexEdit1"));
  hexEdit1_->SetMessageFunction([this](const QString& message) { prompts_.Warn(this, message); });
  connect(hexEdit1_, &THexEdit::changed, this, [this] { HexEdit1Change(); });

  menu_ = new QMenuBar(this);
  QMenu* file = menu_->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File1"));
  // Copy, cut and select all keep their usual keys inside the control; the window's own
  // commands use keys the control does not.
  save2_ = AddItem(file, "Save2", QStringLiteral("Save to &Card"), QKeySequence(Qt::CTRL | Qt::Key_T));
  save1_ = AddItem(file, "Save1", QStringLiteral("&Save As...."), QKeySequence(Qt::CTRL | Qt::Key_S));
  file->addSeparator();
  exit1_ = AddItem(file, "Exit1", QStringLiteral("E&xit"), QKeySequence(Qt::CTRL | Qt::Key_W));
  QMenu* edit = menu_->addMenu(QStringLiteral("&Edit"));
  edit->setObjectName(QStringLiteral("Edit1"));
  undo_ = AddItem(edit, "Undo", QStringLiteral("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_U));
  redo_ = AddItem(edit, "Redo", QStringLiteral("&Redo"), QKeySequence(Qt::CTRL | Qt::Key_R));
  edit->addSeparator();
  goto1_ = AddItem(edit, "Goto1", QStringLiteral("&Go to...."), QKeySequence(Qt::CTRL | Qt::Key_G));
  search1_ = AddItem(edit, "Search1", QStringLiteral("Se&arch..."), QKeySequence(Qt::CTRL | Qt::Key_F));

  connect(save2_, &QAction::triggered, this, [this] { Save2Click(); });
  connect(save1_, &QAction::triggered, this, [this] { SaveDialogBool(); });
  connect(exit1_, &QAction::triggered, this, [this] { Exit1Click(); });
  connect(undo_, &QAction::triggered, this, [this] { UndoClick(); });
  connect(redo_, &QAction::triggered, this, [this] { RedoClick(); });
  connect(goto1_, &QAction::triggered, this, [this] { Goto1Click(); });
  connect(search1_, &QAction::triggered, this, [this] { Search1Click(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setMenuBar(menu_);
  layout->addWidget(hexEdit1_);
  resize(546, 398 + menu_->sizeHint().height());
  save2_->setEnabled(false);
}

TEditWin::~TEditWin() {
  if (searchForm_ != nullptr && searchForm_->Target() == hexEdit1_) searchForm_->SetTarget(nullptr);
}

QString TEditWin::CaptionFor(const EditSetup& setup) {
  return QStringLiteral("PC: ") + setup.editFileName + QStringLiteral("      CARD: ") + setup.cardSaveName;
}

bool TEditWin::LoadSave(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  hexEdit1_->LoadFromBytes(bytes);
  hexEdit1_->SetModified(false);
  onCard_.assign(bytes.begin(), bytes.end());
  save2_->setEnabled(false);
  return true;
}

void TEditWin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window restored from the task bar gets a show event of its own; only the first showing
  // starts a fresh edit session.
  if (!event->spontaneous()) FormShow();
}

void TEditWin::FormShow() {
  save2_->setEnabled(false);
  hexEdit1_->setFocus();
}

void TEditWin::HexEdit1Change() { save2_->setEnabled(true); }

QString TEditWin::CreateTempFile(const QString& name) {
  QDir().mkpath(setup_.workDir);
  // The work file holds the buffer, which is always in the card kind's image format, whatever
  // format the PC file of the same save has.
  const QString base = QFileInfo(name).completeBaseName();
  const QString ext = setup_.cardKind == 1 ? QStringLiteral(".ps1") : QStringLiteral(".psu");
  const auto safe = SafeFileComponent((QStringLiteral("TEMP") + base + ext).toStdString());
  const QString tempName = safe ? QString::fromStdString(*safe) : QStringLiteral("TEMP") + ext;
  QFile file(setup_.workDir + '/' + tempName);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.close();
  return tempName;
}

bool TEditWin::Save2Click() {
  if (link_ == nullptr || !save2_->isEnabled() || (setup_.cardKind != 1 && setup_.cardKind != 2)) return false;
  const QString temp = setup_.workDir + '/' + CreateTempFile(setup_.editFileName);
  WriteBackOutcome outcome;
  try {
    hexEdit1_->SaveToFile(temp);
    WriteBackRequest request;
    request.cardKind = setup_.cardKind;
    request.openedName = setup_.cardSaveBytes.empty() ? setup_.cardSaveName.toStdString() : setup_.cardSaveBytes;
    request.expectedOnCard = onCard_;
    request.imageFile = std::filesystem::path(QFile::encodeName(temp).toStdString());
    outcome = WriteSaveBack(*link_, request, [this](const std::string& question) {
      return prompts_.Confirm(this, QString::fromStdString(question));
    });
  } catch (const std::exception& e) {
    prompts_.Warn(this, QString::fromLocal8Bit(e.what()));
  }
  QFile::remove(temp);
  if (outcome.result != WriteBackResult::Written) return false;
  wroteToCard_ = true;
  // From now on the window edits the save as written, under the name it was written with.
  onCard_ = std::move(outcome.nowOnCard);
  setup_.cardSaveBytes = outcome.writtenName;
  setup_.cardSaveName = QString::fromUtf8(outcome.writtenName.data(), static_cast<qsizetype>(outcome.writtenName.size()));
  setWindowTitle(CaptionFor(setup_));
  save2_->setEnabled(false);
  hexEdit1_->SetModified(false);
  prompts_.Inform(this, QString(), QStringLiteral("Save ok!"));
  return true;
}

bool TEditWin::SaveDialogBool() {
  const bool ps1 = setup_.cardKind == 1;
  // Only the format the buffer holds is offered: the bytes are written as they are.
  const QString filter = ps1 ? QStringLiteral("ps1 saver format *.ps1 (*.ps1)")
                             : QStringLiteral("ps2 saver format *.psu (*.psu)");
  QDir().mkpath(setup_.workDir);
  const QString chosen =
      prompts_.ChooseSaveFile(this, setup_.workDir, filter, ps1 ? QStringLiteral("ps1") : QStringLiteral("psu"));
  if (chosen.isEmpty()) return false;
  const QString path = SaveAsPath(chosen, ps1 ? 1 : 2);
  if (path != chosen && QFileInfo::exists(path) &&
      !prompts_.Confirm(this, QStringLiteral("%1 exists. Replace it?").arg(path))) {
    return false;
  }
  try {
    hexEdit1_->SaveToFile(path);
  } catch (const std::exception& e) {
    prompts_.Warn(this, QString::fromLocal8Bit(e.what()));
    return false;
  }
  hexEdit1_->SetModified(false);
  prompts_.Inform(nullptr, QStringLiteral("OK"), QStringLiteral("Save Successfully"));
  return true;
}

void TEditWin::Exit1Click() { close(); }

void TEditWin::UndoClick() { hexEdit1_->Undo(); }

void TEditWin::RedoClick() { hexEdit1_->Redo(); }

void TEditWin::Goto1Click() {
  if (hexEdit1_->DataSize() == 0) return;
  const auto text = prompts_.AskText(this, QStringLiteral("Goto file position..."),
                                     QStringLiteral("(prefix \"0x\" or \"$\" means hex)"),
                                     QString::number(hexEdit1_->CaretByte()));
  if (text) hexEdit1_->GotoPosition(ParseGotoPosition(*text));
}

void TEditWin::Search1Click() {
  searchForm_->SetTarget(hexEdit1_);
  searchForm_->exec();
}

bool TEditWin::FormCloseQuery() {
  if (!hexEdit1_->Modified()) return true;
  switch (prompts_.AskSaveChanges(this, QStringLiteral("Save the File?"))) {
    case EditPrompts::Answer::Yes: return SaveDialogBool();
    case EditPrompts::Answer::No: return true;
    case EditPrompts::Answer::Cancel: break;
  }
  return false;
}

void TEditWin::done(int result) {
  if (!FormCloseQuery()) return;
  QDialog::done(result);
}

}  // namespace memdeck::ui
