#include "memdeck/mainwindow/save_list_parts.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>

namespace memdeck::ui {

QString BreakToWidth(const QString& text, const QListWidget& list) {
  const QFontMetrics metrics(list.font());
  const int width = list.gridSize().width() - 6;
  QString out;
  QString line;
  for (const QChar c : text) {
    if (!line.isEmpty() && metrics.horizontalAdvance(line + c) > width) {
      out += line + '\n';
      line.clear();
    }
    line += c;
  }
  return out + line;
}

QStringList LocalFiles(const QMimeData* data) {
  QStringList paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) paths << url.toLocalFile();
  }
  return paths;
}

DropFrom AcceptDrop(QDropEvent* event, const QObject* partner) {
  DropFrom from = DropFrom::Nothing;
  if (partner != nullptr && event->source() == partner) {
    from = DropFrom::Partner;
  } else if (event->source() == nullptr && !LocalFiles(event->mimeData()).isEmpty()) {
    from = DropFrom::Files;
  }
  if (from == DropFrom::Nothing) {
    event->ignore();
  } else {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
  return from;
}

}  // namespace memdeck::ui
