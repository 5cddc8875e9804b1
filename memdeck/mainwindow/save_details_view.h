// The details form of a save list: a row per save with its icon, name, title, size, date and
// format, sorted by any column. It has no selection of its own: rows chosen here are the
// items selected in its icon list, so every action that reads the icon list's selection
// works the same from either form.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <vector>

class QSortFilterProxyModel;
class QStandardItemModel;

namespace memdeck::ui {

class SaveDetailsView : public QTreeView {
  Q_OBJECT
 public:
  struct Row {
    QImage icon;
    QString name;
    QString title;
    int kilobytes = 0;
    QDateTime date;  // invalid: none known
    QString format;
  };
  enum Column { kIcon, kName, kTitle, kSize, kDate, kFormat, kColumns };

  // Shows the rows of list (row i of rows is row i of list) where list is, and follows its
  // place and size.
  SaveDetailsView(QListWidget* list, QWidget* parent);

  void SetRows(const std::vector<Row>& rows);
  void SetIcon(int listRow, const QImage& icon);
  void SetHeaders(const QStringList& headers);  // name, title, size, date, format
  // Where drags come from that this view takes (the other side's details view).
  void SetPartner(QWidget* partner) { partner_ = partner; }
  int RowCount() const;
  // The text shown in a cell, in the order shown (after sorting).
  QString Cell(int shownRow, Column column) const;
  // The icon list row of a row as shown.
  int ListRow(int shownRow) const;

 signals:
  void DroppedFromPartner();
  void FilesDropped(const QStringList& paths);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void SelectionToList();
  void SelectionFromList();

  QListWidget* list_;
  QStandardItemModel* model_;
  QSortFilterProxyModel* sorted_;
  QWidget* partner_ = nullptr;
  bool syncing_ = false;
};

}  // namespace memdeck::ui
