#include "memdeck/mainwindow/ps1_icon_dialog.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "memdeck/mainwindow/artwork.h"

namespace memdeck::ui {
namespace {

constexpr std::size_t kPalette = 32;
constexpr std::size_t kFrameBytes = 128;
constexpr int kShownSize = 128;   // four times the list's icon
constexpr int kFrameMs = 250;     // about the console's pace for three-frame icons

}  // namespace

std::vector<QImage> Ps1IconFrames(const std::vector<uint8_t>& iconData) {
  std::vector<QImage> frames;
  if (iconData.size() < kPalette + kFrameBytes) return frames;
  const std::size_t available = std::min<std::size_t>(3, (iconData.size() - kPalette) / kFrameBytes);
  std::vector<uint8_t> one(kPalette + kFrameBytes);
  std::copy_n(iconData.begin(), kPalette, one.begin());
  for (std::size_t k = 0; k < available; ++k) {
    const auto first = iconData.begin() + static_cast<std::ptrdiff_t>(kPalette + k * kFrameBytes);
    if (k > 0) {
      const auto previous = first - static_cast<std::ptrdiff_t>(kFrameBytes);
      const bool blank = std::all_of(first, first + kFrameBytes, [](uint8_t b) { return b == 0; });
      if (blank || std::equal(first, first + kFrameBytes, previous)) break;
    }
    std::copy_n(first, kFrameBytes, one.begin() + kPalette);
    frames.push_back(Ps1IconImage(one.data(), one.size()));
  }
  return frames;
}

std::vector<QImage> Ps1IconFrames(const std::vector<uint8_t>& iconData, uint8_t iconFlag) {
  if (iconFlag < 0x11 || iconFlag > 0x13) return Ps1IconFrames(iconData);
  std::vector<QImage> frames;
  const std::size_t wanted = static_cast<std::size_t>(iconFlag - 0x10);
  if (iconData.size() < kPalette + wanted * kFrameBytes) return frames;
  std::vector<uint8_t> one(kPalette + kFrameBytes);
  std::copy_n(iconData.begin(), kPalette, one.begin());
  for (std::size_t k = 0; k < wanted; ++k) {
    std::copy_n(iconData.begin() + static_cast<std::ptrdiff_t>(kPalette + k * kFrameBytes), kFrameBytes,
                one.begin() + kPalette);
    frames.push_back(Ps1IconImage(one.data(), one.size()));
  }
  return frames;
}

Ps1IconDialog::Ps1IconDialog(const QString& title, std::vector<QImage> frames, QWidget* parent)
    : QDialog(parent), frames_(std::move(frames)), picture_(new QLabel(this)), timer_(new QTimer(this)) {
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  picture_->setFixedSize(kShownSize, kShownSize);
  picture_->setAlignment(Qt::AlignCenter);
  layout->addWidget(picture_, 0, Qt::AlignHCenter);
  auto* caption = new QLabel(title, this);
  caption->setAlignment(Qt::AlignCenter);
  caption->setWordWrap(true);
  layout->addWidget(caption);
  ShowFrame(0);
  if (frames_.size() > 1) {
    connect(timer_, &QTimer::timeout, this, [this] { ShowFrame((current_ + 1) % FrameCount()); });
    timer_->start(kFrameMs);
  }
}

void Ps1IconDialog::ShowFrame(int index) {
  if (frames_.empty()) return;
  current_ = index;
  // Each icon pixel stays a sharp square at this size.
  picture_->setPixmap(QPixmap::fromImage(frames_[static_cast<std::size_t>(index)].scaled(
      kShownSize, kShownSize, Qt::KeepAspectRatio, Qt::FastTransformation)));
}

}  // namespace memdeck::ui
