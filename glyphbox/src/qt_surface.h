// Qt widgets that show rendered frames: a child filling the host widget, the view window,
// and the background timer.
#pragma once

#include <QEventLoop>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace glyphbox {

// Fills its parent (the host's drawing area) and paints the last presented frame, scaled
// to its size.
class IconSurface : public QWidget {
 public:
  explicit IconSurface(QWidget* host);
  void Present(const uint32_t* argb, int width, int height);
  void Present(const QImage& frame);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QImage frame_;
};

// The icon's own top-level window. Calls onClose when the user closes it and onResize on
// size changes.
class ViewWindowWidget : public QWidget {
 public:
  ViewWindowWidget();
  std::function<void()> onClose;
  std::function<void()> onResize;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};

struct ViewWindowState {
  QPointer<ViewWindowWidget> window;
  QEventLoop* loop = nullptr;  // the nested loop of ViewWindow while it runs
};

struct RenderTimer {
  QTimer timer;
};

// QWidget* from an opaque handle, or null.
inline QWidget* WidgetFromHandle(intptr_t handle) { return reinterpret_cast<QWidget*>(handle); }

// A new view window (400 x 319 at 0, 0, caption "glyphbox Icon View") recorded in state, for the
// renderer to set up; null when one is already shown (it is raised instead) or when there is
// no application to show it in.
ViewWindowWidget* NewViewWindow(ViewWindowState& state);

// Runs the view window's nested event loop until the window closes or `alive` turns false.
// Returns false when the renderer was destroyed meanwhile (the caller must not touch it).
bool RunViewLoop(ViewWindowState& state, const std::shared_ptr<bool>& alive);

// Closes and schedules deletion of the view window, ending its loop.
void CloseViewWindow(ViewWindowState& state);

}  // namespace glyphbox
