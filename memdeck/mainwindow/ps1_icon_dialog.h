// A PS1 save's icon shown large and animated, as the console's card screen shows it.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

class QLabel;
class QTimer;

namespace memdeck::ui {

// The frames of a PS1 save icon from the save header's icon bytes (the 16-colour table, then up
// to three 16 x 16 frames of 128 bytes), 32 x 32 each. The header's frame count is not among
// those bytes: a frame after the first that is all zero or repeats the one before ends the
// animation. Empty when the bytes hold no whole frame.
std::vector<QImage> Ps1IconFrames(const std::vector<uint8_t>& iconData);
// The same with the frame count the save header gives (its byte 2: 0x11 one frame, 0x12 two,
// 0x13 three), as the console animates it; a header with another flag is read as above.
std::vector<QImage> Ps1IconFrames(const std::vector<uint8_t>& iconData, uint8_t iconFlag);

class Ps1IconDialog : public QDialog {
  Q_OBJECT
 public:
  Ps1IconDialog(const QString& title, std::vector<QImage> frames, QWidget* parent = nullptr);

  int FrameCount() const { return static_cast<int>(frames_.size()); }
  int CurrentFrame() const { return current_; }
  QLabel* Picture() const { return picture_; }

 private:
  void ShowFrame(int index);

  std::vector<QImage> frames_;
  int current_ = 0;
  QLabel* picture_;
  QTimer* timer_;
};

}  // namespace memdeck::ui
