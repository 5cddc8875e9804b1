// A CardHost with nobody watching: questions get a fixed answer, texts are English, and
// everything the card library said is kept. Tools, benchmarks and tests run the card
// libraries through it.
#pragma once

#include <string>
#include <vector>

#include "memdeck/core/card_host.h"

namespace memdeck {

class RecordingHost final : public CardHost {
 public:
  void SetProgressRange(int, int) override {}
  void SetProgressPosition(int) override {}
  void StepProgress() override { ++steps; }
  void ShowNotice(std::string_view line1, std::string_view) override { notices.emplace_back(line1); }
  void CloseNotices() override { ++closes; }
  bool AskYesNo(std::string_view question) override {
    questions.emplace_back(question);
    return answer;
  }
  void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
  void ShowError(std::string_view text) override { errors.emplace_back(text); }
  std::string Text(UiText slot) const override { return std::string(UiTextFor(Language::English, slot)); }

  // The last error, or else the last message: what a tool reports when an operation fails.
  std::string LastProblem() const {
    if (!errors.empty()) return errors.back();
    return messages.empty() ? std::string() : messages.back();
  }

  bool answer = true;
  int steps = 0;
  int closes = 0;
  std::vector<std::string> notices;
  std::vector<std::string> questions;
  std::vector<std::string> messages;
  std::vector<std::string> errors;
};

}  // namespace memdeck
