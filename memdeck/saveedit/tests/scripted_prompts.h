// Prompts answered from a script, recording every question and message; and the test's
// QApplication.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

#include "memdeck/saveedit/edit_prompts.h"

namespace memdeck::ui::testing {

inline void EnsureApplication() {
  if (QApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "saveedit_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
}

class ScriptedPrompts final : public EditPrompts {
 public:
  Answer AskSaveChanges(QWidget*, const QString& question) override {
    asked << question;
    return saveChanges;
  }
  bool Confirm(QWidget*, const QString& question) override {
    asked << question;
    return confirm;
  }
  QString ChooseSaveFile(QWidget*, const QString& folder, const QString& filter, const QString&) override {
    dialogs << folder + " | " + filter;
    return saveFile;
  }
  std::optional<QString> AskText(QWidget*, const QString& title, const QString&, const QString&) override {
    asked << title;
    return text;
  }
  void Inform(QWidget*, const QString& title, const QString& message) override { informed << title + ": " + message; }
  void Warn(QWidget*, const QString& message) override { warned << message; }

  Answer saveChanges = Answer::Cancel;
  bool confirm = false;
  QString saveFile;                  // empty: the dialog is cancelled
  std::optional<QString> text;
  QStringList asked, dialogs, informed, warned;
};

}  // namespace memdeck::ui::testing
