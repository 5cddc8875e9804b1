#include "memdeck/mainwindow/message_windows.h"

#include <QBitmap>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "memdeck/mainwindow/artwork.h"

namespace memdeck::ui {
namespace {

// A frameless window shaped by its picture: aqua pixels are outside it.
void ShapeByPicture(QDialog& window, QLabel*& picture) {
  const QImage image = MessageBackground();
  window.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  window.setFixedSize(image.size());
  picture = new QLabel(&window);
  picture->setPixmap(QPixmap::fromImage(image));
  picture->setGeometry(0, 0, image.width(), image.height());
  window.setMask(QBitmap::fromImage(image.createMaskFromColor(qRgb(0, 255, 255), Qt::MaskInColor)));
}

QLabel* MessageLabel(QWidget* parent, int pixelSize) {
  auto* label = new QLabel(parent);
  QFont font("Georgia");
  font.setPixelSize(pixelSize);
  font.setBold(true);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setWordWrap(true);
  return label;
}

}  // namespace

NoticeWindow::NoticeWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("MsgSay"));
  QLabel* picture = nullptr;
  ShapeByPicture(*this, picture);
  label1_ = MessageLabel(this, 21);
  label2_ = MessageLabel(this, 21);
  label1_->setGeometry(22, 30, 356, 33);
  label2_->setGeometry(22, 72, 356, 33);
  button1_ = new QPushButton(QStringLiteral("PS2  CARD"), this);
  button2_ = new QPushButton(QStringLiteral("Zedeze"), this);
  button1_->setGeometry(140, 30, 120, 32);
  button2_->setGeometry(140, 78, 120, 32);
  button1_->hide();
  button2_->hide();
  connect(button1_, &QPushButton::clicked, this, [this] {
    choice_ = 1;
    accept();
  });
  connect(button2_, &QPushButton::clicked, this, [this] {
    choice_ = 2;
    accept();
  });
}

void NoticeWindow::ShowLines(const QString& line1, const QString& line2) {
  label1_->setText(line1);
  label2_->setText(line2);
  // Long lines may use the whole width of the picture.
  label1_->setGeometry((width() - 393) / 2, 30, 393, 33);
  label2_->setGeometry((width() - 390) / 2, 72, 390, 33);
}

void NoticeWindow::MakeVisible() {
  QPalette palette = label1_->palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  label1_->setPalette(palette);
  label1_->show();
  label2_->show();
  setModal(false);
  show();
}

int NoticeWindow::AskCardKind() {
  label1_->hide();
  label2_->hide();
  button1_->show();
  button2_->show();
  choice_ = 0;
  exec();
  return choice_;
}

CompletionDialog::CompletionDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Message"));
  QLabel* picture = nullptr;
  ShapeByPicture(*this, picture);
  label_ = MessageLabel(this, 18);
  label_->setGeometry(16, 28, 367, 31);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setGeometry(160, 86, 80, 26);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

void CompletionDialog::Prepare(const QString& text) {
  label_->setText(text);
  label_->move((width() - label_->width()) / 2, label_->y());
  ok_->move((width() - ok_->width()) / 2, ok_->y());
}

void CompletionDialog::ShowCompletion(const QString& text) {
  Prepare(text);
  exec();
}

}  // namespace memdeck::ui
