// The file pick dialog through which the user chooses an archive to upload: a folder tree,
// the folder's list and a path box over the file system, the prompt and the chosen name.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QListView;
class QModelIndex;
class QPushButton;
class QTreeView;

namespace memdeck::ui {

class SelectForm : public QDialog {
  Q_OBJECT
 public:
  enum Mode { kPs1File = 1, kPs2Archive = 2 };

  SelectForm(const QString& saversDir, QWidget* parent = nullptr);

  void SetMode(int mode) { mode_ = mode; }
  int GetMode() const { return mode_; }
  void SetPrompt(const QString& prompt);
  QString Prompt() const;

  // The chosen archive's path after the dialog closed with ok; empty otherwise. XPS and SPS
  // archives are returned as they are: the upload converts them.
  const QString& ResultPath() const { return resultPath_; }
  void ClearResult() { resultPath_.clear(); }

  // Shows folder in every view (the list, the tree and the path box).
  void ShowFolder(const QString& folder);
  // Selects the list entry of path, as a click on it does.
  void SelectPath(const QString& path);
  QString SelectedName() const;

  // The ok button: accept a file of the wanted kind, or explain and stay open.
  void Button1Click();
  void Button2Click();

 protected:
  // A plain message box; tests answer it.
  virtual void Notify(const QString& text);

 private:
  void ListClicked(const QModelIndex& index);

  QFileSystemModel* dirs_;
  QFileSystemModel* files_;
  QComboBox* pathBox_;
  QTreeView* tree_;
  QListView* list_;
  QLabel* label1_;
  QLabel* label3_;
  QLabel* label4_;
  int mode_ = 0;
  QString resultPath_;
};

}  // namespace memdeck::ui
