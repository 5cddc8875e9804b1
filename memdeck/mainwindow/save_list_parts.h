// What the window's save lists (icon lists, details views, the right card's list) share.
#pragma once

#include <QString>
#include <QStringList>

class QListWidget;
class QMimeData;

namespace memdeck::ui {

// Save names have no spaces to wrap at: a long one is broken into lines of the list's cell
// width so every character stays in view.
QString BreakToWidth(const QString& text, const QListWidget& list);

// The local files a drop from outside the program carries.
QStringList LocalFiles(const QMimeData* data);

}  // namespace memdeck::ui
