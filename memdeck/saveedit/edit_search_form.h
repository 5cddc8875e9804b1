// The edit window's search form: finds hex byte patterns in a hex edit control. One form
// serves every edit window; its text and its "from" choice stay between uses.
#pragma once

#include <QDialog>
#include <QPointer>

#include "memdeck/hexedit/hex_edit.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace memdeck::ui {

class TEditSearchForm : public QDialog {
  Q_OBJECT
 public:
  explicit TEditSearchForm(QWidget* parent = nullptr);

  // The control Find Next searches in.
  void SetTarget(THexEdit* target) { target_ = target; }
  THexEdit* Target() const { return target_; }

  // Find Next: searches for the text's hex digits, from the caret or from the beginning.
  // True when a match was found (and the caret moved to it).
  bool Button1Click();
  void CancelClick() { close(); }

  QLineEdit* Edit1() const { return edit1_; }
  QRadioButton* FromBeginning() const { return radioButton1_; }
  QRadioButton* FromCurrent() const { return radioButton2_; }

 private:
  QPointer<THexEdit> target_;
  QLineEdit* edit1_;
  QRadioButton* radioButton1_;
  QRadioButton* radioButton2_;
  QPushButton* button1_;
  QPushButton* cancel_;
};

}  // namespace memdeck::ui
