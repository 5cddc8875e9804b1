#include "memdeck/mainwindow/save_icon_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cctype>
#include <vector>

#include "glyphbox.h"

namespace memdeck::ui {
namespace {

QByteArrayView View(std::span<const uint8_t> bytes) {
  return QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QString Hex(const QByteArray& hash) { return QString::fromLatin1(hash.toHex()); }

bool WriteWhole(const QString& path, const QByteArray& bytes) {
  QSaveFile out(path);
  return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

// What a key file holds for an icon that cannot be drawn.
constexpr char kNoIcon[] = "none";

}  // namespace

QString IconCacheDir(const QString& exeDir) {
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  if (data.isEmpty() || !QDir::isAbsolutePath(data)) data = QDir::homePath() + "/.local/share";
  if (QDir(exeDir) == QDir(data + "/memdeck")) {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) cache = QDir::homePath() + "/.cache";
    return cache + "/memdeck/ps2-icons";
  }
  return QDir(exeDir).filePath(QStringLiteral("Cache/ps2-icons"));
}

QImage RenderPs2IconStill(std::span<const uint8_t> iconSys, std::span<const uint8_t> model) {
  if (model.empty() || model.size() > (16u << 20)) return {};
  QImage still;
  const int32_t slot = Icon_Init(0);
  if (slot < 0) return {};
  if (Icon_LoadData(slot, model.data(), static_cast<int32_t>(model.size())) == 0) {
    Icon_SetIconSys(slot, iconSys.data(), static_cast<int32_t>(iconSys.size()));
    Icon_Render(slot);
    int32_t width = 0;
    int32_t height = 0;
    const int32_t count = Icon_GetFrame(slot, nullptr, 0, &width, &height);
    if (count > 0 && width > 0 && height > 0 && count == width * height) {
      std::vector<uint32_t> pixels(static_cast<std::size_t>(count));
      if (Icon_GetFrame(slot, pixels.data(), count, &width, &height) == count) {
        const QImage frame(reinterpret_cast<const uchar*>(pixels.data()), width, height, width * 4,
                           QImage::Format_ARGB32);
        const int side = std::min(width, height);
        still = frame.copy((width - side) / 2, (height - side) / 2, side, side)
                    .scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      }
    }
  }
  Icon_Destroy(slot);
  return still;
}

std::optional<QImage> SaveIconCache::ForKey(const std::string& iconKey) const {
  if (iconKey.empty()) return std::nullopt;
  const QString keyFile = QDir(folder_).filePath(
      "keys/" + Hex(QCryptographicHash::hash(QByteArrayView(iconKey.data(), static_cast<qsizetype>(iconKey.size())),
                                             QCryptographicHash::Sha256)));
  QFile key(keyFile);
  if (!key.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray content = key.read(80).trimmed();
  if (content == kNoIcon) return QImage();
  // A content name is hex only: anything else is not ours and is drawn again.
  if (content.isEmpty() || content.size() > 64 ||
      !std::all_of(content.begin(), content.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  QImage still(QDir(folder_).filePath("stills/" + QString::fromLatin1(content) + ".png"));
  if (still.isNull()) return std::nullopt;
  return still;
}

QImage SaveIconCache::Store(const std::string& iconKey, std::span<const uint8_t> iconSys,
                            std::span<const uint8_t> model) {
  QCryptographicHash content(QCryptographicHash::Sha256);
  content.addData(View(iconSys));
  content.addData(QByteArrayView("\0", 1));
  content.addData(View(model));
  const QString name = Hex(content.result());
  QDir dir(folder_);
  dir.mkpath(QStringLiteral("keys"));
  dir.mkpath(QStringLiteral("stills"));
  const QString stillPath = dir.filePath("stills/" + name + ".png");
  QImage still(stillPath);
  if (still.isNull()) {
    still = RenderPs2IconStill(iconSys, model);
    if (!still.isNull()) {
      QSaveFile out(stillPath);
      if (out.open(QIODevice::WriteOnly) && still.save(&out, "PNG")) out.commit();
    }
  }
  if (!iconKey.empty()) {
    const QString keyFile = dir.filePath(
        "keys/" + Hex(QCryptographicHash::hash(QByteArrayView(iconKey.data(), static_cast<qsizetype>(iconKey.size())),
                                               QCryptographicHash::Sha256)));
    // A cache that cannot be written only costs a new drawing next time.
    WriteWhole(keyFile, still.isNull() ? QByteArray(kNoIcon) : name.toLatin1());
  }
  Prune(QStringLiteral("keys"));
  Prune(QStringLiteral("stills"));
  return still;
}

void SaveIconCache::Prune(const QString& subfolder) const {
  const QDir dir(QDir(folder_).filePath(subfolder));
  const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Time);  // newest first
  // A quarter more than the bound goes at once, so a full cache is not listed on every store.
  if (files.size() <= maxEntries_) return;
  for (qsizetype i = std::max<qsizetype>(0, maxEntries_ - maxEntries_ / 4); i < files.size(); ++i) {
    QFile::remove(files[i].absoluteFilePath());
  }
}

}  // namespace memdeck::ui
