// One QApplication for the whole test program (offscreen platform, set by the test runner).
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

namespace qt_env {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "glyphbox_api_tests";
      static char* argv[] = {name, nullptr};
      app_ = new QApplication(argc, argv);
    }
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication* app_ = nullptr;
};

}  // namespace qt_env
