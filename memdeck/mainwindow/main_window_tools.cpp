// The main window's details view, the card list's own PS2 icons, and the card tools of the
// File menu: dump and restore of the whole card, the check with its repair, and the overwrite
// of a save the card has no room for twice.
#include <QAction>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QShortcut>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "cardlink/src/image_codec.h"
#include "memdeck/card/card_image.h"
#include "memdeck/core/safe_name.h"
#include "memdeck/mainwindow/main_window.h"
#include "memdeck/mainwindow/save_details_view.h"
#include "memdeck/mainwindow/save_icon_cache.h"
#include "memdeck/mainwindow/window_texts.h"
#include "memdeck/ps2card/ps2_layout.h"

namespace memdeck::ui {
namespace {

// Settings key for the details-view switch; SetUpTools reads it with false as the default, and
// every SetDetailsView call writes it back.
const char* const kDetailsKey = "window/detailsView";

// Uses the view's explicit length, so the text needs no terminating NUL and may hold embedded
// NULs.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Joins the lines with newlines and no trailing one; an empty vector gives an empty string. It
// feeds the check's findings and the repair's lists into the message texts.
QString Lines(const std::vector<std::string>& lines) {
  QStringList out;
  for (const std::string& line : lines) out << QString::fromStdString(line);
  return out.join('\n');
}

// The local time as YYYYMMDD-HHMMSS, for the names of the files kept before a change.
QString TimeStamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")); }

// A card entry's time stamp (reserved, seconds, minutes, hours, day, month, year LE16) as the
// card holds it; invalid when it holds none.
QDateTime EntryTime(const std::array<uint8_t, 8>& t) {
  // The year is little-endian in bytes 6 and 7: t[6]=0x34 and t[7]=0x12 give 0x1234.
  const int year = t[6] | (t[7] << 8);
  // Byte 5 is the month and byte 4 the day; QDate is invalid when they are out of range, such as
  // month 0 or 13.
  const QDate date(year, t[5], t[4]);
  const QTime time(t[3], t[2], t[1]);
  // An all-zero stamp has year 0, so it gives an invalid QDateTime and the details view gets no
  // usable date.
  if (year == 0 || !date.isValid() || !time.isValid()) return {};
  return QDateTime(date, time);
}

// cardlink takes std::string paths, so the QString goes through the local file-name encoding
// rather than UTF-8.
std::string FileName(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The image file the device setting names; empty for a real adapter.
QString ImageOfDevice() {
  // qgetenv gives an empty array when the variable is unset, so no prefix matches and the result
  // is empty.
  const QByteArray device = qgetenv("CARDLINK_DEVICE");
  // Prefixes are tried in this order, and the first one that matches with text after it decides
  // the file.
  for (const char* prefix : {"image:", "image-parallel:", "sim-ps3mca:", "sim-memcarduino:", "sim-dexdrive:"}) {
    // A value that is only the prefix, such as "image:", names no file and falls through to the
    // next prefix.
    if (device.startsWith(prefix) && device.size() > qsizetype(std::strlen(prefix))) {
      return QFile::decodeName(device.mid(qsizetype(std::strlen(prefix))));
    }
  }
  return {};
}

}  // namespace

// ---- details view ----------------------------------------------------------------------

void MainWindow::SetUpTools() {
  // Order matters: the two views wrap the existing list widgets and must exist before the
  // connects, shortcuts, headers and saved state below use them.
  iconCache_ = std::make_unique<SaveIconCache>(IconCacheDir(exeDir_));
  cardDetails_ = new SaveDetailsView(savertableview_, this);
  cardDetails_->setObjectName(QStringLiteral("CardDetails"));
  pcDetails_ = new SaveDetailsView(listView_, this);
  pcDetails_->setObjectName(QStringLiteral("PcDetails"));
  // The views are made partners both ways, so a drag from either one is recognised by the other as
  // coming from its partner.
  cardDetails_->SetPartner(pcDetails_);
  pcDetails_->SetPartner(cardDetails_);
  // The same actions as the icon lists' drops.
  connect(cardDetails_, &SaveDetailsView::DroppedFromPartner, this, &MainWindow::DropOnCardList);
  connect(pcDetails_, &SaveDetailsView::DroppedFromPartner, this, &MainWindow::DropOnPcList);
  connect(cardDetails_, &SaveDetailsView::FilesDropped, this, &MainWindow::FilesDroppedOnCardList);
  connect(pcDetails_, &SaveDetailsView::FilesDropped, this, &MainWindow::FilesDroppedOnPcList);
  InstallDetailsShortcuts();
  ApplyToolLanguage();
  // Restored last, once both views exist, because SetDetailsView shows and hides them; it also
  // writes the value straight back to the settings.
  SetDetailsView(QSettings().value(QLatin1String(kDetailsKey), false).toBool());
}

void MainWindow::InstallDetailsShortcuts() {
  // Each shortcut is a child of cardDetails_ with WidgetWithChildrenShortcut context, so it fires
  // only while the focus is inside the card details view.
  auto add = [this](const QKeySequence& keys, auto action) {
    auto* shortcut = new QShortcut(keys, cardDetails_);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, action);
  };
  // Delete checks the Delete button's enabled state first, so the key can do nothing the button
  // could not.
  add(QKeySequence(Qt::Key_Delete), [this] {
    if (deleteSaver_->isEnabled()) DeleteSaverClick();
  });
  // Both Return and the keypad's Enter start a backup, again only when the Backup button is
  // enabled.
  for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
    add(QKeySequence(key), [this] {
      if (backupSaver_->isEnabled()) BackupSaverClick();
    });
  }
}

// Exactly one pair is visible: the icon lists or the details views. Each call also persists the
// choice.
void MainWindow::SetDetailsView(bool on) {
  detailsOn_ = on;
  savertableview_->setVisible(!on);
  listView_->setVisible(!on);
  cardDetails_->setVisible(on);
  pcDetails_->setVisible(on);
  QSettings().setValue(QLatin1String(kDetailsKey), on);
}

void MainWindow::ApplyToolLanguage() {
  // Guards calls made before SetUpTools has built the views; both views get the same header list
  // in the current language.
  if (cardDetails_ == nullptr) return;
  const QStringList headers{Q(ToolTextFor(language_, ToolText::ColumnName)), Q(ToolTextFor(language_, ToolText::ColumnTitle)),
                            Q(ToolTextFor(language_, ToolText::ColumnSize)), Q(ToolTextFor(language_, ToolText::ColumnDate)),
                            Q(ToolTextFor(language_, ToolText::ColumnFormat))};
  cardDetails_->SetHeaders(headers);
  pcDetails_->SetHeaders(headers);
}

void MainWindow::AddToolActions(QMenu* menu) {
  menu->addSeparator();
  // The busy_ state is read once, when the menu is built, so an entry keeps the enabled state it
  // had when the menu opened.
  for (const auto& [text, action] : {std::pair{ToolText::DumpCard, &MainWindow::DumpCardClick},
                                     std::pair{ToolText::RestoreCard, &MainWindow::RestoreCardClick},
                                     std::pair{ToolText::CheckCard, &MainWindow::CheckCardClick}}) {
    menu->addAction(Q(ToolTextFor(language_, text)), this, action)->setEnabled(!busy_);
  }
  menu->addSeparator();
  // Toggling the checkable entry goes straight to SetDetailsView, so the switch is also saved for
  // the next start.
  QAction* details = menu->addAction(Q(ToolTextFor(language_, ToolText::DetailsView)));
  details->setCheckable(true);
  details->setChecked(detailsOn_);
  connect(details, &QAction::toggled, this, &MainWindow::SetDetailsView);
}

void MainWindow::RefreshCardDetails() {
  if (cardDetails_ == nullptr) return;
  // Without a volume, ps1 is false and the PS2 card name is shown. One format text serves every
  // row.
  const bool ps1 = volume_ && volume_->Kind() == memdeck::CardKind::Ps1;
  const QString format = Q(UiTextFor(language_, ps1 ? UiText::Ps1CardName : UiText::Ps2CardName));
  std::vector<SaveDetailsView::Row> rows;
  rows.reserve(cardSaves_.size());
  // One row per cardSaves_ entry in the same order, so a details row index equals the card list
  // row that RenderNextIcon passes to SetIcon.
  for (const CardSave& save : cardSaves_) {
    SaveDetailsView::Row row;
    row.icon = save.icon;
    row.name = DecodeCardText(save.name);
    row.title = QString::fromStdString(save.titleOneLine);
    row.kilobytes = save.kilobytes;
    row.date = EntryTime(save.modified);
    row.format = format;
    rows.push_back(std::move(row));
  }
  cardDetails_->SetRows(rows);
}

void MainWindow::RefreshPcDetails() {
  if (pcDetails_ == nullptr) return;
  std::vector<SaveDetailsView::Row> rows;
  rows.reserve(static_cast<std::size_t>(pcItems_.size()));
  for (const PcItem& pc : pcItems_) {
    SaveDetailsView::Row row;
    row.icon = pc.icon;
    row.name = pc.caption;
    row.title = pc.title;
    row.kilobytes = pc.kilobytes;
    // PC rows show the file's modification time from the file system, not a stamp stored inside
    // the save.
    row.date = QFileInfo(pc.path).lastModified();
    // A PC item with no recognised format gets an empty format column.
    row.format = pc.format != nullptr ? Q(pc.format->displayName) : QString();
    rows.push_back(std::move(row));
  }
  pcDetails_->SetRows(rows);
}

// ---- the card list's PS2 icons ---------------------------------------------------------

QString MainWindow::IconCacheFolder() const { return iconCache_->Folder(); }

// The cache has three answers for a key: no entry queues the save for drawing, a null image means
// it was found undrawable before, and any other image is applied now.
void MainWindow::UseCardIcons() {
  pendingIcons_.clear();
  if (!volume_ || volume_->Kind() != memdeck::CardKind::Ps2) return;
  for (std::size_t row = 0; row < cardSaves_.size(); ++row) {
    CardSave& save = cardSaves_[row];
    // Saves without an icon key are neither queued nor changed.
    if (save.iconKey.empty()) continue;
    const std::optional<QImage> known = iconCache_->ForKey(save.iconKey);
    if (!known) {
      pendingIcons_.emplace_back(save.name, save.iconKey);
      continue;
    }
    if (known->isNull()) continue;  // drawn before and found undrawable: the placeholder stays
    save.icon = *known;
    // The list may hold fewer items than cardSaves_, so a missing item is skipped rather than
    // used.
    if (QListWidgetItem* item = savertableview_->item(static_cast<int>(row))) item->setIcon(QIcon(QPixmap::fromImage(save.icon)));
  }
  // The list shows first; the icons it has not seen before are drawn afterwards.
  if (!pendingIcons_.empty()) ScheduleIcons(0);
}

// iconTickQueued_ keeps at most one timer pending; a second call before it fires does nothing,
// even with a different delay.
void MainWindow::ScheduleIcons(int delayMs) {
  if (iconTickQueued_) return;
  iconTickQueued_ = true;
  // The timer uses this as its context, so the lambda is not run once the window has been
  // destroyed.
  QTimer::singleShot(delayMs, this, [this] {
    iconTickQueued_ = false;
    if (pendingIcons_.empty()) return;
    // A card action holds the card: the icons wait for it.
    const bool drew = RenderNextIcon();
    // After a drawn icon the next one follows at once; when RenderNextIcon returns false the queue
    // waits 200 ms and tries again.
    if (!pendingIcons_.empty()) ScheduleIcons(drew ? 0 : 200);
  });
}

// Draws every queued icon in one go, stopping at the first false; true means the queue is empty.
bool MainWindow::RenderPendingIcons() {
  while (!pendingIcons_.empty()) {
    if (!RenderNextIcon()) return false;
  }
  return true;
}

// Returns false only when no Operation can start, and then the entry stays queued. Every other
// outcome returns true, and a missing volume, adapter or PS2 card clears the whole queue.
bool MainWindow::RenderNextIcon() {
  if (pendingIcons_.empty()) return true;
  if (!volume_ || volume_->Kind() != memdeck::CardKind::Ps2) {
    pendingIcons_.clear();
    return true;
  }
  Operation op(*this);
  if (!op.Started()) return false;
  // The pair is copied out before erase, so name and key stay valid after the front entry is
  // removed.
  const auto [name, key] = pendingIcons_.front();
  pendingIcons_.erase(pendingIcons_.begin());
  // When the adapter cannot be opened, every queued save keeps its placeholder until UseCardIcons
  // queues them again on the next listing.
  if (!OpenAdapter()) {
    pendingIcons_.clear();
    return true;
  }
  const auto now = session_.Identify();
  if (!now || *now != memdeck::CardKind::Ps2) {
    pendingIcons_.clear();
    return true;
  }
  // An icon is a nicety: what the card library says while reading one is not shown.
  collecting_ = true;
  // The tables are read again: the card may have been changed since it was listed.
  std::optional<VolumeIconFiles> files;
  // A table read that fails leaves files empty, which is handled by the check below.
  if (volume_->Load()) {
    if (auto read = volume_->ReadIconFiles(name)) files = std::move(read.value());
  }
  collecting_ = false;
  // Messages the card library produced during the read are dropped here, not shown.
  collected_.clear();
  // A save changed since the listing keeps its placeholder until the card is listed again.
  if (!files || files->iconKey != key) return true;
  // Only a non-null image drawn from the icon files is applied to the list.
  const QImage still = iconCache_->Store(key, files->iconSys, files->model);
  if (still.isNull()) return true;
  // Each row whose name and key both match is updated, in the icon list and in the details view.
  for (std::size_t row = 0; row < cardSaves_.size(); ++row) {
    CardSave& save = cardSaves_[row];
    if (save.name != name || save.iconKey != key) continue;
    save.icon = still;
    if (QListWidgetItem* item = savertableview_->item(static_cast<int>(row))) item->setIcon(QIcon(QPixmap::fromImage(still)));
    cardDetails_->SetIcon(static_cast<int>(row), still);
  }
  return true;
}

// ---- overwrite without room for both ---------------------------------------------------

bool MainWindow::ReplaceWithLibraryBackup(const Save& save) {
  // refuse warns with the save's shown name and the reason and yields false, so each failed step
  // ends in one return.
  const std::string name(TrimCardText(SaveName(save)));
  const QString shown = DecodeCardText(name);
  const memdeck::CardKind kind = volume_->Kind();
  auto refuse = [&](const QString& why) {
    Warn(Q(ToolTextFor(language_, ToolText::OldSaveNotBackedUp)).arg(shown, why));
    return false;
  };
  // SafeFileComponent gives nothing when the name cannot become one file name, and then nothing is
  // exported.
  const auto safe = SafeFileComponent(name);
  if (!safe) return refuse(Q(WindowTextFor(language_, WindowText::ReasonNameNotFileName)));
  // The tables are read again before the export, so the backup reflects the card as it is now.
  if (!volume_->Load()) return refuse(Q(volume_->Error()));
  const auto old = volume_->Export(name);
  if (!old) return refuse(Q(old.error()));
  const SaveFormat& format = DefaultFormat(kind);
  const auto bytes = WriteSaveBytes(old.value(), format);
  if (!bytes) return refuse(Q(bytes.error()));
  // A new file: one already in the library is never written over.
  const QString ext = QString::fromLatin1(format.extensions.front().data(), qsizetype(format.extensions.front().size()));
  const QString stem = QString::fromStdString(*safe) + QStringLiteral("-old-") + TimeStamp();
  QString path;
  QFile out;
  // Names are tried from stem to stem-99: NewOnly fails on an existing file and the loop moves on,
  // while any other open error refuses at once. Example: if stem.psu exists, stem-2.psu is tried.
  for (int n = 1; n < 100 && !out.isOpen(); ++n) {
    path = QDir(SaversPath()).filePath(stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + ext);
    out.setFileName(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) && QFileInfo::exists(path)) continue;
    if (!out.isOpen()) return refuse(out.errorString());
  }
  // All 99 names were taken.
  if (!out.isOpen()) return refuse(Q(WindowTextFor(language_, WindowText::ReasonNoFreeName)).arg(SaversPath()));
  const auto length = static_cast<qint64>(bytes->size());
  // Success needs every byte written and a successful flush.
  const bool written = out.write(reinterpret_cast<const char*>(bytes->data()), length) == length && out.flush();
  out.close();
  QFile back(path);
  // The file is read back and compared byte for byte; on any mismatch it is deleted, so no partial
  // backup stays in the library.
  const bool same = written && back.open(QIODevice::ReadOnly) &&
                    back.readAll() == QByteArray(reinterpret_cast<const char*>(bytes->data()), length);
  if (!same) {
    QFile::remove(path);
    return refuse(QStringLiteral("%1 does not read back as written").arg(path));
  }
  // Said before the card changes, so the user knows where the old save is whatever happens next.
  Inform(Q(ToolTextFor(language_, ToolText::OldSaveBackedUp)).arg(shown, path));
  // The PC list is refreshed so the new backup shows before the card changes.
  ListPcSaves();
  const int before = reports_;
  const SaveImport result = volume_->ReplaceOldFirst(save, old.value());
  if (result == SaveImport::Written) return true;
  // reports_ counts messages already shown; when ReplaceOldFirst reported its own failure the
  // counter moved and no second warning is given.
  if (reports_ == before) {
    Warn(Q(ToolTextFor(language_, ToolText::OldSaveKept)).arg(shown, Q(volume_->Error()), path));
  }
  return false;
}

// ---- dump and restore ------------------------------------------------------------------

namespace {

// PS2 and PS1 cards get their own image extensions, followed by an all-files filter.
QString ImageFilter(memdeck::CardKind kind, Language language) {
  return Q(WindowTextFor(language, WindowText::CardImageFiles)) +
         (kind == memdeck::CardKind::Ps2 ? QStringLiteral(" (*.ps2 *.bin)")
                                         : QStringLiteral(" (*.mcd *.mcr *.mc *.bin *.gme *.vgs *.mem)")) +
         QStringLiteral(";;* (*)");
}

}  // namespace

QString MainWindow::ChooseDumpFile(memdeck::CardKind kind) {
  // The suggested name is card-<time stamp> in the home folder, with .ps2 for a PS2 card and .mcd
  // otherwise.
  const QString name = QStringLiteral("card-") + TimeStamp() + (kind == memdeck::CardKind::Ps2 ? ".ps2" : ".mcd");
  return QFileDialog::getSaveFileName(this, windowTitle(), QDir::home().filePath(name), ImageFilter(kind, language_));
}

QString MainWindow::ChooseRestoreFile(memdeck::CardKind kind) {
  return QFileDialog::getOpenFileName(this, windowTitle(), QDir::homePath(), ImageFilter(kind, language_));
}

// Returns an empty string on success, otherwise the writer's reason.
QString MainWindow::WriteCardImage(memdeck::CardKind kind, const std::vector<uint8_t>& card, const QString& path,
                                   bool replace) {
  const std::string file = FileName(path);
  cardlink::ImageFormat format;
  uint32_t unitBytes = 0;
  if (kind == memdeck::CardKind::Ps2) {
    unitBytes = kPs2PageSize;
    // A .ps2 file carries the ECC of every page, as the emulators keep it; others are plain pages.
    const bool ecc = QFileInfo(path).suffix().compare(QLatin1String("ps2"), Qt::CaseInsensitive) == 0;
    // The page count is card.size() divided by the page size.
    format = cardlink::Ps2Format(static_cast<uint32_t>(card.size() / unitBytes), ecc);
  } else {
    unitBytes = cardlink::kPs1ImageFrameBytes;
    // The PS1 container follows the chosen path.
    format = cardlink::Ps1Format(cardlink::Ps1ContainerForPath(file));
  }
  std::string why;
  cardlink::ImageFileWriter writer;
  if (!writer.Begin(file, format, {}, replace, &why)) return Q(why);
  // Whole units only: the loop stops once fewer than unitBytes bytes remain.
  for (std::size_t at = 0; at + unitBytes <= card.size(); at += unitBytes) {
    if (!writer.Add(std::span<const uint8_t>(card.data() + at, unitBytes), &why)) return Q(why);
  }
  if (!writer.Finish(&why)) return Q(why);
  return {};
}

// ExplainNoCard(false) means no adapter could be opened; true means the adapter opened but no card
// kind was identified.
std::optional<memdeck::CardKind> MainWindow::CardInAdapter() {
  if (!OpenAdapter()) {
    ExplainNoCard(false);
    return std::nullopt;
  }
  const auto kind = session_.Identify();
  if (!kind) ExplainNoCard(true);
  return kind;
}

void MainWindow::DumpCardClick() {
  Operation op(*this);
  if (!op.Started()) return;
  const auto kind = CardInAdapter();
  if (!kind) return;
  // The kind is known before the dialog, so the dialog offers that kind's extensions; Cancel gives
  // an empty path and ends here.
  const QString path = ChooseDumpFile(*kind);
  if (path.isEmpty()) return;
  auto card = ReadWholeCard(*kind, session_.Port(), *this);
  SetProgressRange(0, 0);
  if (!card) {
    Warn(Q(ToolTextFor(language_, ToolText::DumpFailed)).arg(Q(card.error())));
    return;
  }
  // replace is true, so the path chosen in the save dialog is written over.
  if (const QString why = WriteCardImage(*kind, card.value(), path, true); !why.isEmpty()) {
    Warn(Q(ToolTextFor(language_, ToolText::DumpFailed)).arg(why));
    return;
  }
  ShowCompletion(Q(ToolTextFor(language_, ToolText::DumpDone)).arg(path));
}

void MainWindow::RestoreCardClick() {
  // Set only after a successful write; the inner block ends the Operation before CatalogClick
  // lists the card again.
  QString restoredFrom;
  {
    Operation op(*this);
    if (!op.Started()) return;
    const auto kind = CardInAdapter();
    if (!kind) return;
    const QString path = ChooseRestoreFile(*kind);
    if (path.isEmpty()) return;
    const QString cardName = Q(UiTextFor(language_, *kind == memdeck::CardKind::Ps2 ? UiText::Ps2CardName : UiText::Ps1CardName));
    auto failed = [&](const QString& why) { Warn(Q(ToolTextFor(language_, ToolText::RestoreFailed)).arg(path, why)); };
    // The image is read whole and checked before the question; the card is not touched yet.
    cardlink::ImageFileReader reader;
    std::string why;
    if (!reader.Open(FileName(path), &why)) return failed(Q(why));
    const bool ps2 = *kind == memdeck::CardKind::Ps2;
    // An image of the other card kind is refused before anything is read from it.
    if ((reader.Format().kind == cardlink::CardKind::Ps2) != ps2) {
      Warn(Q(ToolTextFor(language_, ToolText::ImageOfOtherCard)).arg(path, cardName));
      return;
    }
    const uint32_t unitBytes = ps2 ? kPs2PageSize : cardlink::kPs1ImageFrameBytes;
    // std::size_t keeps units times unitBytes from overflowing 32 bits.
    std::vector<uint8_t> image(std::size_t{reader.Format().units} * unitBytes);
    for (uint32_t unit = 0; unit < reader.Format().units; ++unit) {
      if (!reader.ReadUnit(unit, std::span<uint8_t>(image.data() + std::size_t{unit} * unitBytes, unitBytes), &why)) {
        return failed(Q(why));
      }
    }
    // asked and yes record whether the question was put and how it was answered, so a No can be
    // told apart from a failed write.
    bool asked = false;
    bool yes = false;
    const auto written = WriteWholeCard(*kind, session_.Port(), *this, image, [&] {
      asked = true;
      yes = Confirm(Q(ToolTextFor(language_, ToolText::RestoreQuestion)).arg(cardName, path));
      return yes;
    });
    SetProgressRange(0, 0);
    // The card's tables in memory are the old card's now.
    volume_.reset();
    if (!written) {
      // Returns silently because the user declined.
      if (asked && !yes) return;  // No: nothing was written
      return failed(Q(written.error()));
    }
    restoredFrom = path;
  }
  // Covers the early returns that leave the block.
  if (restoredFrom.isEmpty()) return;
  CatalogClick();
  ShowCompletion(Q(ToolTextFor(language_, ToolText::RestoreDone)).arg(restoredFrom));
}

// ---- check and repair ------------------------------------------------------------------

QString MainWindow::CardCopiesFolder() const { return QDir(exeDir_).filePath(QStringLiteral("Card copies")); }

void MainWindow::CheckCardClick() {
  // Set once the copy exists, so the card is listed again even when the repair fails.
  bool changed = false;
  {
    Operation op(*this);
    if (!op.Started()) return;
    const auto kind = CardInAdapter();
    if (!kind) return;
    std::string error;
    // The check works on its own volume, not volume_, which stays as listed until the repair.
    auto volume = OpenCardVolume(*kind, session_.Port(), *this, &error);
    if (!volume) {
      Warn(Q(ToolTextFor(language_, ToolText::CheckFailed)).arg(Q(error)));
      return;
    }
    // Tables that cannot be read are the finding themselves; the repair reads the card anew.
    std::vector<std::string> problems;
    // The card library's messages during the table read are gathered and then dropped.
    collecting_ = true;
    const bool loaded = volume->Load();
    collecting_ = false;
    collected_.clear();
    if (loaded) {
      auto check = volume->Check();
      if (!check) {
        Warn(Q(ToolTextFor(language_, ToolText::CheckFailed)).arg(Q(check.error())));
        return;
      }
      if (check->ok()) {
        Inform(Q(ToolTextFor(language_, ToolText::CheckClean)).arg(check->freeKb));
        return;
      }
      problems = check->problems;
    } else {
      // A failed read with no error text falls back to the generic unreadable-tables reason.
      problems.push_back(volume->Error().empty() ? std::string(WindowTextFor(language_, WindowText::ReasonTablesUnreadable))
                                                : volume->Error());
    }
    const QString findings = Lines(problems);
    // The first argument is the number of findings, the second the findings one per line;
    // answering No ends the check without writing.
    if (!Confirm(Q(ToolTextFor(language_, ToolText::CheckFindings)).arg(problems.size()).arg(findings))) return;
    // A copy of the card as found comes first: no copy, no repair.
    const QString image = ImageOfDevice();
    // With an image device the copy takes the image's base name: "my.card.mcd" gives "my.card".
    const QString stem = image.isEmpty() ? QStringLiteral("card") : QFileInfo(image).completeBaseName();
    QDir().mkpath(CardCopiesFolder());
    // A copy kept before an earlier repair is never written over.
    const QString base = stem + QStringLiteral("-before-repair-") + TimeStamp();
    const QString ext = *kind == memdeck::CardKind::Ps2 ? QStringLiteral(".ps2") : QStringLiteral(".mcd");
    QString copy = QDir(CardCopiesFolder()).filePath(base + ext);
    // Numbering starts at -2 and runs while a file of that name exists, up to 99.
    for (int n = 2; QFileInfo::exists(copy) && n < 100; ++n) {
      copy = QDir(CardCopiesFolder()).filePath(base + QStringLiteral("-%1").arg(n) + ext);
    }
    // The whole card is read as found, before the repair touches it.
    auto card = ReadWholeCardAsFound(*kind, session_.Port(), *this);
    SetProgressRange(0, 0);
    if (!card) {
      Warn(Q(ToolTextFor(language_, ToolText::RepairNoCopy)).arg(Q(card.error())));
      return;
    }
    if (const QString why = WriteCardImage(*kind, card.value(), copy, false); !why.isEmpty()) {
      Warn(Q(ToolTextFor(language_, ToolText::RepairNoCopy)).arg(why));
      return;
    }
    // From here the card may change, so the listing is refreshed whatever the repair's outcome.
    changed = true;
    auto repair = volume->Repair();
    volume_.reset();  // the listed card's tables are stale after the repair
    if (!repair) {
      Warn(Q(ToolTextFor(language_, ToolText::RepairFailed)).arg(Q(repair.error()), copy));
    } else if (!repair->ok()) {
      Warn(Q(ToolTextFor(language_, ToolText::RepairIncomplete)).arg(Lines(repair->remaining), copy));
    } else {
      Inform(Q(ToolTextFor(language_, ToolText::RepairDone)).arg(copy, Lines(repair->repaired)));
    }
  }
  // Runs after the Operation has ended at the close of the block.
  if (changed) CatalogClick();
}

}  // namespace memdeck::ui
