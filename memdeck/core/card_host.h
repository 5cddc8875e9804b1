// What the card libraries need from the front end that runs them: progress, notices,
// questions, messages and the UI text slots. The Qt main window implements it; so do the
// command-line front end and the tests.
#pragma once

#include <string>
#include <string_view>

#include "memdeck/core/ui_texts.h"

namespace memdeck {

class CardHost {
 public:
  virtual ~CardHost() = default;

  virtual void SetProgressRange(int min, int max) = 0;
  virtual void SetProgressPosition(int pos) = 0;
  virtual void StepProgress() = 0;

  // Modeless two-line notice shown while the card is worked on; CloseNotices removes it.
  virtual void ShowNotice(std::string_view line1, std::string_view line2) = 0;
  virtual void CloseNotices() = 0;

  // Confirmation box with Yes and No; true only for Yes.
  virtual bool AskYesNo(std::string_view question) = 0;
  // Information box with OK (the no-space warning, the format-done box).
  virtual void ShowMessage(std::string_view text) = 0;
  // An operation failed; the text says why.
  virtual void ShowError(std::string_view text) = 0;

  // The UI text slot in the language chosen at start-up.
  virtual std::string Text(UiText slot) const = 0;

  // Lets pending window messages run between the steps of long card loops.
  virtual void ProcessEvents() {}
};

}  // namespace memdeck
