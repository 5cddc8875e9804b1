// Closes every modal dialog that opens while it lives (polling, as a user would click it away)
// and keeps the last one's title, so tests of tools that run their own modal loop can go on.
#pragma once

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace memdeck::ui::testing {

class ModalCloser {
 public:
  ModalCloser() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (QWidget* dialog = QApplication::activeModalWidget()) {
        title = dialog->windowTitle();
        dialog->close();
      }
    });
    timer_.start();
  }

  QString title;  // of the last dialog closed

 private:
  QTimer timer_;
};

}  // namespace memdeck::ui::testing
