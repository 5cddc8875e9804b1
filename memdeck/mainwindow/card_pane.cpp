#include "memdeck/mainwindow/save_list_parts.h"
#include "memdeck/mainwindow/card_pane.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>
#include <QShortcut>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <filesystem>
#include <cstdlib>

#include "cardlink/src/image_codec.h"

#include "memdeck/card/adapter_turns.h"
#include "memdeck/card/device_names.h"
#include "memdeck/core/safe_name.h"
#include "memdeck/mainwindow/artwork.h"
#include "memdeck/mainwindow/pane_texts.h"
#include "memdeck/mainwindow/pc_library.h"
#include "memdeck/mainwindow/window_texts.h"

namespace memdeck::ui {
namespace {

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The right card's list looks and behaves as the PC list it stands in for.
void CopyListLook(const QListWidget& from, QListWidget& to) {
  to.setGeometry(from.geometry());
  to.setViewMode(from.viewMode());
  to.setIconSize(from.iconSize());
  to.setGridSize(from.gridSize());
  to.setUniformItemSizes(from.uniformItemSizes());
  to.setFont(from.font());
  to.setTextElideMode(from.textElideMode());
  to.setMovement(from.movement());
  to.setResizeMode(from.resizeMode());
  to.setWordWrap(from.wordWrap());
  to.setFrameShape(from.frameShape());
  to.setSelectionMode(from.selectionMode());
  to.setEditTriggers(from.editTriggers());
  to.setStyleSheet(from.styleSheet());
  to.setDragEnabled(true);
  to.setAcceptDrops(true);
  to.viewport()->setAcceptDrops(true);
  to.setDragDropMode(QAbstractItemView::DragDrop);
  to.setDefaultDropAction(Qt::CopyAction);
}

bool ShiftHeld() { return QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier); }

}  // namespace

CardPane::CardPane(MainWindow& window) : QObject(&window), window_(window) {
  list_ = new SaveList(&window_);
  list_->setObjectName(QStringLiteral("SecondCardList"));
  CopyListLook(*window_.listView_, *list_);
  list_->hide();
  list_->SetPartner(window_.savertableview_);
  header_ = new QLabel(&window_);
  header_->setObjectName(QStringLiteral("SecondCardHeader"));
  header_->setGeometry(300, 53, 176, 18);
  header_->setStyleSheet(QStringLiteral("color: #E8ECF4; background: transparent;"));
  header_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  header_->hide();
  for (QLabel* label : window_.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    if (label->text() == QLatin1String("PC")) pcLabel_ = label;
  }
  connect(list_, &SaveList::DroppedFromPartner, this, [this] { Transfer(true, ShiftHeld()); });
  connect(list_, &SaveList::FilesDropped, this, &CardPane::UploadFiles);
  // The pane's own menu beside the File menu, built each time it is shown.
  menuButton_ = new QToolButton(&window_);
  menuButton_->setObjectName(QStringLiteral("PaneMenu"));
  menuButton_->setGeometry(212, 16, 100, 20);
  menuButton_->setPopupMode(QToolButton::InstantPopup);
  if (window_.fileMenu_ != nullptr) menuButton_->setStyleSheet(window_.fileMenu_->styleSheet());
  menuButton_->setText(T(int(PaneText::PaneMenu)));
  auto* menu = new QMenu(menuButton_);
  menuButton_->setMenu(menu);
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    menu->clear();
    AddMenuEntries(menu);
  });
  // Ctrl+arrow copies the selection the arrow's way; with Shift it moves it.
  const struct {
    QKeySequence keys;
    bool fromLeft;
    bool move;
  } keys[] = {{QKeySequence(Qt::CTRL | Qt::Key_Right), true, false},
              {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right), true, true},
              {QKeySequence(Qt::CTRL | Qt::Key_Left), false, false},
              {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left), false, true}};
  for (const auto& k : keys) {
    auto* shortcut = new QShortcut(k.keys, &window_);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setEnabled(false);  // the lists keep their own Ctrl+arrow while the library is shown
    shortcuts_.push_back(shortcut);
    connect(shortcut, &QShortcut::activated, this, [this, fromLeft = k.fromLeft, move = k.move] {
      if (shown_) Transfer(fromLeft, move);
    });
  }
}

CardPane::~CardPane() {
  volume_.reset();
  if (session_) session_->Close();
}

QString CardPane::T(int text) const { return Q(PaneTextFor(window_.language_, static_cast<PaneText>(text))); }

void CardPane::AddMenuEntries(QMenu* menu) {
  menuButton_->setText(T(int(PaneText::PaneMenu)));
  menu->addAction(T(int(PaneText::ImageOnRight)), this, [this] {
    const QString path = window_.ChooseCardImage();
    if (!path.isEmpty()) OpenImage(path);
  });
  QMenu* adapters = menu->addMenu(T(int(PaneText::AdapterOnRight)));
  const struct {
    PaneText text;
    const char* device;
  } named[] = {{PaneText::UsbAdapter, "usb"}, {PaneText::ParallelAdapter, "parport"}, {PaneText::Ps3Adaptor, "ps3mca"}};
  for (const auto& n : named) {
    const QString shown = T(int(n.text));
    adapters->addAction(shown, this, [this, device = std::string(n.device), shown] { OpenDevice(device, shown); });
  }
  adapters->addAction(T(int(PaneText::OtherDevice)), this, &CardPane::AskOtherDevice);
  QAction* library = menu->addAction(T(int(PaneText::LibraryOnRight)), this, &CardPane::ShowLibrary);
  library->setEnabled(shown_);
  QAction* compare = menu->addAction(T(int(PaneText::CompareCards)), this, &CardPane::Compare);
  compare->setEnabled(BothListed());
}

void CardPane::AskOtherDevice() {
  bool ok = false;
  const QString device = QInputDialog::getText(&window_, window_.windowTitle(), T(int(PaneText::OtherDevicePrompt)),
                                               QLineEdit::Normal, {}, &ok)
                             .trimmed();
  // The text goes to the adapter library as one device setting; nothing runs it.
  if (ok && !device.isEmpty()) OpenDevice(device.toStdString(), device);
}

bool CardPane::OpenImage(const QString& path) {
  const QFileInfo info(path);
  return OpenDevice("image:" + QFile::encodeName(info.absoluteFilePath()).toStdString(), info.fileName());
}

bool CardPane::RefusedAsLeftCard(const std::string& device, const QString& shownName) {
  const char* left = std::getenv(kDeviceVariable);
  bool same = false;
  if (left != nullptr && *left != '\0') {
    same = SameCardDevice(left, device);
  } else {
    // The left card came from discovery: any adapter discovery could have found.
    for (const char* found : {"usb", "parport", "ps3mca"}) same = same || SameCardDevice(found, device);
  }
  if (same) window_.Warn(T(int(PaneText::SameCard)).arg(shownName));
  return same;
}

bool CardPane::OpenDevice(const std::string& device, const QString& shownName) {
  if (window_.busy_ || RefusedAsLeftCard(device, shownName)) return false;
  MainWindow::Operation op(window_);
  if (!op.Started()) return false;
  volume_.reset();
  if (session_) session_->Close();
  session_.reset();
  adapter_ = TakeTurns(CardlinkAdapter(), device);
  session_ = std::make_unique<AdapterSession>(*adapter_);
  device_ = device;
  shownName_ = shownName;
  cardType_ = 1;
  ShowPane(true);
  if (ListRight(true)) return true;
  ShowPane(false);
  return false;
}

void CardPane::ShowLibrary() {
  if (window_.busy_) return;
  volume_.reset();
  if (session_) session_->Close();
  saves_.clear();
  list_->clear();
  ShowPane(false);
}

void CardPane::ShowPane(bool on) {
  shown_ = on;
  list_->setVisible(on);
  header_->setVisible(on);
  window_.listView_->setVisible(!on);
  if (pcLabel_) pcLabel_->setVisible(!on);
  window_.cardName2_->setVisible(!on);
  for (QShortcut* shortcut : shortcuts_) shortcut->setEnabled(on);
  window_.savertableview_->SetPartner(on ? static_cast<QListWidget*>(list_) : window_.listView_);
  const QString tip = on ? T(int(PaneText::ArrowTip)) : QString();
  window_.psToPc_->setToolTip(tip);
  window_.pcToPs_->setToolTip(tip);
  if (on) {
    SyncArrows();
  } else {
    window_.psToPc_->setVisible(window_.cardOpened_);
    window_.pcToPs_->setVisible(window_.cardOpened_ && window_.listView_->count() > 0);
  }
}

bool CardPane::BothListed() const { return shown_ && volume_ && window_.cardOpened_ && window_.volume_; }

void CardPane::SyncArrows() {
  if (!shown_) return;
  window_.psToPc_->setVisible(BothListed());
  window_.pcToPs_->setVisible(BothListed());
  list_->setDragEnabled(!window_.busy_);
}

void CardPane::AfterAction() {
  // No action leaves the second card open (an image stays locked while it is open).
  if (session_ && session_->IsOpen()) {
    End right = RightEnd();
    CloseEnd(right);
  }
  SyncArrows();
  if (!keepMarks_) ClearMarks();
  keepMarks_ = false;
}

std::vector<int> CardPane::SelectedRows() const {
  std::vector<int> rows;
  for (QListWidgetItem* item : list_->selectedItems()) {
    const int row = list_->row(item);
    if (row >= 0 && row < static_cast<int>(saves_.size())) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// ---- the right card ------------------------------------------------------------------------

bool CardPane::ListRight(bool opening) {
  list_->clear();
  saves_.clear();
  header_->clear();
  auto unreadable = [&](const QString& why) {
    volume_.reset();
    if (session_) session_->Close();
    window_.Warn(T(int(PaneText::RightUnreadable)).arg(why));
    return false;
  };
  if (!session_) return false;
  if (!session_->Open()) {
    // An image is explained by the image codec: missing, empty, not a card image, locked. One
    // that shows no problem now was let go by the program holding it since: open it again.
    std::string why;
    const bool image = device_.rfind("image:", 0) == 0;
    if (image) why = cardlink::DescribeImageOpenProblem(device_.substr(6));
    if (!(image && why.empty() && session_->Open())) return unreadable(Q(why.empty() ? session_->Error() : why));
  }
  std::optional<memdeck::CardKind> kind = session_->Identify();
  if (!kind) return unreadable(Q(session_->Error()));
  if (*kind == memdeck::CardKind::Ps2 && !session_->IsUsb()) {
    // A parallel adapter answers for either command set; the user chooses once per card.
    Adapter& device = session_->Device();
    if (opening) {
      device.SetCardType(2);
      if (device.GetCard() == 2) {
        const int choice = window_.AskCardKind();
        if (choice == 1 || choice == 2) cardType_ = choice;
      }
    }
    device.SetCardType(cardType_);
  }
  std::string error;
  const int before = window_.reports_;
  volume_ = OpenCardVolume(*kind, session_->Port(), window_, &error);
  if (!volume_) return unreadable(Q(error));
  if (!volume_->Load()) return unreadable(Q(volume_->Error()));
  // The checks Open makes on the left card: a PS1 card a console never formatted, a PS2 card
  // (or image) shorter than its file system says.
  if (volume_->Kind() == memdeck::CardKind::Ps1) {
    std::array<uint8_t, 128> frame0{};
    if (session_->Port().Ps1Read(0, frame0.data(), 128) == 128 && (frame0[0] != 'M' || frame0[1] != 'C')) {
      return unreadable(Q(WindowTextFor(window_.language_, WindowText::ReasonNotFormatted)));
    }
  } else if (const std::optional<int> sizeClass = volume_->SizeClass(); sizeClass && *sizeClass >= 1 && *sizeClass <= 5) {
    const int32_t last = static_cast<int32_t>((16384u << (*sizeClass - 1)) - 1);
    std::array<uint8_t, 512> page{};
    if (session_->Port().Ps2Read(last, page.data(), 512) != 512) {
      return unreadable(Q(WindowTextFor(window_.language_, WindowText::ReasonShortCard)).arg(last));
    }
  }
  auto listed = volume_->List();
  if (!listed) {
    if (window_.reports_ != before) {
      volume_.reset();
      session_->Close();
      return false;
    }
    return unreadable(Q(volume_->Error()));
  }
  const bool ps1 = volume_->Kind() == memdeck::CardKind::Ps1;
  const std::optional<CardSaveIcons> pcIcons = ps1 ? std::nullopt : std::make_optional<CardSaveIcons>(window_.SaversPath(), window_.iconCache_.get());
  for (const VolumeSave& one : *listed) {
    CardSave save;
    save.name = one.name;
    save.titleRaw = one.titleRaw;
    save.titleOneLine = QString::fromStdString(one.titleOneLine).trimmed().toStdString();
    save.kilobytes = one.kilobytes;
    save.icon = ps1 ? Ps1IconImage(one.ps1IconData.data(), one.ps1IconData.size()) : pcIcons->For(one.name);
    save.ps1IconData = one.ps1IconData;
    auto* item = new QListWidgetItem(list_);
    QString title = QString::fromStdString(one.titleTwoLines.empty() ? one.titleOneLine : one.titleTwoLines).trimmed();
    if (ps1) title = title.simplified();
    item->setText(BreakToWidth(DecodeCardText(save.name), *list_) +
                  (title.isEmpty() ? QString() : QStringLiteral("\n") + title) + QStringLiteral("\n%1KB").arg(save.kilobytes));
    item->setToolTip(QString::fromStdString(save.titleOneLine));
    if (!save.icon.isNull()) item->setIcon(QIcon(QPixmap::fromImage(save.icon)));
    saves_.push_back(std::move(save));
  }
  const QString kindName = Q(UiTextFor(window_.language_, ps1 ? UiText::Ps1CardName : UiText::Ps2CardName));
  // The header has a fixed place on the skin: a smaller type first, then the name shortened.
  const QString free = QStringLiteral("  %1KB").arg(volume_->FreeKBytes());
  QFont font = header_->font();
  QString text = kindName + ' ' + shownName_ + free;
  for (int pixels = 13; pixels >= 9; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetrics(font).horizontalAdvance(text) <= header_->width()) break;
  }
  const QFontMetrics metrics(font);
  if (metrics.horizontalAdvance(text) > header_->width()) {
    const int room = header_->width() - metrics.horizontalAdvance(kindName + ' ' + free);
    text = kindName + ' ' + metrics.elidedText(shownName_, Qt::ElideMiddle, std::max(room, 0)) + free;
  }
  header_->setFont(font);
  header_->setText(text);
  header_->setToolTip(QString::fromStdString(device_));
  End right = RightEnd();
  CloseEnd(right);
  return true;
}

// ---- copies between the cards ----------------------------------------------------------------

CardPane::End CardPane::LeftEnd() { return End{window_.session_, window_.volume_, true}; }
CardPane::End CardPane::RightEnd() { return End{*session_, volume_, false}; }

bool CardPane::ReadAgain(End& end) {
  if (!end.volume) return false;
  if (!end.session.Open()) {
    window_.Warn(end.left ? Q(WindowTextFor(window_.language_, WindowText::NoAdapter))
                          : T(int(PaneText::RightUnreadable)).arg(Q(end.session.Error())));
    return false;
  }
  // A card that cannot be used is closed at once: an image stays locked while it is open.
  auto fail = [&] {
    CloseEnd(end);
    return false;
  };
  if (!end.session.IsUsb()) end.session.Device().SetCardType(end.left ? window_.cardType_ : cardType_);
  const memdeck::CardKind kind = end.volume->Kind();
  const auto now = end.session.Identify();
  if (!now || *now != kind) {
    window_.Warn(T(int(end.left ? PaneText::LeftCardChanged : PaneText::RightCardChanged)));
    return fail();
  }
  // A fresh volume detects the size class and reads the allocation table or directory.
  const int before = window_.reports_;
  auto fresh = OpenCardVolume(kind, end.session.Port(), window_);
  if (!fresh) return fail();
  if (!fresh->Load()) {
    if (window_.reports_ == before && !fresh->Error().empty()) window_.ShowError(fresh->Error());
    return fail();
  }
  end.volume = std::move(fresh);
  return true;
}

bool CardPane::CloseEnd(End& end) {
  if (end.session.Close()) return true;
  // The device stays open with the card's changes; the next close tries again.
  window_.Warn(Q(WindowTextFor(window_.language_, WindowText::AdapterNotClosed)));
  return false;
}

void CardPane::Explain(End& end, int reportsBefore) {
  if (window_.reports_ == reportsBefore && end.volume && !end.volume->Error().empty()) {
    window_.ShowError(end.volume->Error());
  }
}

void CardPane::Transfer(bool fromLeft, bool move) {
  // The left card may have been changed to this very card since it was shown here.
  if (!BothListed() || RefusedAsLeftCard(device_, shownName_)) return;
  MainWindow::Operation op(window_);
  if (!op.Started()) return;
  End left = LeftEnd();
  End right = RightEnd();
  End& src = fromLeft ? left : right;
  End& dst = fromLeft ? right : left;
  std::vector<std::string> names;
  if (fromLeft) {
    for (const int row : window_.SelectedCardRows()) names.push_back(window_.cardSaves_[static_cast<std::size_t>(row)].name);
  } else {
    for (const int row : SelectedRows()) names.push_back(saves_[static_cast<std::size_t>(row)].name);
  }
  if (names.empty()) return;
  const memdeck::CardKind from = src.volume->Kind();
  const memdeck::CardKind to = dst.volume->Kind();
  if (from != to) {
    window_.Warn(T(int(PaneText::KindMismatch)).arg(QLatin1String(CardKindName(from)), QLatin1String(CardKindName(to))));
    return;
  }
  const int count = static_cast<int>(names.size());
  // One bar for the batch: every save passes each step (read, write, read back, delete).
  window_.BeginBatch(count * (move ? 4 : 3));
  auto stepDone = [&](int steps) {
    window_.batchDone_ = steps * count;
    window_.partMin_ = window_.partMax_ = window_.partPos_ = 0;
    window_.ShowBatchProgress();
  };

  // The saves as the source card holds them, in memory.
  std::vector<Save> read;
  if (ReadAgain(src)) {
    for (const std::string& name : names) {
      const int before = window_.reports_;
      auto save = src.volume->Export(name);
      if (save) {
        read.push_back(std::move(save.value()));
      } else {
        Explain(src, before);
      }
      window_.NextInBatch();
    }
    // A source that cannot be closed is in doubt: nothing is copied from it.
    if (!CloseEnd(src)) read.clear();
  }
  stepDone(1);

  // Each written with the upload's questions (overwrite) and reports (no space).
  std::vector<const Save*> written;
  if (!read.empty() && ReadAgain(dst)) {
    for (const Save& save : read) {
      const int before = window_.reports_;
      // The tables are read again for every save, so each import starts from the card as it is.
      if (!dst.volume->Load()) {
        Explain(dst, before);
        break;
      }
      const SaveImport result = dst.volume->Import(save, true, false);
      if (result == SaveImport::Written) written.push_back(&save);
      if (result == SaveImport::Failed) Explain(dst, before);
      window_.NextInBatch();
    }
    // Changes not known to be in the card (or its file) do not count as copied.
    if (!CloseEnd(dst)) written.clear();
  }
  stepDone(2);

  // Read back from the card opened again: only a copy equal to what was read counts.
  std::vector<const Save*> copied;
  if (!written.empty() && ReadAgain(dst)) {
    for (const Save* save : written) {
      const std::string name(TrimCardText(SaveName(*save)));
      auto copy = dst.volume->Export(name);
      if (copy && SameSave(*save, copy.value())) {
        copied.push_back(save);
      } else {
        window_.Warn(T(int(PaneText::CopyDiffers)).arg(DecodeCardText(name)));
      }
      window_.NextInBatch();
    }
    CloseEnd(dst);
  }
  stepDone(3);

  // A move deletes a save from its card only while it is still the save that was copied.
  int moved = 0;
  if (move && !copied.empty() && ReadAgain(src)) {
    for (const Save* save : copied) {
      const std::string name(TrimCardText(SaveName(*save)));
      auto now = src.volume->Export(name);
      if (!now || !SameSave(*save, now.value())) {
        window_.Warn(T(int(PaneText::SourceChanged)).arg(DecodeCardText(name)));
      } else if (src.volume->Delete(name)) {
        ++moved;
      } else {
        const std::string why = src.volume->Error().empty() ? "?" : src.volume->Error();
        window_.Warn(T(int(PaneText::NotDeleted)).arg(DecodeCardText(name), Q(why)));
      }
      window_.NextInBatch();
    }
    CloseEnd(src);
  }
  window_.EndBatch();
  window_.CloseNotices();

  window_.EnableSaveButtons(false);
  window_.ListCard();
  window_.EnableSaveButtons(window_.cardOpened_ && window_.volume_ != nullptr);
  if (!ListRight(false)) {
    saves_.clear();
    list_->clear();
  }
  const int done = move ? moved : static_cast<int>(copied.size());
  if (done == count) {
    window_.ShowCompletion(T(int(move ? PaneText::MoveComplete : PaneText::CopyComplete)).arg(count));
  } else if (count > 1) {
    window_.Warn(Q(WindowTextFor(window_.language_, WindowText::BatchFailed)).arg(count - done).arg(count));
  }
}

void CardPane::UploadFiles(const QStringList& paths) {
  if (!shown_ || !volume_ || paths.isEmpty()) return;
  MainWindow::Operation op(window_);
  if (!op.Started()) return;
  End right = RightEnd();
  int written = 0;
  window_.BeginBatch(static_cast<int>(paths.size()));
  if (ReadAgain(right)) {
    for (const QString& path : paths) {
      // The content decides the format; the file is read in memory, never changed.
      const auto read = ReadSaveFile(std::filesystem::path(QFile::encodeName(path).toStdString()));
      const int before = window_.reports_;
      if (!read) {
        window_.ShowError(read.error());
      } else if (KindOf(read->save) != volume_->Kind()) {
        window_.Warn(T(int(PaneText::KindMismatch))
                         .arg(QLatin1String(CardKindName(KindOf(read->save))), QLatin1String(CardKindName(volume_->Kind()))));
      } else if (!volume_->Load()) {
        Explain(right, before);
      } else {
        const SaveImport result = volume_->Import(read->save, true, false);
        if (result == SaveImport::Written) ++written;
        if (result == SaveImport::Failed) Explain(right, before);
      }
      window_.NextInBatch();
    }
    CloseEnd(right);
  }
  window_.EndBatch();
  window_.CloseNotices();
  ListRight(false);
  if (written == paths.size()) {
    window_.ShowCompletion(Q(UiTextFor(window_.language_, UiText::UploadComplete)));
  } else if (paths.size() > 1) {
    window_.Warn(Q(WindowTextFor(window_.language_, WindowText::BatchFailed)).arg(paths.size() - written).arg(paths.size()));
  }
}

// ---- comparison ------------------------------------------------------------------------------

void CardPane::ClearMarks() {
  for (QListWidget* list : {static_cast<QListWidget*>(window_.savertableview_), static_cast<QListWidget*>(list_)}) {
    for (int i = 0; i < list->count(); ++i) {
      QListWidgetItem* item = list->item(i);
      if (!item->data(kMarkRole).isValid()) continue;
      item->setData(kMarkRole, QVariant());
      item->setBackground(QBrush());
      item->setToolTip(item->data(kMarkRole + 1).toString());
    }
  }
}

void CardPane::Mark(QListWidget* list, const std::vector<CompareMark>& marks) {
  for (int i = 0; i < list->count() && i < static_cast<int>(marks.size()); ++i) {
    QListWidgetItem* item = list->item(i);
    const CompareMark mark = marks[static_cast<std::size_t>(i)];
    item->setData(kMarkRole + 1, item->toolTip());  // the tip to give back when the mark goes
    item->setData(kMarkRole, static_cast<int>(mark));
    if (mark == CompareMark::Same) continue;
    const bool differs = mark == CompareMark::Differs;
    item->setBackground(differs ? QColor(0xE0, 0x90, 0x30, 0x90) : QColor(0x40, 0x90, 0xE0, 0x90));
    const QString tip = T(int(differs ? PaneText::MarkDiffers : PaneText::MarkOnlyHere));
    item->setToolTip(item->toolTip().isEmpty() ? tip : tip + QStringLiteral("\n") + item->toolTip());
  }
}

void CardPane::Compare() {
  if (!BothListed() || RefusedAsLeftCard(device_, shownName_)) return;
  MainWindow::Operation op(window_);
  if (!op.Started()) return;
  // Both lists afresh, so the marks belong to the cards as they are now.
  window_.ListCard();
  window_.EnableSaveButtons(window_.cardOpened_ && window_.volume_ != nullptr);
  if (!window_.volume_ || !ListRight(false)) return;
  const memdeck::CardKind leftKind = window_.volume_->Kind();
  const memdeck::CardKind rightKind = volume_->Kind();
  if (leftKind != rightKind) {
    window_.Warn(T(int(PaneText::KindsDiffer))
                     .arg(QLatin1String(CardKindName(leftKind)), QLatin1String(CardKindName(rightKind))));
    return;
  }
  std::vector<std::string> leftNames;
  std::vector<std::string> rightNames;
  for (const CardSave& s : window_.cardSaves_) leftNames.push_back(s.name);
  for (const CardSave& s : saves_) rightNames.push_back(s.name);
  const auto common = CommonNames(leftNames, rightNames);
  // The saves both cards hold, read from each card in its turn.
  std::vector<std::optional<Save>> leftSaves(common.size());
  std::vector<std::optional<Save>> rightSaves(common.size());
  window_.BeginBatch(static_cast<int>(common.size()) * 2);
  End left = LeftEnd();
  End right = RightEnd();
  for (int side = 0; side < 2; ++side) {
    End& end = side == 0 ? left : right;
    auto& into = side == 0 ? leftSaves : rightSaves;
    if (!common.empty() && !ReadAgain(end)) {
      window_.EndBatch();
      return;
    }
    for (std::size_t k = 0; k < common.size(); ++k) {
      const std::string& name = side == 0 ? leftNames[common[k].first] : rightNames[common[k].second];
      const int before = window_.reports_;
      auto save = end.volume->Export(name);
      if (save) {
        into[k] = std::move(save.value());
      } else {
        Explain(end, before);
      }
      window_.NextInBatch();
    }
    CloseEnd(end);
  }
  window_.EndBatch();
  std::vector<bool> differs(leftNames.size(), false);
  for (std::size_t k = 0; k < common.size(); ++k) {
    // A save that cannot be read on one card is not known to be the same.
    differs[common[k].first] = !leftSaves[k] || !rightSaves[k] || !SameSave(*leftSaves[k], *rightSaves[k]);
  }
  const CardComparison result =
      CompareListings(leftNames, rightNames, [&](std::size_t i, std::size_t) { return differs[i]; });
  Mark(window_.savertableview_, result.left);
  Mark(list_, result.right);
  keepMarks_ = true;
  const auto counted = [](const std::vector<CompareMark>& marks, CompareMark mark) {
    return static_cast<int>(std::count(marks.begin(), marks.end(), mark));
  };
  window_.ShowCompletion(T(int(PaneText::CompareDone))
                             .arg(counted(result.left, CompareMark::Differs))
                             .arg(counted(result.left, CompareMark::OnlyHere))
                             .arg(counted(result.right, CompareMark::OnlyHere)));
}

}  // namespace memdeck::ui
