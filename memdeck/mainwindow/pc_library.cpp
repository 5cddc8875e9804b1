#include "memdeck/mainwindow/pc_library.h"

#include <QCache>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <vector>
#include <filesystem>
#include <optional>

#include "memdeck/core/safe_name.h"
#include "memdeck/mainwindow/artwork.h"
#include "memdeck/mainwindow/save_icon_cache.h"
#include "memdeck/saves/icon_sys.h"
#include "memdeck/saves/shift_jis.h"

namespace memdeck::ui {
namespace {

// No save is larger than the largest card (64 MB); bigger files in the folder are never read,
// so a stray disc image does not stall every listing.
constexpr qint64 kMaxSaveFileBytes = 64LL * 1024 * 1024;

QFileInfoList SaveFiles(const QString& saversDir) {
  // Regular files only: opening a named pipe waits for a writer and would hang the window.
  QFileInfoList files = QDir(saversDir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
  files.removeIf([](const QFileInfo& file) { return file.size() > kMaxSaveFileBytes; });
  return files;
}

std::optional<ReadSaveResult> ReadSave(const QFileInfo& file) {
  auto read = ReadSaveFile(std::filesystem::path(QFile::encodeName(file.absoluteFilePath()).toStdString()));
  if (!read) return std::nullopt;
  return std::move(read.value());
}

const Ps2SaveFile* FileNamed(const Ps2Save& save, std::string_view name) {
  for (const Ps2SaveFile& file : save.files) {
    if (file.entry.Name() == name) return &file;
  }
  return nullptr;
}

// A PS1 save kept as a PS2 folder (a PSU whose first file is the PS1 save): its save header.
std::optional<Ps1SaveHeader> Ps1HeaderInPs2Save(const Ps2Save& save) {
  if (save.files.empty() || FileNamed(save, "icon.sys") != nullptr) return std::nullopt;
  Ps1SaveHeader header = ParsePs1SaveHeader(save.files.front().data, 64);
  if (!header.hasMagic) return std::nullopt;
  return header;
}

// A PS2 save's own icon as a still: one frame of its model drawn by glyphbox's renderer (no
// window), lit by its icon.sys, cut to a square and shrunk to the list's icon size. Kept by
// content on disk in iconCache, else in memory, so each icon is drawn once. Null when the
// save has no icon to draw.
QImage RenderedPs2Icon(const Ps2Save& save, SaveIconCache* iconCache) {
  const Ps2SaveFile* sys = FileNamed(save, "icon.sys");
  if (sys == nullptr) return {};
  const auto iconSys = ParseIconSys(sys->data);
  if (!iconSys || iconSys->iconFile[0].empty()) return {};
  const Ps2SaveFile* model = FileNamed(save, iconSys->iconFile[0]);
  if (model == nullptr || model->data.empty() || model->data.size() > (16u << 20)) return {};
  if (iconCache != nullptr) return iconCache->Store({}, sys->data, model->data);
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(QByteArrayView(reinterpret_cast<const char*>(model->data.data()), static_cast<qsizetype>(model->data.size())));
  hash.addData(QByteArrayView(reinterpret_cast<const char*>(sys->data.data()), static_cast<qsizetype>(sys->data.size())));
  const QByteArray key = hash.result();
  static QCache<QByteArray, QImage> drawn(256);
  if (const QImage* known = drawn.object(key)) return *known;

  const QImage still = RenderPs2IconStill(sys->data, model->data);
  drawn.insert(key, new QImage(still));
  return still;
}

QImage IconFor(const ReadSaveResult& read, SaveIconCache* iconCache) {
  if (const auto* ps1 = std::get_if<Ps1Save>(&read.save)) {
    const Ps1SaveHeader header = ParsePs1SaveHeader(ps1->data, 64);
    return Ps1IconImage(header.iconData.data(), header.iconData.size());
  }
  if (read.format->id == "xps") return ListIconImage(ListIcon::XpsArchive);
  if (read.format->id == "sps") return ListIconImage(ListIcon::SpsArchive);
  if (const auto header = Ps1HeaderInPs2Save(std::get<Ps2Save>(read.save))) {
    return Ps1IconImage(header->iconData.data(), header->iconData.size());
  }
  const QImage own = RenderedPs2Icon(std::get<Ps2Save>(read.save), iconCache);
  return own.isNull() ? ListIconImage(ListIcon::Ps2Save) : own;
}

std::string Trimmed(const QByteArray& name) {
  return std::string(TrimCardText(std::string_view(name.constData(), static_cast<std::size_t>(name.size()))));
}

}  // namespace

QString DecodeCardText(const std::string& bytes) {
  return QString::fromStdString(ShiftJisToUtf8(TrimCardText(bytes)));
}

QString SaveTitle(const Ps2Save& save) {
  if (const Ps2SaveFile* file = FileNamed(save, "icon.sys")) {
    const auto iconSys = ParseIconSys(file->data);
    return iconSys ? QString::fromStdString(iconSys->TitleOneLine()).trimmed() : QString();
  }
  if (const auto header = Ps1HeaderInPs2Save(save)) return DecodeCardText(header->titleRaw);
  return {};
}

QString SaveTitle(const Ps1Save& save) { return DecodeCardText(ParsePs1SaveHeader(save.data, 64).titleRaw); }

int SaveKilobytes(const Save& save) {
  if (const auto* ps1 = std::get_if<Ps1Save>(&save)) return static_cast<int>(ps1->data.size() / 1024);
  uint64_t bytes = 0;
  for (const Ps2SaveFile& file : std::get<Ps2Save>(save).files) bytes += RoundUpToKb(file.data.size());
  return static_cast<int>(bytes / 1024);
}

QVector<PcItem> ListPcSaves(const QString& saversDir, int cardKind, SaveIconCache* iconCache) {
  QVector<PcItem> items;
  if (cardKind != 1 && cardKind != 2) return items;
  for (const QFileInfo& file : SaveFiles(saversDir)) {
    const auto read = ReadSave(file);
    if (!read || static_cast<int>(KindOf(read->save)) != cardKind) continue;
    PcItem item;
    item.path = file.absoluteFilePath();
    item.caption = DecodeCardText(SaveName(read->save));
    item.title = std::visit([](const auto& s) { return SaveTitle(s); }, read->save);
    item.kilobytes = SaveKilobytes(read->save);
    item.format = read->format;
    item.icon = IconFor(*read, iconCache);
    items.push_back(std::move(item));
  }
  return items;
}

QString ReadArchiveTitle(const QString& path) {
  const auto read = ReadSave(QFileInfo(path));
  if (!read) return {};
  return std::visit([](const auto& s) { return SaveTitle(s); }, read->save);
}

QString FindPcFile(const QString& saversDir, int cardKind, const QByteArray& name) {
  const std::string wanted = Trimmed(name);
  for (const QFileInfo& file : SaveFiles(saversDir)) {
    const auto read = ReadSave(file);
    if (!read || static_cast<int>(KindOf(read->save)) != cardKind) continue;
    if (TrimCardText(SaveName(read->save)) == wanted) return file.fileName();
  }
  return {};
}

CardSaveIcons::CardSaveIcons(const QString& saversDir, SaveIconCache* iconCache) {
  for (const QFileInfo& file : SaveFiles(saversDir)) {
    const auto read = ReadSave(file);
    if (!read || KindOf(read->save) != CardKind::Ps2) continue;
    icons_.emplace(std::string(TrimCardText(SaveName(read->save))), IconFor(*read, iconCache));
  }
}

QImage CardSaveIcons::For(const std::string& name) const {
  const auto found = icons_.find(std::string(TrimCardText(name)));
  return found != icons_.end() ? found->second : ListIconImage(ListIcon::NoArchive);
}

QImage CardSaveIcon(const QString& saversDir, const QByteArray& name) {
  return CardSaveIcons(saversDir).For(name.toStdString());
}

}  // namespace memdeck::ui
