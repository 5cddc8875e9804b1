#include "memdeck/mainwindow/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace memdeck::ui {
namespace {

const QColor kFrame(0x7F, 0x7F, 0x7F);
const QColor kPanel(0xF4, 0xF4, 0xF6);

QPainterPath RoundedBody(const QRectF& rect, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

void FramedPanel(QPainter& p, const QRectF& rect) {
  p.setPen(QPen(kFrame, 2));
  p.setBrush(kPanel);
  p.drawRoundedRect(rect.adjusted(-4, -4, 4, 4), 6, 6);
}

QImage Canvas(int width, int height, const QColor& outside) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(outside);
  return image;
}

}  // namespace

QImage MainBackground() {
  QImage image = Canvas(500, 530, QColor(0, 0, 255));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);  // hard edges keep the blue outline exact
  QLinearGradient body(0, 0, 0, 530);
  body.setColorAt(0, QColor(0x4A, 0x55, 0x6E));
  body.setColorAt(1, QColor(0x1E, 0x24, 0x33));
  p.setPen(QPen(QColor(0x10, 0x14, 0x1E), 2));
  p.setBrush(body);
  p.drawPath(RoundedBody(QRectF(2, 2, 496, 526), 28));
  // Title band with the program name.
  p.setBrush(QColor(0x2B, 0x33, 0x47));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(14, 8, 410, 28), 12, 12);
  p.setPen(QColor(0xE8, 0xEC, 0xF4));
  QFont title("Sans", 13, QFont::Bold);
  p.setFont(title);
  p.drawText(QRectF(26, 8, 390, 28), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("memdeck"));
  // Read-out band above the lists.
  p.setPen(QPen(kFrame, 1));
  p.setBrush(QColor(0x38, 0x41, 0x58));
  p.drawRoundedRect(QRectF(20, 42, 460, 40), 10, 10);
  // Frames around the two lists and the progress bar.
  FramedPanel(p, QRectF(28, 107, 193, 244));
  FramedPanel(p, QRectF(277, 105, 198, 241));
  p.setPen(QPen(kFrame, 1));
  p.setBrush(QColor(0x2B, 0x33, 0x47));
  p.drawRoundedRect(QRectF(240, 92, 22, 274), 8, 8);
  // Button wells and the title well at the bottom.
  p.setBrush(QColor(0x2B, 0x33, 0x47));
  p.drawRoundedRect(QRectF(16, 388, 178, 94), 10, 10);
  p.drawRoundedRect(QRectF(306, 388, 178, 94), 10, 10);
  p.drawRoundedRect(QRectF(26, 484, 448, 30), 10, 10);
  return image;
}

QImage MessageBackground() {
  QImage image = Canvas(400, 140, QColor(0, 255, 255));
  QPainter p(&image);
  QLinearGradient body(0, 0, 0, 140);
  body.setColorAt(0, QColor(0xF6, 0xF7, 0xFA));
  body.setColorAt(1, QColor(0xC9, 0xCF, 0xDC));
  p.setPen(QPen(QColor(0x4A, 0x55, 0x6E), 3));
  p.setBrush(body);
  p.drawPath(RoundedBody(QRectF(2, 2, 396, 136), 22));
  return image;
}

QImage ListIconImage(ListIcon icon) {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill;
  QString label;
  switch (icon) {
    case ListIcon::Ps2Save: fill = QColor(0x2F, 0x5F, 0xC8); label = QStringLiteral("PS2"); break;
    case ListIcon::XpsArchive: fill = QColor(0x2E, 0x9A, 0x5A); label = QStringLiteral("XPS"); break;
    case ListIcon::SpsArchive: fill = QColor(0xC8, 0x7A, 0x1E); label = QStringLiteral("SPS"); break;
    case ListIcon::NoArchive: fill = QColor(0x9A, 0x9A, 0xA4); label = QStringLiteral("?"); break;
  }
  // A memory card: a rounded body with a notched corner and a label strip.
  QPainterPath card;
  card.moveTo(6, 2);
  card.lineTo(22, 2);
  card.lineTo(27, 7);
  card.lineTo(27, 30);
  card.lineTo(6, 30);
  card.closeSubpath();
  p.setPen(QPen(fill.darker(160), 1.5));
  p.setBrush(fill);
  p.drawPath(card);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 220));
  p.drawRect(QRectF(8, 13, 17, 10));
  p.setPen(fill.darker(170));
  QFont font("Sans");
  font.setPixelSize(8);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRectF(8, 13, 17, 10), Qt::AlignCenter, label);
  return image;
}

QPixmap CardKindPixmap(CardIcon icon) {
  QPixmap pixmap(30, 20);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill;
  QString label;
  switch (icon) {
    case CardIcon::Ps2: fill = QColor(0x2F, 0x5F, 0xC8); label = QStringLiteral("2"); break;
    case CardIcon::Ps1: fill = QColor(0x8A, 0x8A, 0x96); label = QStringLiteral("1"); break;
    case CardIcon::Zedeze: fill = QColor(0x7B, 0x3F, 0xB8); label = QStringLiteral("Z"); break;
    case CardIcon::Unknown: fill = QColor(0x60, 0x60, 0x60); label = QStringLiteral("?"); break;
  }
  p.setPen(QPen(fill.lighter(150), 1));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(1, 1, 28, 18), 3, 3);
  p.setPen(Qt::white);
  QFont font("Sans");
  font.setPixelSize(12);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRectF(1, 1, 28, 18), Qt::AlignCenter, label);
  return pixmap;
}

QPixmap UsbPixmap() {
  QPixmap pixmap(40, 20);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0xE8, 0xEC, 0xF4), 2));
  p.drawLine(QPointF(4, 10), QPointF(34, 10));
  p.drawLine(QPointF(14, 10), QPointF(20, 4));
  p.drawLine(QPointF(20, 4), QPointF(26, 4));
  p.drawLine(QPointF(18, 10), QPointF(24, 16));
  p.drawLine(QPointF(24, 16), QPointF(28, 16));
  p.setBrush(QColor(0xE8, 0xEC, 0xF4));
  p.drawEllipse(QPointF(4, 10), 3, 3);
  QPolygonF head({QPointF(34, 6), QPointF(39, 10), QPointF(34, 14)});
  p.drawPolygon(head);
  return pixmap;
}

QPixmap ArrowPixmap(Arrow arrow, int width, int height) {
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = width - 1;
  const qreal h = height - 1;
  QPolygonF shape;
  switch (arrow) {
    case Arrow::Down: shape << QPointF(1, 1) << QPointF(w, 1) << QPointF(w / 2, h); break;
    case Arrow::Up: shape << QPointF(1, h) << QPointF(w, h) << QPointF(w / 2, 1); break;
    case Arrow::Right: shape << QPointF(1, 1) << QPointF(1, h) << QPointF(w, h / 2); break;
    case Arrow::Left: shape << QPointF(w, 1) << QPointF(w, h) << QPointF(1, h / 2); break;
  }
  p.setPen(QPen(QColor(0x10, 0x14, 0x1E), 1));
  p.setBrush(QColor(0xF2, 0xC1, 0x2E));
  p.drawPolygon(shape);
  return pixmap;
}

namespace {

QPixmap RoundPanel(const QColor& colour) {
  QPixmap pixmap(25, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour.darker(170), 1));
  p.setBrush(colour);
  p.drawEllipse(QRectF(1.5, 1, 22, 22));
  return pixmap;
}

}  // namespace

QPixmap MinimisePixmap() {
  QPixmap pixmap = RoundPanel(QColor(0xE0, 0xB0, 0x30));
  QPainter p(&pixmap);
  p.setPen(QPen(Qt::white, 2.5));
  p.drawLine(QPointF(7.5, 15), QPointF(17.5, 15));
  return pixmap;
}

QPixmap ClosePixmap() {
  QPixmap pixmap = RoundPanel(QColor(0xD0, 0x40, 0x40));
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 2.5));
  p.drawLine(QPointF(8.5, 7), QPointF(16.5, 16));
  p.drawLine(QPointF(16.5, 7), QPointF(8.5, 16));
  return pixmap;
}

QImage ProgramIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);
  p.setPen(QPen(QColor(0x10, 0x14, 0x1E), 2));
  p.setBrush(QColor(0x2F, 0x5F, 0xC8));
  QPainterPath card;
  card.moveTo(12, 4);
  card.lineTo(44, 4);
  card.lineTo(54, 14);
  card.lineTo(54, 60);
  card.lineTo(12, 60);
  card.closeSubpath();
  p.drawPath(card);
  p.setBrush(QColor(0xF2, 0xC1, 0x2E));
  p.drawRect(QRectF(18, 26, 30, 18));
  return image;
}

QImage Ps1IconImage(const unsigned char* data, std::size_t length) {
  constexpr std::size_t kPalette = 32;
  constexpr std::size_t kPixels = 128;
  if (data == nullptr || length < kPalette + kPixels) return {};
  QRgb palette[16];
  for (int i = 0; i < 16; ++i) {
    const unsigned colour = data[2 * i] | static_cast<unsigned>(data[2 * i + 1]) << 8;
    palette[i] = qRgb(static_cast<int>((colour & 31) * 8), static_cast<int>(((colour >> 5) & 31) * 8),
                      static_cast<int>(((colour >> 10) & 31) * 8));
  }
  QImage image(32, 32, QImage::Format_RGB32);
  for (int row = 0; row < 16; ++row) {
    for (int x = 0; x < 16; ++x) {
      const unsigned char byte = data[kPalette + static_cast<std::size_t>(row * 8 + x / 2)];
      const int index = (x % 2 == 0) ? (byte & 0x0F) : (byte >> 4);  // left pixel in the low nibble
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) image.setPixel(2 * x + dx, 2 * row + dy, palette[index]);
      }
    }
  }
  return image;
}

}  // namespace memdeck::ui
