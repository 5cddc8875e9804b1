#include "memdeck/mainwindow/save_list_parts.h"
#include "memdeck/mainwindow/save_details_view.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelection>
#include <QMimeData>
#include <QPixmap>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace memdeck::ui {
namespace {

constexpr int kListRow = Qt::UserRole + 1;
constexpr int kSortKey = Qt::UserRole + 2;

}  // namespace

SaveDetailsView::SaveDetailsView(QListWidget* list, QWidget* parent)
    : QTreeView(parent), list_(list), model_(new QStandardItemModel(0, kColumns, this)),
      sorted_(new QSortFilterProxyModel(this)) {
  sorted_->setSourceModel(model_);
  sorted_->setSortRole(kSortKey);
  sorted_->setSortCaseSensitivity(Qt::CaseInsensitive);
  setModel(sorted_);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSortingEnabled(true);
  sortByColumn(-1, Qt::AscendingOrder);  // card order until a header is pressed
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setIconSize(QSize(24, 24));
  setFont(list->font());
  setDragEnabled(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
  header()->setSectionResizeMode(QHeaderView::Interactive);
  header()->setStretchLastSection(false);
  setGeometry(list->geometry());
  hide();
  list->installEventFilter(this);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &SaveDetailsView::SelectionToList);
  connect(list, &QListWidget::itemSelectionChanged, this, &SaveDetailsView::SelectionFromList);
  // A double-click means what it means in the icon list.
  connect(this, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    const int row = ListRow(index.row());
    if (QListWidgetItem* item = list_->item(row)) emit list_->itemDoubleClicked(item);
  });
}

bool SaveDetailsView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    setGeometry(list_->geometry());
  }
  return QTreeView::eventFilter(watched, event);
}

void SaveDetailsView::SetHeaders(const QStringList& headers) {
  model_->setHorizontalHeaderLabels(QStringList{QString()} + headers);
}

void SaveDetailsView::SetRows(const std::vector<Row>& rows) {
  syncing_ = true;
  model_->removeRows(0, model_->rowCount());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    QList<QStandardItem*> cells;
    auto* icon = new QStandardItem;
    if (!row.icon.isNull()) icon->setIcon(QIcon(QPixmap::fromImage(row.icon)));
    icon->setData(static_cast<int>(i), kSortKey);
    auto* name = new QStandardItem(row.name);
    name->setData(row.name.toLower(), kSortKey);
    name->setToolTip(row.name);
    auto* title = new QStandardItem(row.title);
    title->setData(row.title.toLower(), kSortKey);
    title->setToolTip(row.title);
    auto* size = new QStandardItem(QStringLiteral("%1KB").arg(row.kilobytes));
    size->setData(row.kilobytes, kSortKey);
    size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* date = new QStandardItem(row.date.isValid() ? row.date.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString());
    date->setData(row.date.isValid() ? row.date.toMSecsSinceEpoch() : qint64(-1), kSortKey);
    auto* format = new QStandardItem(row.format);
    format->setData(row.format.toLower(), kSortKey);
    cells << icon << name << title << size << date << format;
    for (QStandardItem* cell : cells) {
      cell->setData(static_cast<int>(i), kListRow);
      cell->setEditable(false);
      cell->setDragEnabled(true);
      cell->setDropEnabled(false);
    }
    model_->appendRow(cells);
  }
  // A long title does not push the other columns out of sight; its tooltip has it whole.
  for (int c = 0; c < kColumns; ++c) {
    resizeColumnToContents(c);
    setColumnWidth(c, std::min(columnWidth(c), 160));
  }
  syncing_ = false;
  SelectionFromList();
}

void SaveDetailsView::SetIcon(int listRow, const QImage& icon) {
  if (listRow < 0 || listRow >= model_->rowCount() || icon.isNull()) return;
  model_->item(listRow, kIcon)->setIcon(QIcon(QPixmap::fromImage(icon)));
}

int SaveDetailsView::RowCount() const { return sorted_->rowCount(); }

QString SaveDetailsView::Cell(int shownRow, Column column) const {
  return sorted_->index(shownRow, column).data(Qt::DisplayRole).toString();
}

int SaveDetailsView::ListRow(int shownRow) const {
  const QVariant row = sorted_->index(shownRow, 0).data(kListRow);
  return row.isValid() ? row.toInt() : -1;
}

void SaveDetailsView::SelectionToList() {
  if (syncing_) return;
  syncing_ = true;
  const QModelIndexList chosen = selectionModel()->selectedRows();
  std::vector<bool> selected(static_cast<std::size_t>(list_->count()), false);
  for (const QModelIndex& index : chosen) {
    const int row = ListRow(index.row());
    if (row >= 0 && row < list_->count()) selected[static_cast<std::size_t>(row)] = true;
  }
  // One selection change for the list: its handlers run once, on the whole choice.
  list_->blockSignals(true);
  for (int row = 0; row < list_->count(); ++row) list_->item(row)->setSelected(selected[static_cast<std::size_t>(row)]);
  list_->blockSignals(false);
  emit list_->itemSelectionChanged();
  syncing_ = false;
}

void SaveDetailsView::SelectionFromList() {
  if (syncing_) return;
  syncing_ = true;
  QItemSelection selection;
  for (int shown = 0; shown < sorted_->rowCount(); ++shown) {
    const int row = ListRow(shown);
    if (QListWidgetItem* item = list_->item(row); item != nullptr && item->isSelected()) {
      selection.select(sorted_->index(shown, 0), sorted_->index(shown, kColumns - 1));
    }
  }
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  syncing_ = false;
}

void SaveDetailsView::dragEnterEvent(QDragEnterEvent* event) { AcceptDrop(event, partner_); }

void SaveDetailsView::dragMoveEvent(QDragMoveEvent* event) { AcceptDrop(event, partner_); }

void SaveDetailsView::dropEvent(QDropEvent* event) { DispatchDrop(this, event, partner_); }

}  // namespace memdeck::ui
