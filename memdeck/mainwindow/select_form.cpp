#include "memdeck/mainwindow/select_form.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace memdeck::ui {

SelectForm::SelectForm(const QString& saversDir, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("SelectForm"));
  resize(696, 480);

  dirs_ = new QFileSystemModel(this);
  dirs_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  dirs_->setRootPath(QDir::rootPath());
  files_ = new QFileSystemModel(this);
  files_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Drives);
  files_->setRootPath(QDir::rootPath());

  auto* group1 = new QGroupBox(this);
  label4_ = new QLabel(QStringLiteral("path of PS Files:") + saversDir, group1);
  pathBox_ = new QComboBox(group1);
  pathBox_->setEditable(true);
  tree_ = new QTreeView(group1);
  tree_->setModel(dirs_);
  for (int column = 1; column < dirs_->columnCount(); ++column) tree_->hideColumn(column);
  tree_->header()->hide();
  list_ = new QListView(group1);
  list_->setModel(files_);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  files_->sort(0, Qt::AscendingOrder);

  auto* views = new QHBoxLayout;
  views->addWidget(tree_, 2);
  views->addWidget(list_, 3);
  auto* layout1 = new QVBoxLayout(group1);
  layout1->addWidget(label4_);
  layout1->addWidget(pathBox_);
  layout1->addLayout(views);

  auto* group2 = new QGroupBox(this);
  label3_ = new QLabel(QStringLiteral("Please Select a File to upload"), group2);
  auto* label2 = new QLabel(QStringLiteral("You Select"), group2);
  label1_ = new QLabel(group2);
  auto* ok = new QPushButton(QStringLiteral("ok"), group2);
  auto* cancel = new QPushButton(QStringLiteral("cancel"), group2);
  auto* layout2 = new QHBoxLayout(group2);
  layout2->addWidget(label3_, 3);
  layout2->addWidget(label2);
  layout2->addWidget(label1_, 2);
  layout2->addWidget(ok);
  layout2->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group1, 1);
  layout->addWidget(group2);

  connect(ok, &QPushButton::clicked, this, &SelectForm::Button1Click);
  connect(cancel, &QPushButton::clicked, this, &SelectForm::Button2Click);
  connect(list_, &QListView::clicked, this, &SelectForm::ListClicked);
  connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
    if (files_->isDir(index)) ShowFolder(files_->filePath(index));
  });
  connect(tree_, &QTreeView::clicked, this, [this](const QModelIndex& index) { ShowFolder(dirs_->filePath(index)); });
  connect(pathBox_, &QComboBox::textActivated, this, [this](const QString& text) {
    if (QFileInfo(text).isDir()) ShowFolder(text);
  });

  ShowFolder(saversDir);
}

void SelectForm::SetPrompt(const QString& prompt) { label3_->setText(prompt); }
QString SelectForm::Prompt() const { return label3_->text(); }

void SelectForm::ShowFolder(const QString& folder) {
  const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  list_->setRootIndex(files_->index(clean));
  const QModelIndex inTree = dirs_->index(clean);
  tree_->setCurrentIndex(inTree);
  tree_->scrollTo(inTree);
  if (pathBox_->findText(clean) < 0) pathBox_->insertItem(0, clean);
  pathBox_->setCurrentText(clean);
  list_->clearSelection();
  label1_->clear();
}

void SelectForm::SelectPath(const QString& path) {
  const QFileInfo info(path);
  if (list_->rootIndex() != files_->index(info.absolutePath())) ShowFolder(info.absolutePath());
  const QModelIndex index = files_->index(info.absoluteFilePath());
  list_->setCurrentIndex(index);
  list_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
  ListClicked(index);
}

QString SelectForm::SelectedName() const { return label1_->text(); }

void SelectForm::ListClicked(const QModelIndex& index) {
  label1_->setText(index.isValid() && list_->selectionModel()->isSelected(index) ? files_->fileName(index) : QString());
}

void SelectForm::Button1Click() {
  const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return;
  const QModelIndex index = selected.front();
  const QString ext = QFileInfo(files_->fileName(index)).suffix().toLower();
  const bool isFile = !files_->isDir(index);
  const QString path = files_->filePath(index);
  if (mode_ == kPs1File) {
    if (isFile && ext == QLatin1String("ps1")) {
      resultPath_ = path;
      accept();
      return;
    }
    resultPath_.clear();
    Notify(QStringLiteral("please Select a ps1 File"));
    return;
  }
  if (mode_ == kPs2Archive) {
    if (isFile && (ext == QLatin1String("psu") || ext == QLatin1String("xps") || ext == QLatin1String("sps"))) {
      resultPath_ = path;
      accept();
      return;
    }
    Notify(QStringLiteral("please Select a ps2 File"));
    resultPath_.clear();
    return;
  }
  Notify(QStringLiteral("Exit?"));
  reject();
}

void SelectForm::Button2Click() {
  resultPath_.clear();
  reject();
}

void SelectForm::Notify(const QString& text) { QMessageBox::information(this, windowTitle(), text); }

}  // namespace memdeck::ui
