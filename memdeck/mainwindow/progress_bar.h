// The vertical progress bar between the two lists. Every change repaints at once, because
// the card loops that move it run on the GUI thread.
#pragma once

#include <QWidget>

namespace memdeck::ui {

class VProgressBar : public QWidget {
  Q_OBJECT
 public:
  explicit VProgressBar(QWidget* parent = nullptr);

  void SetRange(int min, int max);  // position := min
  void SetPosition(int pos);
  void Step();

  int Minimum() const { return min_; }
  int Maximum() const { return max_; }
  int Position() const { return pos_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int min_ = 0;
  int max_ = 0;
  int pos_ = 0;
};

}  // namespace memdeck::ui
