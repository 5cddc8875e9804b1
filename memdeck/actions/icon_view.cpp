#include "memdeck/actions/icon_view.h"

#include <QFile>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <glyphbox.h>

namespace memdeck::ui {
namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, int w) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(x, y, w, 20);
  QFont font(QStringLiteral("Georgia"));
  font.setPointSize(10);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: maroon; background: transparent;"));
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

}  // namespace

TPS2IconShow::TPS2IconShow(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
  setObjectName(QStringLiteral("PS2IconShow"));
  setWindowTitle(QStringLiteral("PS2  Icon"));
  setFixedSize(349, 290);

  panel1_ = new QWidget(this);
  panel1_->setObjectName(QStringLiteral("Panel1"));
  panel1_->setGeometry(74, 24, 200, 150);
  panel1_->setAutoFillBackground(true);
  QPalette palette = panel1_->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Highlight));
  panel1_->setPalette(palette);

  label3_ = MakeLabel(this, "Label3", 24, 184, 300);
  label2_ = MakeLabel(this, "Label2", 24, 206, 300);
  label1_ = MakeLabel(this, "Label1", 24, 228, 300);

  button_ = new QPushButton(QStringLiteral("OK"), this);
  button_->setObjectName(QStringLiteral("suiImageButton1"));
  button_->setGeometry(137, 254, 75, 26);
  connect(button_, &QPushButton::clicked, this, [this] { suiImageButton1Click(); });
}

TPS2IconShow::~TPS2IconShow() { FormClose(); }

void TPS2IconShow::ShowSave(const QString& psuPath, const QString& saveName, qint64 kilobytes, const QString& title) {
  FormClose();
  label3_->setText(saveName);
  label2_->setText(title);
  label1_->setText(QStringLiteral("size:") + QString::number(kilobytes) + QStringLiteral("KB"));
  iconHandle_ = Icon_Init(reinterpret_cast<GlyphboxWindow>(panel1_));
  Icon_RenderBack(iconHandle_);
  Icon_SetBackColor(iconHandle_, 0xDCDCED);
  saveHandle_ = Save_LoadKDRPSU(QFile::encodeName(psuPath).constData());
  Icon_LoadFromSave(iconHandle_, saveHandle_, 0);
}

void TPS2IconShow::FormClose() {
  // glyphbox ignores slots that are not in use, so error values from the set-up are harmless.
  if (iconHandle_ != -1) {
    Icon_StopRenderBack(iconHandle_);
    Icon_Destroy(iconHandle_);
  }
  if (saveHandle_ != -1) Save_Destroy(saveHandle_);
  iconHandle_ = -1;
  saveHandle_ = -1;
}

void TPS2IconShow::done(int result) {
  FormClose();
  QDialog::done(result);
}

void TPS2IconShow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient sky(0, 0, 0, height());
  sky.setColorAt(0, QColor(0xF4, 0xEE, 0xDC));
  sky.setColorAt(1, QColor(0xD8, 0xC8, 0xA8));
  painter.fillRect(rect(), sky);
  painter.setPen(QPen(QColor(0x80, 0x00, 0x00), 2));
  painter.drawRoundedRect(rect().adjusted(1, 1, -2, -2), 8, 8);
}

// The whole window is its own caption: dragging anywhere on it moves it.
void TPS2IconShow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
  }
}

void TPS2IconShow::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) {
    move(event->globalPosition().toPoint() - dragOffset_);
    event->accept();
  }
}

}  // namespace memdeck::ui
