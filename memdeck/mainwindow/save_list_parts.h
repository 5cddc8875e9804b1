// What the window's save lists (icon lists, details views, the right card's list) share.
#pragma once

#include <QDropEvent>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QListWidget;
class QMimeData;

namespace memdeck::ui {

// Save names have no spaces to wrap at: a long one is broken into lines of the list's cell
// width so every character stays in view.
QString BreakToWidth(const QString& text, const QListWidget& list);

// The local files a drop from outside the program carries.
QStringList LocalFiles(const QMimeData* data);

// Where a drag a save list takes comes from: its partner list, or files from outside the
// program; Nothing for any other drag.
enum class DropFrom { Nothing, Partner, Files };

// Accepts the drag (enter, move or drop) as a copy when the list takes it, else ignores it.
DropFrom AcceptDrop(QDropEvent* event, const QObject* partner);

// A drop on a save list: accepted as a copy, then the list's DroppedFromPartner or
// FilesDropped once the drag has ended (what follows asks questions and runs the card).
template <typename List>
void DispatchDrop(List* list, QDropEvent* event, const QObject* partner) {
  const DropFrom from = AcceptDrop(event, partner);
  if (from == DropFrom::Partner) {
    QTimer::singleShot(0, list, &List::DroppedFromPartner);
  } else if (from == DropFrom::Files) {
    const QStringList paths = LocalFiles(event->mimeData());
    QTimer::singleShot(0, list, [list, paths] { emit list->FilesDropped(paths); });
  }
}

}  // namespace memdeck::ui
