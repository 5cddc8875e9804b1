#include "qt_surface.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPainter>

#include <cstring>

namespace glyphbox {

IconSurface::IconSurface(QWidget* host) : QWidget(host) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (host != nullptr) {
    setGeometry(host->rect());
    host->installEventFilter(this);
  }
  show();
}

void IconSurface::Present(const uint32_t* argb, int width, int height) {
  if (frame_.width() != width || frame_.height() != height) frame_ = QImage(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    std::memcpy(frame_.scanLine(y), argb + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                static_cast<std::size_t>(width) * 4);
  }
  update();
}

void IconSurface::Present(const QImage& frame) {
  frame_ = frame;
  update();
}

void IconSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (frame_.isNull()) {
    painter.fillRect(rect(), palette().window());
  } else {
    painter.drawImage(rect(), frame_);
  }
}

bool IconSurface::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return false;
}

ViewWindowWidget::ViewWindowWidget() : QWidget(nullptr, Qt::Window) {
  setWindowTitle(QStringLiteral("glyphbox Icon View"));
}

void ViewWindowWidget::closeEvent(QCloseEvent* event) {
  event->accept();
  if (auto cb = onClose) cb();
}

void ViewWindowWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (auto cb = onResize) cb();
}

ViewWindowWidget* NewViewWindow(ViewWindowState& state) {
  if (state.window) {
    state.window->show();
    state.window->raise();
    return nullptr;
  }
  if (QCoreApplication::instance() == nullptr) return nullptr;
  auto* window = new ViewWindowWidget();
  window->setGeometry(0, 0, 400, 319);
  state.window = window;
  return window;
}

bool RunViewLoop(ViewWindowState& state, const std::shared_ptr<bool>& alive) {
  std::shared_ptr<bool> keep = alive;  // the renderer may be destroyed while the loop runs
  QEventLoop loop;
  state.loop = &loop;
  if (state.window) loop.exec();  // waits for events; returns when the window closes
  if (!*keep) return false;
  state.loop = nullptr;
  return true;
}

void CloseViewWindow(ViewWindowState& state) {
  if (state.loop != nullptr) state.loop->quit();
  if (state.window) {
    ViewWindowWidget* window = state.window;
    window->onClose = nullptr;
    window->onResize = nullptr;
    window->hide();
    window->deleteLater();
  }
  state.window = nullptr;
}

}  // namespace glyphbox
