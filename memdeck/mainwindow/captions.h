// Captions of the main window's buttons and its free-space label in the four languages.
#pragma once

#include <string_view>

#include "memdeck/core/ui_texts.h"

namespace memdeck::ui {

enum class Caption {
  Catalog,
  AppendSaver,
  BackupSaver,
  DeleteSaver,
  EditSaver,
  SendMail,
  Quit,
  Format1,
  CalculatorButton,
  EditorButton,
  Label1,
};
inline constexpr int kCaptionCount = static_cast<int>(Caption::Label1) + 1;

std::string_view CaptionFor(Language language, Caption caption);

}  // namespace memdeck::ui
