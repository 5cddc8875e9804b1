#include "memdeck/mainwindow/progress_bar.h"

#include <QPainter>
#include <algorithm>

namespace memdeck::ui {

VProgressBar::VProgressBar(QWidget* parent) : QWidget(parent) {
  setFixedSize(12, 216);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void VProgressBar::SetRange(int min, int max) {
  min_ = min;
  max_ = max;
  pos_ = min;
  repaint();
}

void VProgressBar::SetPosition(int pos) {
  pos_ = pos;
  repaint();
}

void VProgressBar::Step() { SetPosition(pos_ + 1); }

void VProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0xE7, 0xE7, 0xE7));
  if (max_ > min_) {
    const double share = std::clamp(static_cast<double>(pos_ - min_) / (max_ - min_), 0.0, 1.0);
    const int filled = static_cast<int>(share * (height() - 2));
    p.fillRect(QRect(1, height() - 1 - filled, width() - 2, filled), QColor(0x3C, 0x78, 0xD8));
  }
  p.setPen(QColor(0x7F, 0x7F, 0x7F));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace memdeck::ui
