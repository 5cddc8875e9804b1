// The QApplication of the actions tests.
#pragma once

#include <QApplication>

namespace memdeck::ui::testing {

inline void EnsureApplication() {
  if (QApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "actions_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
}

}  // namespace memdeck::ui::testing
