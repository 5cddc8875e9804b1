#include "memdeck/hexedit/hex_edit_clipboard.h"

#include <QByteArray>
#include <QString>
#include <algorithm>

namespace memdeck {

std::unique_ptr<QMimeData> MakeHexEditMimeData(std::span<const std::uint8_t> bytes) {
  auto data = std::make_unique<QMimeData>();
  const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  data->setData(QString::fromLatin1(kHexEditMimeType), raw);
  const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  data->setText(QString::fromLatin1(raw.constData(), zero - bytes.begin()));
  return data;
}

std::vector<std::uint8_t> HexEditMimeBytes(const QMimeData* data) {
  if (data == nullptr) return {};
  const QString format = QString::fromLatin1(kHexEditMimeType);
  QByteArray raw;
  if (data->hasFormat(format)) {
    raw = data->data(format);
  } else if (data->hasText()) {
    QString text = data->text();
    if (const qsizetype zero = text.indexOf(QChar(u'\0')); zero >= 0) text.truncate(zero);
    const bool latin1 = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
    raw = latin1 ? text.toLatin1() : text.toUtf8();
  }
  return std::vector<std::uint8_t>(raw.cbegin(), raw.cend());
}

}  // namespace memdeck
