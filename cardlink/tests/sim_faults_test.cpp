#include "sim_faults.h"

#include <gtest/gtest.h>

namespace cardlink {
namespace {

TEST(FaultPlan, ParsesListsAndRejectsEverythingElse) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},           {"nak:1", true},       {"short:2", true},
      {"timeout:30", true}, {"erase-fail:4", true}, {"pull:5", true},
      {"nak:1,pull:9", true},
      {"nak", false},       {"nak:", false},       {"nak:0", false},
      {"nak:-1", false},    {"nak:1x", false},     {"jam:3", false},
      {"nak:1,", false},    {"NAK:1", false},      {"nak:99999999999", false},
  };
  for (const auto& [text, valid] : cases) {
    FaultPlan plan;
    std::string error;
    EXPECT_EQ(FaultPlan::Parse(text, &plan, &error), valid) << text;
    if (!valid) {
      EXPECT_FALSE(error.empty()) << text;
    }
  }
}

TEST(FaultPlan, FaultStrikesOnceAtTheFirstOperationItAppliesTo) {
  FaultPlan plan;
  std::string error;
  ASSERT_TRUE(FaultPlan::Parse("erase-fail:2,short:3", &plan, &error));
  EXPECT_EQ(plan.Next(CardOp::Read), std::nullopt);                  // 1
  EXPECT_EQ(plan.Next(CardOp::Read), std::nullopt);                  // 2: not an erase
  EXPECT_EQ(plan.Next(CardOp::Erase), FaultKind::EraseFail);         // 3
  EXPECT_EQ(plan.Next(CardOp::Erase), std::nullopt);                 // 4: short skips erases
  EXPECT_EQ(plan.Next(CardOp::Write), FaultKind::Short);             // 5
  EXPECT_EQ(plan.Next(CardOp::Write), std::nullopt);                 // 6: spent
  EXPECT_EQ(plan.Operations(), 6u);
}

TEST(FaultPlan, PulledCardStaysOut) {
  FaultPlan plan;
  plan.Add(FaultKind::Pull, 2);
  EXPECT_EQ(plan.Next(CardOp::Identify), std::nullopt);
  EXPECT_FALSE(plan.CardPulled());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(plan.Next(CardOp::Read), FaultKind::Pull);
  EXPECT_TRUE(plan.CardPulled());
}

}  // namespace
}  // namespace cardlink
