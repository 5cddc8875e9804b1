// The notice window (two lines while the card is worked on, or the card-kind question of a
// parallel-port adapter) and the completion window that reports the end of an operation.
// Both are shaped by their picture.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace memdeck::ui {

class NoticeWindow : public QDialog {
  Q_OBJECT
 public:
  explicit NoticeWindow(QWidget* parent = nullptr);

  void ShowLines(const QString& line1, const QString& line2);
  void MakeVisible();
  // Modal: 1 for "PS2  CARD", 2 for "Zedeze", 0 when closed any other way.
  int AskCardKind();

  int Choice() const { return choice_; }
  QLabel* Line1() const { return label1_; }
  QLabel* Line2() const { return label2_; }
  QPushButton* Ps2CardButton() const { return button1_; }
  QPushButton* ZedezeButton() const { return button2_; }

 private:
  QLabel* label1_;
  QLabel* label2_;
  QPushButton* button1_;
  QPushButton* button2_;
  int choice_ = 0;
};

class CompletionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CompletionDialog(QWidget* parent = nullptr);

  // Puts the text in the label, centres label and button, shows the window modally.
  void ShowCompletion(const QString& text);
  // The same without running it, for callers that show it themselves.
  void Prepare(const QString& text);

  QLabel* Label() const { return label_; }
  QPushButton* OkButton() const { return ok_; }

 private:
  QLabel* label_;
  QPushButton* ok_;
};

}  // namespace memdeck::ui
