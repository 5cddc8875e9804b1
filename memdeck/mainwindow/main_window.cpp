#include "memdeck/mainwindow/save_list_parts.h"
#include "memdeck/mainwindow/main_window.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMessageBox>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSizeGrip>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <array>
#include <ctime>

#include "cardlink/src/image_codec.h"

#include "memdeck/card/adapter_turns.h"
#include "memdeck/core/safe_name.h"
#include "memdeck/ps1card/ps1_card_image.h"
#include "memdeck/ps2card/ps2_image.h"
#include "memdeck/ps2card/ps2_layout.h"
#include "memdeck/mainwindow/app_paths.h"
#include "memdeck/mainwindow/artwork.h"
#include "memdeck/mainwindow/captions.h"
#include "memdeck/mainwindow/card_pane.h"
#include "memdeck/mainwindow/message_windows.h"
#include "memdeck/mainwindow/progress_bar.h"
#include "memdeck/mainwindow/ps1_icon_dialog.h"
#include "memdeck/mainwindow/save_details_view.h"
#include "memdeck/mainwindow/select_form.h"
#include "memdeck/mainwindow/window_texts.h"

namespace memdeck::ui {
namespace {

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, int w, int h) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(x, y, w, h);
  label->setStyleSheet(QStringLiteral("color: #E8ECF4; background: transparent;"));
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int x, int y) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(x, y, 80, 23);
  QFont font = button->font();
  font.setBold(true);
  font.setPixelSize(11);
  button->setFont(font);
  button->setStyleSheet(QStringLiteral(
      "QPushButton { color: #10141E; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F4F6FA, stop:1 "
      "#B8C0D0); border: 1px solid #7F7F7F; border-radius: 5px; }"
      "QPushButton:pressed { background: #A0A8B8; }"
      "QPushButton:disabled { color: #7F8590; background: #C8CCD4; }"));
  return button;
}

QToolButton* MakePanel(QWidget* parent, const char* name, const QPixmap& picture, int x, int y) {
  auto* panel = new QToolButton(parent);
  panel->setObjectName(QLatin1String(name));
  panel->setGeometry(x, y, picture.width(), picture.height());
  panel->setIcon(QIcon(picture));
  panel->setIconSize(picture.size());
  panel->setAutoRaise(true);
  panel->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
  return panel;
}

SaveList* MakeList(QWidget* parent, int x, int y, int w, int h) {
  auto* list = new SaveList(parent);
  list->setGeometry(x, y, w, h);
  list->setViewMode(QListView::IconMode);
  list->setIconSize(QSize(32, 32));
  // Room for a whole save name (broken over lines) and a two-line title under the icon;
  list->setGridSize(QSize(88, 100));  // two columns beside the scroll bar
  list->setUniformItemSizes(false);
  QFont font = list->font();
  font.setPixelSize(10);
  font.setBold(false);
  list->setFont(font);
  list->setTextElideMode(Qt::ElideNone);
  // Static turns drops off on the viewport; they are turned on again below.
  list->setMovement(QListView::Static);
  list->setResizeMode(QListView::Adjust);
  list->setWordWrap(true);
  list->setFrameShape(QFrame::NoFrame);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setDragEnabled(true);
  list->setAcceptDrops(true);
  list->viewport()->setAcceptDrops(true);
  list->setDragDropMode(QAbstractItemView::DragDrop);
  list->setDefaultDropAction(Qt::CopyAction);
  return list;
}

constexpr int kUserName = Qt::UserRole + 1;

}  // namespace

// ---- SaveList --------------------------------------------------------------------------

SaveList::SaveList(QWidget* parent) : QListWidget(parent) {}


void SaveList::dragEnterEvent(QDragEnterEvent* event) { AcceptDrop(event, partner_); }

void SaveList::dragMoveEvent(QDragMoveEvent* event) { AcceptDrop(event, partner_); }

void SaveList::dropEvent(QDropEvent* event) { DispatchDrop(this, event, partner_); }

// ---- Operation -------------------------------------------------------------------------

MainWindow::Operation::Operation(MainWindow& window) : window_(window), started_(!window.busy_) {
  if (!started_) return;
  window_.busy_ = true;
  window_.SetControlsHeld(true);
}

MainWindow::Operation::~Operation() {
  if (!started_) return;
  window_.CloseAdapter();
  window_.busy_ = false;
  window_.SetControlsHeld(false);
  if (window_.cardPane_ != nullptr) window_.cardPane_->AfterAction();
}

// ---- construction ----------------------------------------------------------------------

MainWindow::MainWindow(const QString& exeDir, std::unique_ptr<Adapter> adapter, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      exeDir_(exeDir),
      // The second card's adapter takes turns with this one on the one-device adapter library.
      adapter_(TakeTurns(std::move(adapter))),
      session_(*adapter_) {
  language_ = LanguageForLangId(UserDefaultLangId());
  setWindowTitle(QStringLiteral("memdeck"));
  setWindowIcon(QIcon(QPixmap::fromImage(ProgramIcon(64))));
  QFont font = this->font();
  font.setPixelSize(13);
  font.setBold(true);
  setFont(font);

  const QImage background = MainBackground();
  // The skin's size is the window's default and smallest size; a larger window scales it.
  backgroundImage_ = background;
  setMinimumSize(background.size());
  resize(background.size());
  background_ = new QLabel(this);
  background_->setPixmap(QPixmap::fromImage(background));
  background_->setGeometry(0, 0, background.width(), background.height());
  setMask(QBitmap::fromImage(background.createMaskFromColor(qRgb(0, 0, 255), Qt::MaskInColor)));

  savertableview_ = MakeList(this, 28, 107, 193, 244);
  listView_ = MakeList(this, 277, 105, 198, 241);
  savertableview_->SetPartner(listView_);
  listView_->SetPartner(savertableview_);
  progress_ = new VProgressBar(this);
  progress_->move(245, 120);

  kindLabel_ = MakeLabel(this, QStringLiteral("PS2:"), 46, 53, 40, 18);
  ps2Image_ = MakeLabel(this, {}, 88, 52, 30, 20);
  ps2Image_->setPixmap(CardKindPixmap(CardIcon::Ps2));
  ps1Image_ = MakeLabel(this, {}, 88, 52, 30, 20);
  ps1Image_->setPixmap(CardKindPixmap(CardIcon::Ps1));
  image2_ = MakeLabel(this, {}, 88, 52, 30, 20);
  image2_->setPixmap(CardKindPixmap(CardIcon::Zedeze));
  normalImage_ = MakeLabel(this, {}, 88, 52, 30, 20);
  normalImage_->setPixmap(CardKindPixmap(CardIcon::Unknown));
  for (QLabel* icon : {ps2Image_, ps1Image_, image2_, normalImage_}) icon->hide();
  cardName_ = MakeLabel(this, {}, 121, 54, 90, 18);
  size_ = MakeLabel(this, {}, 218, 46, 70, 18);
  size_->setAlignment(Qt::AlignCenter);
  label1_ = MakeLabel(this, {}, 208, 64, 90, 13);
  QFont small = label1_->font();
  small.setPixelSize(10);
  label1_->setFont(small);
  label1_->setAlignment(Qt::AlignCenter);
  MakeLabel(this, QStringLiteral("PC"), 368, 53, 30, 18);
  cardName2_ = MakeLabel(this, {}, 424, 55, 50, 18);
  gameName_ = MakeLabel(this, QStringLiteral(" "), 36, 489, 430, 20);
  QFont georgia("Georgia");
  georgia.setPixelSize(12);
  georgia.setBold(true);
  gameName_->setFont(georgia);
  usbImage_ = MakeLabel(this, {}, 421, 439, 40, 20);
  usbImage_->setPixmap(UsbPixmap());
  usbImage_->hide();
  ecp_ = MakeLabel(this, QStringLiteral("ECP+EPP"), 409, 442, 70, 16);
  QFont ecpFont = ecp_->font();
  ecpFont.setPixelSize(11);
  ecp_->setFont(ecpFont);
  ecp_->hide();

  appendSaver_ = MakeButton(this, "AppendSaver", 23, 395);
  backupSaver_ = MakeButton(this, "BackupSaver", 106, 395);
  deleteSaver_ = MakeButton(this, "DeleteSaver", 23, 425);
  editSaver_ = MakeButton(this, "EditSaver", 106, 424);
  catalog_ = MakeButton(this, "Catalog", 23, 454);
  sendMail_ = MakeButton(this, "SendMail", 106, 454);
  format1_ = MakeButton(this, "Format1", 314, 397);
  calculatorButton_ = MakeButton(this, "CalculatorButton", 314, 424);
  editorButton_ = MakeButton(this, "EditorButton", 314, 456);
  quit_ = MakeButton(this, "Quit", 397, 396);
  minim_ = MakePanel(this, "Minim", MinimisePixmap(), 433, 12);
  quit1_ = MakePanel(this, "quit1", ClosePixmap(), 463, 12);
  psToPc_ = MakePanel(this, "PStoPC", ArrowPixmap(Arrow::Right, 18, 16), 246, 96);
  pcToPs_ = MakePanel(this, "PCtoPS", ArrowPixmap(Arrow::Left, 16, 17), 243, 344);
  psToPc_->hide();
  pcToPs_->hide();

  notice_ = new NoticeWindow(this);
  completion_ = new CompletionDialog(this);
  selectForm_ = new SelectForm(SaversPath(), this);

  connect(catalog_, &QPushButton::clicked, this, &MainWindow::CatalogClick);
  connect(appendSaver_, &QPushButton::clicked, this, &MainWindow::AppendSaverClick);
  connect(backupSaver_, &QPushButton::clicked, this, &MainWindow::BackupSaverClick);
  connect(deleteSaver_, &QPushButton::clicked, this, &MainWindow::DeleteSaverClick);
  connect(format1_, &QPushButton::clicked, this, &MainWindow::Format1Click);
  connect(quit_, &QPushButton::clicked, this, &MainWindow::QuitClick);
  connect(editSaver_, &QPushButton::clicked, this, [this] { EditSaverClick(); });
  connect(sendMail_, &QPushButton::clicked, this, [this] { SendMailClick(); });
  connect(calculatorButton_, &QPushButton::clicked, this, [this] { CalculatorButtonClick(); });
  connect(editorButton_, &QPushButton::clicked, this, [this] { EditorButtonClick(); });
  connect(minim_, &QToolButton::clicked, this, &MainWindow::MinimClick);
  connect(quit1_, &QToolButton::clicked, this, &MainWindow::Quit1Click);
  connect(psToPc_, &QToolButton::clicked, this, &MainWindow::PStoPCClick);
  connect(pcToPs_, &QToolButton::clicked, this, &MainWindow::PCtoPSClick);
  connect(savertableview_, &SaveList::DroppedFromPartner, this, &MainWindow::DropOnCardList);
  connect(listView_, &SaveList::DroppedFromPartner, this, &MainWindow::DropOnPcList);
  connect(savertableview_, &SaveList::FilesDropped, this, &MainWindow::FilesDroppedOnCardList);
  connect(listView_, &SaveList::FilesDropped, this, &MainWindow::FilesDroppedOnPcList);
  // The PC list follows its folder: files copied in by hand or by a backup show at once.
  auto* watcher = new QFileSystemWatcher(QStringList{SaversPath()}, this);
  connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
    if (!busy_) ListPcSaves();
  });
  connect(savertableview_, &QListWidget::itemSelectionChanged, this, &MainWindow::SavertableViewChange);
  connect(listView_, &QListWidget::itemSelectionChanged, this, &MainWindow::ListViewChange);
  connect(savertableview_, &QListWidget::itemDoubleClicked, this, [this] {
    // A PS1 save has no icon view of its own: its icon is shown large and animated instead.
    if (cardKind_ == 1 && VolumeKind() == 1) {
      ShowPs1Icon(SelectedCardRow());
    } else {
      SavertableviewDblClick();
    }
  });
  connect(listView_, &QListWidget::itemDoubleClicked, this, [this] { ListViewDblClick(); });

  InstallShortcuts();
  BuildFileMenu();
  SetUpTools();
  cardPane_ = new CardPane(*this);
  // A frameless window is resized from its corner.
  grip_ = new QSizeGrip(this);
  grip_->setGeometry(background.width() - 16, background.height() - 16, 16, 16);
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isWindow() && child != background_) baseGeometry_.emplace_back(child, child->geometry());
  }
  ApplyLanguage();
  SetControlsHeld(false);
}

namespace {
constexpr int kRecentImages = 6;
const char* const kRecentKey = "window/recentCardImages";
}  // namespace

void MainWindow::BuildFileMenu() {
  fileMenu_ = new QToolButton(this);
  fileMenu_->setObjectName(QStringLiteral("FileMenu"));
  fileMenu_->setGeometry(150, 16, 60, 20);  // beside the title on the skin's top bar
  fileMenu_->setPopupMode(QToolButton::InstantPopup);
  fileMenu_->setStyleSheet(QStringLiteral(
      "QToolButton { color: #E8ECF4; background: transparent; border: none; font-weight: bold; }"
      "QToolButton::menu-indicator { image: none; }"));
  auto* menu = new QMenu(fileMenu_);
  fileMenu_->setMenu(menu);
  // Built when shown: the recent list and the language may have changed since.
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    menu->clear();
    menu->addAction(Q(WindowTextFor(language_, WindowText::OpenCardImage)), this, [this] {
      const QString path = ChooseCardImage();
      if (!path.isEmpty()) OpenCardImage(path);
    });
    const QStringList recent = RecentCardImages();
    if (!recent.isEmpty()) menu->addSeparator();
    for (const QString& path : recent) {
      menu->addAction(QFileInfo(path).fileName(), this, [this, path] { OpenCardImage(path); })->setToolTip(path);
    }
    menu->addSeparator();
    QAction* close = menu->addAction(Q(WindowTextFor(language_, WindowText::CloseCardImage)), this,
                                     &MainWindow::CloseCardImage);
    close->setEnabled(deviceBeforeImage_.has_value());
    AddToolActions(menu);
  });
}

QStringList MainWindow::RecentCardImages() const {
  return QSettings().value(QLatin1String(kRecentKey)).toStringList();
}

QString MainWindow::ChooseCardImage() {
  const QStringList recent = RecentCardImages();
  const QString folder = recent.isEmpty() ? QDir::homePath() : QFileInfo(recent.front()).absolutePath();
  return QFileDialog::getOpenFileName(
      this, windowTitle(), folder,
      Q(WindowTextFor(language_, WindowText::CardImageFiles)) +
          QStringLiteral(" (*.ps2 *.mc2 *.bin *.mcr *.mcd *.mc *.srm *.ddf *.gme *.vgs *.mem *.vmp);;* (*)"));
}

void MainWindow::OpenCardImage(const QString& path) {
  if (busy_) return;
  const QString absolute = QFileInfo(path).absoluteFilePath();
  if (!deviceBeforeImage_) {
    deviceBeforeImage_ = qEnvironmentVariableIsSet("CARDLINK_DEVICE")
                             ? std::optional<QByteArray>(qgetenv("CARDLINK_DEVICE"))
                             : std::nullopt;
  }
  // The path is one argument of the device name, never parsed further: the adapter library
  // takes everything after "image:" as the file.
  qputenv("CARDLINK_DEVICE", "image:" + QFile::encodeName(absolute));
  QStringList recent = RecentCardImages();
  recent.removeAll(absolute);
  recent.prepend(absolute);
  while (recent.size() > kRecentImages) recent.removeLast();
  QSettings().setValue(QLatin1String(kRecentKey), recent);
  CatalogClick();
}

void MainWindow::CloseCardImage() {
  if (busy_ || !deviceBeforeImage_) return;
  if (*deviceBeforeImage_) {
    qputenv("CARDLINK_DEVICE", **deviceBeforeImage_);
  } else {
    qunsetenv("CARDLINK_DEVICE");
  }
  deviceBeforeImage_.reset();
  volume_.reset();
  cardSaves_.clear();
  savertableview_->clear();
  cardOpened_ = false;
  size_->setText(QStringLiteral(" "));
  psToPc_->hide();
  pcToPs_->hide();
  NoCardState();
}

void MainWindow::InstallShortcuts() {
  auto add = [this](const QKeySequence& keys, QWidget* scope, auto action) {
    auto* shortcut = new QShortcut(keys, scope);
    shortcut->setContext(scope == this ? Qt::WindowShortcut : Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, action);
  };
  add(QKeySequence(Qt::Key_F5), this, [this] { CatalogClick(); });
  add(QKeySequence(Qt::CTRL | Qt::Key_O), this, [this] { CatalogClick(); });
  add(QKeySequence(Qt::Key_Delete), savertableview_, [this] {
    if (deleteSaver_->isEnabled()) DeleteSaverClick();
  });
  for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
    add(QKeySequence(key), savertableview_, [this] {
      if (backupSaver_->isEnabled()) BackupSaverClick();
    });
  }
}

MainWindow::~MainWindow() {
  volume_.reset();
  session_.Close();
}

QString MainWindow::SaversPath() const { return SaversDir(exeDir_); }

QPushButton* MainWindow::Button(const char* name) const {
  return findChild<QPushButton*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

// ---- services for the card libraries --------------------------------------------------

void MainWindow::SetProgressRange(int min, int max) {
  if (batchCount_ == 0) {
    progress_->SetRange(min, max);
    return;
  }
  partMin_ = min;
  partMax_ = max;
  partPos_ = min;
  ShowBatchProgress();
}

void MainWindow::SetProgressPosition(int pos) {
  if (batchCount_ == 0) {
    progress_->SetPosition(pos);
    return;
  }
  partPos_ = pos;
  ShowBatchProgress();
}

void MainWindow::StepProgress() {
  if (batchCount_ == 0) {
    progress_->Step();
    return;
  }
  ++partPos_;
  ShowBatchProgress();
}

// Each save of a batch has 100 steps of the bar; the card library's own range for that save
// is scaled into them, so the bar moves through every save and never goes back.
void MainWindow::ShowBatchProgress() {
  int within = 0;
  if (partMax_ > partMin_) {
    within = std::clamp((partPos_ - partMin_) * 100 / (partMax_ - partMin_), 0, 100);
  }
  progress_->SetPosition(std::min(batchDone_ * 100 + within, batchCount_ * 100));
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::BeginBatch(int count) {
  progress_->SetRange(0, count * 100);
  batchCount_ = count;
  batchDone_ = 0;
  partMin_ = partMax_ = partPos_ = 0;
  ShowBatchProgress();
}

void MainWindow::NextInBatch() {
  ++batchDone_;
  partMin_ = partMax_ = partPos_ = 0;
  ShowBatchProgress();
}

void MainWindow::EndBatch() {
  batchCount_ = 0;
  progress_->SetRange(0, 0);
}

void MainWindow::ShowNotice(std::string_view line1, std::string_view line2) {
  ApplyLanguage();
  notice_->MakeVisible();
  notice_->ShowLines(Q(line1), Q(line2));
  const QRect frame = geometry();
  notice_->move(frame.left() + (frame.width() - notice_->width()) / 2,
                frame.top() + (frame.height() - notice_->height()) / 2);
  notice_->repaint();
}

void MainWindow::CloseNotices() {
  notice_->hide();
  completion_->hide();
  repaint();
}

bool MainWindow::AskYesNo(std::string_view question) { return Confirm(Q(question)); }
void MainWindow::ShowMessage(std::string_view text) {
  ++reports_;
  if (collecting_) {
    collected_ << Q(text);
    return;
  }
  Warn(Q(text));
}
void MainWindow::ShowError(std::string_view text) {
  ++reports_;
  if (collecting_) {
    collected_ << Q(text);
    return;
  }
  Warn(Q(text));
}
std::string MainWindow::Text(UiText slot) const { return std::string(UiTextFor(language_, slot)); }
void MainWindow::ProcessEvents() { QCoreApplication::processEvents(); }

void MainWindow::ShowCompletion(const QString& text) {
  ApplyLanguage();
  Complete(text);
}

void MainWindow::ApplyLanguage() {
  const std::pair<QPushButton*, Caption> captions[] = {
      {catalog_, Caption::Catalog},       {appendSaver_, Caption::AppendSaver},
      {backupSaver_, Caption::BackupSaver}, {deleteSaver_, Caption::DeleteSaver},
      {editSaver_, Caption::EditSaver},   {sendMail_, Caption::SendMail},
      {quit_, Caption::Quit},             {format1_, Caption::Format1},
      {calculatorButton_, Caption::CalculatorButton}, {editorButton_, Caption::EditorButton},
  };
  for (const auto& [button, caption] : captions) {
    button->setText(Q(CaptionFor(language_, caption)));
    // A long caption takes a smaller type rather than losing its ends.
    QFont font = button->font();
    for (int pixels = 11; pixels >= 8; --pixels) {
      font.setPixelSize(pixels);
      if (QFontMetrics(font).horizontalAdvance(button->text()) + 6 <= button->width()) break;
    }
    button->setFont(font);
  }
  label1_->setText(Q(CaptionFor(language_, Caption::Label1)));
  fileMenu_->setText(Q(WindowTextFor(language_, WindowText::FileMenu)));
  ApplyToolButtons();
  ApplyToolLanguage();
}

void MainWindow::EnableSaveButtons(bool on) {
  saveButtonsOn_ = on;
  SetControlsHeld(busy_);
}

void MainWindow::SetControlsHeld(bool held) {
  for (QPushButton* button :
       {appendSaver_, backupSaver_, deleteSaver_, editSaver_, sendMail_, calculatorButton_, editorButton_}) {
    button->setEnabled(saveButtonsOn_ && !held);
  }
  format1_->setEnabled(format1On_ && !held);
  catalog_->setEnabled(!held);
  quit_->setEnabled(!held);
  psToPc_->setEnabled(!held);
  pcToPs_->setEnabled(!held);
  savertableview_->setDragEnabled(!held);
  listView_->setDragEnabled(!held);
  if (cardDetails_ != nullptr) {
    cardDetails_->setDragEnabled(!held);
    pcDetails_->setDragEnabled(!held);
  }
}

// ---- questions and reports (overridden by tests) ----------------------------------------

bool MainWindow::Confirm(const QString& question) {
  // No is the default: Enter on a question that deletes or erases keeps the card as it is.
  return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void MainWindow::Warn(const QString& text) { QMessageBox::warning(this, windowTitle(), text); }

void MainWindow::Complete(const QString& text) {
  completion_->move(screen() ? screen()->geometry().center() - completion_->rect().center() : QPoint());
  completion_->ShowCompletion(text);
}

int MainWindow::AskCardKind() {
  NoticeWindow question(this);
  question.move(geometry().center() - question.rect().center());
  return question.AskCardKind();
}

QString MainWindow::ChooseBackupFile(const QString& folder, const QString& fileName, const QString& filter) {
  QFileDialog dialog(this, windowTitle(), folder, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);  // the window asks itself
  dialog.setDefaultSuffix(QFileInfo(fileName).suffix());
  dialog.selectFile(fileName);
  // Choosing another file type gives a name without an extension that type's extension.
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& chosen) {
    const QStringList patterns = PatternsIn(chosen);
    if (!patterns.isEmpty()) dialog.setDefaultSuffix(patterns.front().mid(2));
  });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  QString path = dialog.selectedFiles().front();
  // A name whose extension is none of the offered types takes the chosen type's: the
  // extension decides the format the save is written in.
  const QStringList chosen = PatternsIn(dialog.selectedNameFilter());
  if (!PatternsIn(filter).contains(QStringLiteral("*.") + QFileInfo(path).suffix().toLower()) && !chosen.isEmpty()) {
    path += chosen.front().mid(1);
  }
  return path;
}

QString MainWindow::PickUploadFile(int mode, const QString& prompt) {
  selectForm_->ClearResult();
  selectForm_->SetMode(mode);
  selectForm_->SetPrompt(prompt);
  selectForm_->ShowFolder(SaversPath());
  selectForm_->exec();
  const QString path = selectForm_->ResultPath();
  selectForm_->ClearResult();
  return path;
}

// ---- window behaviour --------------------------------------------------------------------

void MainWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Dragging anywhere on the window's surface moves it.
  if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
  dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - dragOffset_);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (backgroundImage_.isNull() || background_ == nullptr) return;
  const QSize base = backgroundImage_.size();
  const double sx = double(width()) / base.width();
  const double sy = double(height()) / base.height();
  // Every control keeps its place on the skin; the lists grow with the window and show more.
  for (const auto& [widget, rect] : baseGeometry_) {
    if (widget.isNull()) continue;
    if (widget == grip_) {
      widget->move(width() - rect.width(), height() - rect.height());
      continue;
    }
    widget->setGeometry(QRect(QPoint(qRound(rect.x() * sx), qRound(rect.y() * sy)),
                              QSize(qRound(rect.width() * sx), qRound(rect.height() * sy))));
  }
  const QImage scaled = size() == base ? backgroundImage_
                                       : backgroundImage_.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  background_->setGeometry(rect());
  background_->setPixmap(QPixmap::fromImage(scaled));
  // The mask is scaled without smoothing so the transparent key colour stays exact.
  const QImage maskSource = size() == base ? backgroundImage_ : backgroundImage_.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  setMask(QBitmap::fromImage(maskSource.createMaskFromColor(qRgb(0, 0, 255), Qt::MaskInColor)));
}

void MainWindow::MinimClick() { showMinimized(); }
void MainWindow::Quit1Click() { close(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // A card operation lets the event loop run; the window stays until it has ended.
  if (busy_) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void MainWindow::QuitClick() {
  if (busy_) return;
  if (Confirm(Q(UiTextFor(language_, UiText::QuitPrompt)))) close();
}

// ---- adapter and card state --------------------------------------------------------------

bool MainWindow::OpenAdapter() { return session_.Open(); }

void MainWindow::CloseAdapter() {
  if (session_.Close()) return;
  // The adapter stays open with the card's changes; the next close tries again.
  Warn(Q(WindowTextFor(language_, WindowText::AdapterNotClosed)));
}

int MainWindow::VolumeKind() const { return volume_ ? static_cast<int>(volume_->Kind()) : 0; }

void MainWindow::ExplainFailure(int reportsBefore) {
  if (reports_ == reportsBefore && volume_ && !volume_->Error().empty()) ShowError(volume_->Error());
}

void MainWindow::ShowCardIcon(QLabel* shown) {
  for (QLabel* icon : {ps2Image_, ps1Image_, image2_, normalImage_}) icon->setVisible(icon == shown);
}

void MainWindow::SetCardName(const QString& name) {
  // The header has a fixed place on the skin: a long name takes a smaller type, never a cut.
  QFont font = cardName_->font();
  for (int pixels = 13; pixels >= 9; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetrics(font).horizontalAdvance(name) <= cardName_->width()) break;
  }
  cardName_->setFont(font);
  cardName_->setText(name);
}

void MainWindow::NoCardState() {
  format1On_ = false;
  SetCardName(Q(UiTextFor(language_, UiText::UnknownCard)));
  cardName2_->clear();
  ShowCardIcon(normalImage_);
  EnableSaveButtons(false);
}

void MainWindow::Start() {
  Operation op(*this);
  SaversPath();  // the library folder exists from the start
  catalog_->setEnabled(true);
  ApplyLanguage();
  gameName_->setText(QStringLiteral(" "));
  size_->setText(QStringLiteral(" "));
  if (!session_.Open()) {
    NoCardState();
    return;
  }
  const auto kind = session_.Identify();
  cardKind_ = kind ? static_cast<int>(*kind) : 0;
  if (session_.IsUsb()) {
    usbImage_->show();
  } else {
    ecp_->show();
  }
  if (!kind) {
    NoCardState();
    return;
  }
  ListPcSaves();
  SetCardName(Q(UiTextFor(language_, cardKind_ == 2 ? UiText::Ps2CardName : UiText::Ps1CardName)));
  cardName2_->clear();
  ShowCardIcon(cardKind_ == 2 ? ps2Image_ : ps1Image_);
  kindLabel_->setVisible(cardKind_ == 2);
  // Formatting is offered once the card has been read with Open.
  format1On_ = false;
  EnableSaveButtons(false);
  SetProgressPosition(0);
}

void MainWindow::CatalogClick() {
  Operation op(*this);
  if (!op.Started()) return;
  volume_.reset();  // a swapped card never reuses the old card's tables
  cardSaves_.clear();
  savertableview_->clear();
  cardOpened_ = false;
  format1On_ = false;
  EnableSaveButtons(false);
  if (!OpenAdapter()) {
    ExplainNoCard(false);
    return;
  }
  const auto identified = session_.Identify();
  if (!identified) {
    ExplainNoCard(true);
    return;
  }
  const int kind = static_cast<int>(*identified);
  cardKind_ = kind;
  kindLabel_->setVisible(kind == 2);
  std::string openError;
  // What the card libraries say while the card is read becomes part of Open's one message.
  collecting_ = true;
  collected_.clear();
  struct StopCollecting {
    MainWindow& window;
    ~StopCollecting() { window.collecting_ = false; }
  } stopCollecting{*this};
  auto findings = [&](const QString& fallback) {
    QStringList lines = collected_;
    if (!fallback.isEmpty() && !lines.contains(fallback)) lines << fallback;
    collected_.clear();
    return lines.join('\n');
  };
  if (kind == 2) {
    QLabel* icon = ps2Image_;
    QString name = Q(UiTextFor(language_, UiText::Ps2CardName));
    if (!session_.IsUsb()) {
      Adapter& device = session_.Device();
      device.SetCardType(2);
      if (device.GetCard() == 2) {
        const int choice = AskCardKind();
        if (choice == 1 || choice == 2) cardType_ = choice;  // no choice keeps the previous set
      } else {
        cardType_ = 1;
      }
      device.SetCardType(cardType_);
      if (cardType_ == 2) {
        icon = image2_;
        name = QStringLiteral("Zedeze");
      }
    }
    ShowCardIcon(icon);
    SetCardName(name);
    cardName2_->clear();
    volume_ = OpenCardVolume(memdeck::CardKind::Ps2, session_.Port(), *this, &openError);
    if (!volume_) {
      // No superblock on page 0 is a card never formatted (or erased); anything else is a
      // file system the card library could not make sense of.
      std::array<uint8_t, kPs2PageSize> page0{};
      const bool read = session_.Port().Ps2Read(0, page0.data(), kPs2PageSize) == static_cast<int32_t>(kPs2PageSize);
      const bool unformatted = read && !Ps2Superblock::Parse(page0).has_value();
      OfferFormat(memdeck::CardKind::Ps2, findings(Q(openError)), unformatted);
      return;
    }
  } else {
    volume_ = OpenCardVolume(memdeck::CardKind::Ps1, session_.Port(), *this, &openError);
    ShowCardIcon(ps1Image_);
    SetCardName(Q(UiTextFor(language_, UiText::Ps1CardName)));
    cardName2_->clear();
    if (!volume_) {
      OfferFormat(memdeck::CardKind::Ps1, findings(Q(openError)), false);
      return;
    }
  }
  if (!volume_->Load()) {
    const memdeck::CardKind cardKind = volume_->Kind();
    bool unformatted = false;
    if (cardKind == memdeck::CardKind::Ps1) {
      // A console's format starts the card with "MC"; anything else was never formatted.
      std::array<uint8_t, 128> frame0{};
      unformatted = session_.Port().Ps1Read(0, frame0.data(), 128) == 128 && (frame0[0] != 'M' || frame0[1] != 'C');
    }
    const QString why = findings(Q(volume_->Error()));
    volume_.reset();
    OfferFormat(cardKind, why, unformatted);
    return;
  }
  if (volume_->Kind() == memdeck::CardKind::Ps1) {
    // A console's format starts the card with "MC"; a card without it was never formatted,
    // whatever its directory frames happen to hold.
    std::array<uint8_t, 128> frame0{};
    if (session_.Port().Ps1Read(0, frame0.data(), 128) == 128 && (frame0[0] != 'M' || frame0[1] != 'C')) {
      volume_.reset();
      OfferFormat(memdeck::CardKind::Ps1, findings({}), true);
      return;
    }
  }
  if (volume_->Kind() == memdeck::CardKind::Ps2) {
    // A cut image (or a card smaller than its file system says) must not be listed as whole.
    const std::optional<int> sizeClass = volume_->SizeClass();
    if (sizeClass && *sizeClass >= 1 && *sizeClass <= 5) {
      const int32_t last = static_cast<int32_t>((16384u << (*sizeClass - 1)) - 1);
      std::array<uint8_t, kPs2PageSize> page{};
      if (session_.Port().Ps2Read(last, page.data(), kPs2PageSize) != static_cast<int32_t>(kPs2PageSize)) {
        volume_.reset();
        OfferFormat(memdeck::CardKind::Ps2,
                    findings(Q(WindowTextFor(language_, WindowText::ReasonShortCard))
                                 .arg(last)),
                    false);
        return;
      }
    }
  }
  formatKind_ = volume_->Kind();
  format1On_ = volume_->CanErase() || volume_->Kind() == memdeck::CardKind::Ps1;
  // The card was read; what the libraries said on the way (a repair finished, say) is shown.
  collecting_ = false;
  if (!collected_.isEmpty()) Warn(findings({}));
  ListCard();
  ListPcSaves();
  CloseNotices();
  SetProgressRange(0, 0);
  pcToPs_->setVisible(listView_->count() > 0);
  psToPc_->show();
  gameName_->clear();
  cardOpened_ = true;
  EnableSaveButtons(true);
}

void MainWindow::ExplainNoCard(bool adapterOpened) {
  NoCardState();
  kindLabel_->setVisible(false);
  cardName_->clear();
  // An image named in the environment is explained by the image codec: missing, empty, not
  // a card image, locked by another program.
  const QByteArray device = qgetenv("CARDLINK_DEVICE");
  if (device.startsWith("image:")) {
    const std::string path = device.mid(6).toStdString();
    std::string why = cardlink::DescribeImageOpenProblem(path);
    if (why.empty()) why = session_.Error();
    Warn(Q(WindowTextFor(language_, WindowText::ImageUnreadable)).arg(QString::fromStdString(path), Q(why)));
    return;
  }
  Warn(Q(WindowTextFor(language_, adapterOpened ? WindowText::NoCard : WindowText::NoAdapter)));
}

void MainWindow::OfferFormat(memdeck::CardKind kind, const QString& why, bool unformatted) {
  collecting_ = false;
  formatKind_ = kind;
  format1On_ = true;
  EnableSaveButtons(false);
  if (unformatted) {
    Warn(Q(WindowTextFor(language_, WindowText::Unformatted)));
  } else {
    Warn(Q(WindowTextFor(language_, WindowText::Damaged)).arg(why.isEmpty() ? QStringLiteral("?") : why));
  }
}

void MainWindow::ListCard() {
  savertableview_->clear();
  cardSaves_.clear();
  if (!volume_ || !OpenAdapter()) return;
  const bool ps1 = volume_->Kind() == memdeck::CardKind::Ps1;
  if (ps1) {
    SetProgressRange(0, 10);
    SetProgressPosition(0);
    if (!volume_->Load()) return;
  } else {
    ShowNotice(UiTextFor(language_, UiText::LoadingText), UiTextFor(language_, UiText::PleaseWaitText));
    CloseNotices();
    SetProgressRange(0, 10);
    SetProgressPosition(1);
  }
  const int before = reports_;
  auto saves = volume_->List();
  if (!ps1) StepProgress();
  if (!saves) {
    ExplainFailure(before);
    SetProgressRange(0, 0);
    return;
  }
  cardSaves_.reserve(saves->size());
  const std::optional<CardSaveIcons> pcIcons = ps1 ? std::nullopt : std::make_optional<CardSaveIcons>(SaversPath(), iconCache_.get());
  for (const VolumeSave& listed : *saves) {
    CardSave save;
    save.name = listed.name;
    save.titleRaw = listed.titleRaw;
    save.titleOneLine = QString::fromStdString(listed.titleOneLine).trimmed().toStdString();
    save.kilobytes = listed.kilobytes;
    save.icon = ps1 ? Ps1IconImage(listed.ps1IconData.data(), listed.ps1IconData.size())
                    : pcIcons->For(listed.name);
    save.ps1IconData = listed.ps1IconData;
    save.ps1IconFlag = listed.ps1IconFlag;
    save.modified = listed.modified;
    save.iconKey = listed.iconKey;
    auto* item = new QListWidgetItem(savertableview_);
    // The whole name, the title (a PS2 save's two icon.sys lines) and the size.
    QString title = QString::fromStdString(listed.titleTwoLines.empty() ? listed.titleOneLine : listed.titleTwoLines).trimmed();
    if (ps1) title = title.simplified();
    item->setText(BreakToWidth(DecodeCardText(save.name), *savertableview_) + (title.isEmpty() ? QString() : QStringLiteral("\n") + title) +
                  QStringLiteral("\n%1KB").arg(save.kilobytes));
    item->setData(kUserName, QByteArray::fromStdString(save.name));
    item->setToolTip(QString::fromStdString(save.titleOneLine));
    if (!save.icon.isNull()) item->setIcon(QIcon(QPixmap::fromImage(save.icon)));
    cardSaves_.push_back(std::move(save));
  }
  SetProgressPosition(0);
  freeKBytes_ = volume_->FreeKBytes();
  size_->setText(QString::number(freeKBytes_));
  SetProgressRange(0, 0);
  UseCardIcons();
  RefreshCardDetails();
}

void MainWindow::ListPcSaves() {
  listView_->clear();
  pcItems_ = ui::ListPcSaves(SaversPath(), cardKind_, iconCache_.get());
  for (const PcItem& pc : pcItems_) {
    auto* item = new QListWidgetItem(listView_);
    item->setText(BreakToWidth(pc.caption, *listView_) + (pc.title.isEmpty() ? QString() : QStringLiteral("\n") + pc.title) +
                  QStringLiteral("\n%1KB").arg(pc.kilobytes));
    item->setToolTip(pc.title);
    if (!pc.icon.isNull()) item->setIcon(QIcon(QPixmap::fromImage(pc.icon)));
  }
  RefreshPcDetails();
}

int MainWindow::SelectedCardRow() const {
  const auto selected = savertableview_->selectedItems();
  if (selected.size() != 1) return -1;
  const int row = savertableview_->row(selected.front());
  return row >= 0 && row < static_cast<int>(cardSaves_.size()) ? row : -1;
}

std::vector<int> MainWindow::SelectedCardRows() const {
  std::vector<int> rows;
  for (QListWidgetItem* item : savertableview_->selectedItems()) {
    const int row = savertableview_->row(item);
    if (row >= 0 && row < static_cast<int>(cardSaves_.size())) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<int> MainWindow::SelectedPcRows() const {
  std::vector<int> rows;
  for (QListWidgetItem* item : listView_->selectedItems()) {
    const int row = listView_->row(item);
    if (row >= 0 && row < pcItems_.size()) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

int MainWindow::SelectedPcRow() const {
  const auto selected = listView_->selectedItems();
  if (selected.size() != 1) return -1;
  const int row = listView_->row(selected.front());
  return row >= 0 && row < pcItems_.size() ? row : -1;
}

void MainWindow::SavertableViewChange() {
  const int row = SelectedCardRow();
  if (row < 0) {
    gameName_->setText(QStringLiteral(" "));
    return;
  }
  if (session_.IsOpen()) return;  // an action holds the card; the label waits
  const CardSave& save = cardSaves_[static_cast<std::size_t>(row)];
  QString text = QString::fromStdString(save.titleOneLine);
  if (cardKind_ == 1) text += QStringLiteral("    size:%1KB").arg(save.kilobytes);
  gameName_->setText(text);
}

void MainWindow::ListViewChange() {
  const int row = SelectedPcRow();
  if (row < 0) {
    gameName_->setText(QStringLiteral(" "));
    return;
  }
  if (session_.IsOpen()) return;
  gameName_->setText(ReadArchiveTitle(pcItems_[row].path));
}

// ---- card operations ---------------------------------------------------------------------

bool MainWindow::ReadCardAgain() {
  if (!volume_ || !OpenAdapter()) return false;
  const memdeck::CardKind kind = volume_->Kind();
  const auto now = session_.Identify();
  if (!now || *now != kind) {
    Warn(Q(WindowTextFor(language_, WindowText::CardNotListed)));
    return false;
  }
  // A fresh volume detects the size class and reads the allocation table or directory.
  const int before = reports_;
  auto fresh = OpenCardVolume(kind, session_.Port(), *this);
  if (!fresh) return false;
  if (!fresh->Load()) {
    if (reports_ == before && !fresh->Error().empty()) ShowError(fresh->Error());
    return false;
  }
  volume_ = std::move(fresh);
  return true;
}

bool MainWindow::UploadArchive(const QString& path) {
  if (!ReadCardAgain()) return false;
  // The content decides the format; XPS, SPS and the other archives are read in memory, so
  // no work file is made and nothing in the library folder is ever removed by an upload.
  const auto read = ReadSaveFile(std::filesystem::path(QFile::encodeName(path).toStdString()));
  if (!read) {
    ShowError(read.error());
    return false;
  }
  const Save& save = read->save;
  if (KindOf(save) != volume_->Kind()) {
    Warn(QStringLiteral("%1 holds a %2 save; it cannot be written to a %3 card.")
             .arg(QFileInfo(path).fileName(), QLatin1String(CardKindName(KindOf(save))),
                  QLatin1String(CardKindName(volume_->Kind()))));
    return false;
  }
  const int before = reports_;
  // The card library's messages wait for its result: a card without room for the old and
  // the new save at once is no failure here, so its "no space" is not shown then.
  collecting_ = true;
  collected_.clear();
  const SaveImport result = volume_->Import(save, true, false);
  collecting_ = false;
  const QStringList said = std::exchange(collected_, QStringList());
  if (result == SaveImport::Failed && volume_->ImportNeedsRoomForBoth()) return ReplaceWithLibraryBackup(save);
  for (const QString& text : said) Warn(text);
  if (result == SaveImport::Failed) ExplainFailure(before);
  return result == SaveImport::Written;
}

void MainWindow::AppendSaverClick() {
  Operation op(*this);
  if (!op.Started()) return;
  if (OpenAdapter() && volume_) {
    SetProgressRange(0, 64);
    const int kind = VolumeKind();
    const QString path = PickUploadFile(kind, UploadPrompt(kind));
    if (!path.isEmpty()) {
      const bool ok = UploadArchive(path);
      CloseNotices();
      if (ok) ShowCompletion(Q(UiTextFor(language_, UiText::UploadComplete)));
    }
  }
  EnableSaveButtons(false);
  ListCard();
  EnableSaveButtons(cardOpened_ && volume_ != nullptr);
}

void MainWindow::PCtoPSClick() {
  if (cardPane_ != nullptr && cardPane_->Shown()) {
    cardPane_->Transfer(false, QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    return;
  }
  Operation op(*this);
  if (!op.Started()) return;
  QStringList paths;
  for (const int row : SelectedPcRows()) paths << pcItems_[row].path;
  if (paths.isEmpty() || !OpenAdapter() || !volume_) return;
  UploadFiles(paths);
}

void MainWindow::UploadFiles(const QStringList& paths) {
  int written = 0;
  BeginBatch(static_cast<int>(paths.size()));
  for (const QString& path : paths) {
    if (UploadArchive(path)) ++written;
    NextInBatch();
  }
  EndBatch();
  EnableSaveButtons(false);
  ListCard();
  CloseNotices();
  if (written == paths.size()) {
    ShowCompletion(Q(UiTextFor(language_, UiText::UploadComplete)));
  } else if (paths.size() > 1) {
    Warn(Q(WindowTextFor(language_, WindowText::BatchFailed)).arg(paths.size() - written).arg(paths.size()));
  }
  CloseNotices();
  EnableSaveButtons(volume_ != nullptr);
}

void MainWindow::FilesDroppedOnCardList(const QStringList& paths) {
  if (!cardOpened_ || !volume_ || paths.isEmpty()) return;
  Operation op(*this);
  if (!op.Started() || !OpenAdapter()) return;
  UploadFiles(paths);
}

void MainWindow::FilesDroppedOnPcList(const QStringList& paths) {
  Operation op(*this);
  if (!op.Started()) return;
  int copied = 0;
  for (const QString& path : paths) {
    // Only saves go into the library, under their own file name.
    if (!ReadSaveFile(std::filesystem::path(QFile::encodeName(path).toStdString()))) {
      Warn(Q(WindowTextFor(language_, WindowText::NotASaveFile)).arg(QFileInfo(path).fileName()));
      continue;
    }
    const QString target = QDir(SaversPath()).filePath(QFileInfo(path).fileName());
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(path).absoluteFilePath()) continue;
    if (QFileInfo::exists(target) &&
        !Confirm(Q(UiTextFor(language_, UiText::OverwritePrefix)) + target + Q(UiTextFor(language_, UiText::OverwriteSuffix)))) {
      continue;
    }
    QFile source(path);
    QSaveFile out(target);
    if (!source.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) || out.write(source.readAll()) != source.size() ||
        !out.commit()) {
      Warn(QStringLiteral("%1 could not be copied to %2: %3").arg(path, target, out.errorString()));
      continue;
    }
    ++copied;
  }
  ListPcSaves();
  pcToPs_->setVisible(cardOpened_ && listView_->count() > 0);
  if (copied > 0) ShowCompletion(Q(WindowTextFor(language_, WindowText::CopiedToLibrary)).arg(copied));
}

bool MainWindow::WriteSaveFile(const Save& save, const SaveFormat& format, const QString& path, QString* failure) {
  const auto bytes = WriteSaveBytes(save, format);
  if (!bytes) {
    *failure = QString::fromStdString(bytes.error());
    return false;
  }
  // The old file of that name stays until the new one is complete.
  QSaveFile out(path);
  const auto length = static_cast<qint64>(bytes->size());
  if (out.open(QIODevice::WriteOnly) && out.write(reinterpret_cast<const char*>(bytes->data()), length) == length &&
      out.commit() && QFileInfo(path).size() == length) {
    return true;
  }
  *failure = out.errorString();
  return false;
}

QString MainWindow::ExportSelected(bool interactive, bool forEdit, bool fromLibrary) {
  if (!OpenAdapter() || !volume_) return {};
  const int row = SelectedCardRow();
  if (row < 0) return {};
  const CardSave save = cardSaves_[static_cast<std::size_t>(row)];
  const memdeck::CardKind kind = volume_->Kind();
  const bool ps1 = kind == memdeck::CardKind::Ps1;
  // Work copies for the edit window and the mail are always in the card kind's own format.
  const SaveFormat* format = &DefaultFormat(kind);
  const QString ext = QString::fromLatin1(format->extensions.front().substr(1));
  // The card's name becomes one file name inside the chosen folder, or nothing at all.
  const auto safe = SafeFileComponent(save.name);
  if (!safe) {
    Warn(Q(WindowTextFor(language_, WindowText::NameNotAFileName)).arg(DecodeCardText(save.name)));
    return {};
  }
  const QString fileName = QString::fromStdString(*safe) + '.' + ext;
  const QString editName = QString::fromStdString(*safe) + QStringLiteral("Edit.") + ext;
  QString path;
  if (interactive) {
    const QString folder = fromLibrary ? SaversPath() : WorkDir(exeDir_);
    path = ChooseBackupFile(folder, fileName, BackupFilter(static_cast<int>(kind)));
    if (path.isEmpty()) return {};
    // The file's extension chooses among the formats the card kind can be written as.
    format = WritableFormatForPath(std::filesystem::path(QFile::encodeName(path).toStdString()), kind);
    if (format == nullptr) {
      Warn(QStringLiteral("%1: a %2 save cannot be written in a file of this type. Choose one of: %3")
               .arg(QFileInfo(path).fileName(), QLatin1String(CardKindName(kind)),
                    SaveFilePatterns(static_cast<int>(kind), true).join(' ')));
      return {};
    }
    if (QFileInfo::exists(path) &&
        !Confirm(Q(UiTextFor(language_, UiText::OverwritePrefix)) + path + Q(UiTextFor(language_, UiText::OverwriteSuffix)))) {
      return {};
    }
  } else {
    // A folder of its own keeps the save's name for the file (a mail attachment shows it)
    // while two work files can never meet.
    QTemporaryDir work(WorkDir(exeDir_) + QStringLiteral("/work-XXXXXX"));
    if (!work.isValid()) {
      Warn(Q(WindowTextFor(language_, WindowText::NoWorkFolder)).arg(WorkDir(exeDir_), work.errorString()));
      return {};
    }
    work.setAutoRemove(false);
    path = work.filePath(forEdit ? editName : fileName);
  }
  if (!ReadCardAgain()) {
    if (!interactive) QDir(QFileInfo(path).absolutePath()).removeRecursively();
    return {};
  }
  SetProgressRange(0, 10);
  if (!ps1 && interactive) {
    ShowNotice(UiTextFor(language_, UiText::BackingUpText), UiTextFor(language_, UiText::PleaseWaitText));
  }
  const int before = reports_;
  const auto exported = volume_->Export(save.name);
  QString failure;
  const bool written = exported && WriteSaveFile(exported.value(), *format, path, &failure);
  StepProgress();
  SetProgressPosition(10);
  CloseNotices();
  if (!exported) ExplainFailure(before);
  if (exported && !written) Warn(Q(WindowTextFor(language_, WindowText::BackupNotWritten)).arg(path, failure));
  if (written && interactive) ShowCompletion(Q(UiTextFor(language_, UiText::BackupComplete)));
  CloseNotices();
  if (!written && !interactive) QDir(QFileInfo(path).absolutePath()).removeRecursively();
  return written ? path : QString();
}

void MainWindow::BackupSaverClick() {
  Operation op(*this);
  const std::vector<int> rows = SelectedCardRows();
  if (!op.Started() || rows.empty() || !OpenAdapter()) return;
  if (rows.size() == 1) {
    ExportSelected(true, false, true);
  } else {
    BackupRows(rows);
  }
  SetProgressRange(0, 0);
  ListPcSaves();
  pcToPs_->setVisible(listView_->count() > 0);
}

void MainWindow::PStoPCClick() {
  if (cardPane_ != nullptr && cardPane_->Shown()) {
    cardPane_->Transfer(true, QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    return;
  }
  BackupSaverClick();
}

void MainWindow::BackupRows(const std::vector<int>& rows) {
  if (!volume_) return;
  const std::vector<CardSave> saves = [&] {
    std::vector<CardSave> chosen;
    for (const int row : rows) chosen.push_back(cardSaves_[static_cast<std::size_t>(row)]);
    return chosen;
  }();
  if (!ReadCardAgain()) return;
  const memdeck::CardKind kind = volume_->Kind();
  const SaveFormat& format = DefaultFormat(kind);
  const QString ext = QString::fromLatin1(format.extensions.front().substr(1));
  int written = 0;
  BeginBatch(static_cast<int>(saves.size()));
  for (const CardSave& save : saves) {
    const auto safe = SafeFileComponent(save.name);
    if (!safe) {
      Warn(Q(WindowTextFor(language_, WindowText::NameNotAFileName)).arg(DecodeCardText(save.name)));
      NextInBatch();
      continue;
    }
    const QString path = QDir(SaversPath()).filePath(QString::fromStdString(*safe) + '.' + ext);
    if (QFileInfo::exists(path) &&
        !Confirm(Q(UiTextFor(language_, UiText::OverwritePrefix)) + path + Q(UiTextFor(language_, UiText::OverwriteSuffix)))) {
      NextInBatch();
      continue;
    }
    const int before = reports_;
    const auto exported = volume_->Export(save.name);
    QString failure;
    if (!exported) {
      ExplainFailure(before);
    } else if (!WriteSaveFile(exported.value(), format, path, &failure)) {
      Warn(Q(WindowTextFor(language_, WindowText::BackupNotWritten)).arg(path, failure));
    } else {
      ++written;
    }
    NextInBatch();
  }
  EndBatch();
  CloseNotices();
  if (written == static_cast<int>(saves.size())) {
    ShowCompletion(Q(UiTextFor(language_, UiText::BackupComplete)));
  } else {
    Warn(Q(WindowTextFor(language_, WindowText::BatchFailed)).arg(static_cast<int>(saves.size()) - written).arg(saves.size()));
  }
}

void MainWindow::DropOnCardList() {
  if (pcToPs_->isHidden()) return;
  PCtoPSClick();
}

void MainWindow::DropOnPcList() {
  if (psToPc_->isHidden()) return;
  PStoPCClick();
}

void MainWindow::DeleteSaverClick() {
  Operation op(*this);
  if (!op.Started() || !OpenAdapter() || !volume_) return;
  // Every save is asked about by name before the card is touched.
  std::vector<std::string> chosen;
  for (const int row : SelectedCardRows()) {
    const CardSave& save = cardSaves_[static_cast<std::size_t>(row)];
    const QString shown = DecodeCardText(save.name);
    if (Confirm(Q(UiTextFor(language_, UiText::DeletePrefix)) + shown + Q(UiTextFor(language_, UiText::DeleteSuffix)))) {
      chosen.push_back(save.name);
    }
  }
  if (chosen.empty() || !ReadCardAgain()) return;
  if (volume_->Kind() == memdeck::CardKind::Ps1) {
    ShowNotice(UiTextFor(language_, UiText::DeletingText), UiTextFor(language_, UiText::PleaseWaitText));
  }
  int deleted = 0;
  BeginBatch(static_cast<int>(chosen.size()));
  for (const std::string& name : chosen) {
    const int before = reports_;
    if (volume_->Delete(name)) {
      ++deleted;
    } else {
      ExplainFailure(before);
    }
    NextInBatch();
  }
  EndBatch();
  EnableSaveButtons(false);
  CloseNotices();
  if (deleted == static_cast<int>(chosen.size())) {
    ShowCompletion(Q(UiTextFor(language_, UiText::DeleteComplete)));
  } else if (chosen.size() > 1) {
    Warn(Q(WindowTextFor(language_, WindowText::BatchFailed)).arg(static_cast<int>(chosen.size()) - deleted).arg(chosen.size()));
  }
  ListCard();
  EnableSaveButtons(true);
}

void MainWindow::Format1Click() {
  Operation op(*this);
  if (!op.Started() || !format1On_) return;
  const QString name = Q(UiTextFor(
      language_, formatKind_ == memdeck::CardKind::Ps2 ? UiText::Ps2CardName : UiText::Ps1CardName));
  if (!Confirm(Q(WindowTextFor(language_, WindowText::FormatQuestion)).arg(name))) return;
  if (!OpenAdapter()) {
    ExplainNoCard(false);
    return;
  }
  const auto now = session_.Identify();
  if (!now || *now != formatKind_) {
    Warn(Q(WindowTextFor(language_, WindowText::CardNotListed)));
    return;
  }
  volume_.reset();
  cardSaves_.clear();
  savertableview_->clear();
  cardOpened_ = false;
  EnableSaveButtons(false);
  psToPc_->hide();
  pcToPs_->hide();
  const bool written = WriteFreshCard(formatKind_);
  SetProgressRange(0, 0);
  if (!written) return;
  std::string error;
  volume_ = OpenCardVolume(formatKind_, session_.Port(), *this, &error);
  if (volume_ && !volume_->Load()) {
    error = volume_->Error();
    volume_.reset();
  }
  if (!volume_) {
    Warn(Q(WindowTextFor(language_, WindowText::FormattedUnreadable)).arg(Q(error)));
    return;
  }
  ListCard();
  cardOpened_ = true;
  psToPc_->show();
  pcToPs_->setVisible(listView_->count() > 0);
  EnableSaveButtons(true);
  ShowCompletion(Q(WindowTextFor(language_, WindowText::FormatFinished)));
}

void MainWindow::ShowPs1Icon(int row) {
  if (row < 0 || row >= static_cast<int>(cardSaves_.size())) return;
  const CardSave& save = cardSaves_[static_cast<std::size_t>(row)];
  std::vector<QImage> frames = Ps1IconFrames(save.ps1IconData, save.ps1IconFlag);
  if (frames.empty()) return;
  const QString title = save.titleOneLine.empty() ? DecodeCardText(save.name) : QString::fromStdString(save.titleOneLine);
  Ps1IconDialog view(title, std::move(frames), this);
  RunPs1IconView(view);
}

void MainWindow::RunPs1IconView(QDialog& view) { view.exec(); }

namespace {

struct Ps2Probe {
  int sizeClass = 0;  // 1..5 (8 to 128 MB); 0 when no size fits
  std::optional<Ps2Superblock> superblock;  // what survived of the old file system
};

// The card's size before a format: the one its surviving superblock names when the card holds
// that many pages, else the largest whose last page reads. Pages past the adapter's reach are
// never read: a 16-bit adapter would wrap them onto the card's lower half.
Ps2Probe ProbePs2Card(CardPort& port) {
  const uint32_t reach = port.Ps2PageReach();
  std::array<uint8_t, kPs2PageSize> page{};
  auto readable = [&](uint32_t at) {
    return at < reach &&
           port.Ps2Read(static_cast<int32_t>(at), page.data(), kPs2PageSize) == static_cast<int32_t>(kPs2PageSize);
  };
  auto lastPage = [](int cls) { return (16384u << (cls - 1)) - 1; };
  Ps2Probe probe;
  if (readable(0)) probe.superblock = Ps2Superblock::Parse(page);
  if (probe.superblock) {
    for (int cls = 1; cls <= 5; ++cls) {
      if (probe.superblock->clustersPerCard != (8192u << (cls - 1))) continue;
      // A size past the reach is kept as named, for the caller to refuse.
      if (lastPage(cls) >= reach || readable(lastPage(cls))) {
        probe.sizeClass = cls;
        return probe;
      }
    }
  }
  for (int cls = 1; cls <= 5 && readable(lastPage(cls)); ++cls) probe.sizeClass = cls;
  return probe;
}

}  // namespace

bool MainWindow::WriteFreshCard(memdeck::CardKind kind) {
  CardPort& port = session_.Port();
  if (kind == memdeck::CardKind::Ps1) {
    // A fresh directory: the header, fifteen free entries, the broken-frame list and the
    // write-test frame; the blocks it marks free need no writing.
    std::vector<uint8_t> image = FormatPs1CardImage();
    constexpr int kFrames = 64;
    SetProgressRange(0, kFrames);
    for (int frame = 0; frame < kFrames; ++frame) {
      if (port.Ps1Write(frame, image.data() + static_cast<std::size_t>(frame) * 128, 128) != 128) {
        Warn(Q(WindowTextFor(language_, WindowText::FrameNotWritten)).arg(frame));
        return false;
      }
      StepProgress();
      if (frame % 8 == 0) ProcessEvents();
    }
    return true;
  }
  const Ps2Probe probe = ProbePs2Card(port);
  const int cls = probe.sizeClass;
  const uint32_t reach = port.Ps2PageReach();
  if (cls == 0) {
    Warn(Q(WindowTextFor(language_, WindowText::SizeUnknown)));
    return false;
  }
  if (cls > 4) {
    Warn(Q(WindowTextFor(language_, WindowText::TooLargeToFormat)));
    return false;
  }
  const uint32_t pages = 16384u << (cls - 1);
  if (pages > reach) {
    Warn(Q(WindowTextFor(language_, WindowText::BeyondReach))
             .arg(reach / 2048)
             .arg(pages / 2048));
    return false;
  }
  // A 64 MB card names its flash in its superblock (the card library changes only the kind
  // that erases 16 pages to 0xFF); a blank one is taken to be that kind, as the virtual card is.
  if (cls == 4 && probe.superblock &&
      (probe.superblock->pagesPerBlock != kPs2PagesPerBlock || (probe.superblock->cardFlags & kPs2CardEraseZeroes) != 0)) {
    Warn(Q(WindowTextFor(language_, WindowText::FlashUnknown)));
    return false;
  }
  // The pages a fresh file system writes (the rest stay erased).
  const std::array<uint8_t, 8> stamp = Ps2TimeNow();
  std::vector<std::pair<uint32_t, std::array<uint8_t, kPs2PageSize>>> written;
  std::array<uint8_t, kPs2PageSize> page{};
  for (uint32_t p = 0; p < pages; ++p) {
    FormattedPs2Page(cls, p, stamp, page);
    if (!std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0xFF; })) written.emplace_back(p, page);
  }
  // The whole card is erased before anything is written, so an erase unit larger than the
  // one assumed here (32 pages on 16 and 32 MB cards, else 16) never clears a written page.
  const uint32_t unit = cls == 2 || cls == 3 ? 2 * kPs2PagesPerBlock : kPs2PagesPerBlock;
  const uint32_t erases = pages / unit;
  // A few hundred steps of the bar: a repaint per erase costs more than the erase on an image.
  const uint32_t work = erases + static_cast<uint32_t>(written.size());
  const uint32_t chunk = std::max<uint32_t>(1, work / 256);
  SetProgressRange(0, static_cast<int>(work / chunk));
  uint32_t done = 0;
  auto advance = [&] {
    if (++done % chunk != 0) return;
    SetProgressPosition(static_cast<int>(done / chunk));
    ProcessEvents();
  };
  for (uint32_t first = 0; first < pages; first += unit) {
    if (port.Ps2Erase(static_cast<int32_t>(first)) <= 0) {
      Warn(Q(WindowTextFor(language_, WindowText::EraseFailed)).arg(first));
      return false;
    }
    advance();
  }
  for (auto& [p, content] : written) {
    if (port.Ps2Write(static_cast<int32_t>(p), content.data(), kPs2PageSize) != static_cast<int32_t>(kPs2PageSize)) {
      Warn(Q(WindowTextFor(language_, WindowText::PageNotWritten)).arg(p));
      return false;
    }
    advance();
  }
  return true;
}

}  // namespace memdeck::ui
