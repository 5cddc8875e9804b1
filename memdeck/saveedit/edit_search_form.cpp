#include "memdeck/saveedit/edit_search_form.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "memdeck/hexedit/hex_edit.h"
#include "memdeck/saveedit/edit_input.h"

namespace memdeck::ui {

TEditSearchForm::TEditSearchForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Search"));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  resize(382, 146);

  auto* label1 = new QLabel(QStringLiteral("0x"), this);
  auto* label2 = new QLabel(QStringLiteral("(0x means hex)"), this);
  edit1_ = new QLineEdit(this);
  edit1_->setObjectName(QStringLiteral("Edit1"));
  radioButton2_ = new QRadioButton(QStringLiteral("From Current Position"), this);
  radioButton2_->setObjectName(QStringLiteral("RadioButton2"));
  radioButton2_->setChecked(true);
  radioButton1_ = new QRadioButton(QStringLiteral("From Beginning"), this);
  radioButton1_->setObjectName(QStringLiteral("RadioButton1"));
  button1_ = new QPushButton(QStringLiteral("Find Next"), this);
  button1_->setObjectName(QStringLiteral("Button1"));
  button1_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("Cancel"));

  auto* grid = new QGridLayout(this);
  grid->addWidget(label1, 0, 0);
  grid->addWidget(edit1_, 0, 1);
  grid->addWidget(button1_, 0, 2);
  grid->addWidget(label2, 1, 1);
  grid->addWidget(radioButton2_, 2, 1);
  grid->addWidget(cancel_, 2, 2);
  grid->addWidget(radioButton1_, 3, 1);

  connect(button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { CancelClick(); });
}

bool TEditSearchForm::Button1Click() {
  const QString digits = SearchHexDigits(edit1_->text());
  if (digits.isEmpty() || target_ == nullptr) return false;
  return target_->FindHex(digits, !radioButton1_->isChecked());
}

}  // namespace memdeck::ui
