// A CardHost for tests: answers questions as told and records what the library said.
#pragma once

#include <string>
#include <vector>

#include "memdeck/core/card_host.h"

namespace memdeck::testing {

class TestHost final : public CardHost {
 public:
  void SetProgressRange(int, int) override {}
  void SetProgressPosition(int) override {}
  void StepProgress() override { ++steps; }
  void ShowNotice(std::string_view, std::string_view) override {}
  void CloseNotices() override {}
  bool AskYesNo(std::string_view question) override {
    questions.emplace_back(question);
    return answer;
  }
  void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
  void ShowError(std::string_view text) override { errors.emplace_back(text); }
  std::string Text(UiText slot) const override { return std::string(UiTextFor(Language::English, slot)); }

  bool answer = true;
  int steps = 0;
  std::vector<std::string> questions, messages, errors;
};

}  // namespace memdeck::testing
