#include <gtest/gtest.h>

#include <cstdlib>

#include "memdeck/core/safe_name.h"
#include "memdeck/core/ui_texts.h"

namespace memdeck {
namespace {

TEST(SafeName, ComponentsThatCannotLeaveTheirFolder) {
  struct Case {
    const char* name;
    const char* expected;  // nullptr: refused
  };
  const Case cases[] = {
      {"BESCES-50501REZ", "BESCES-50501REZ"},
      {"  SLES_123  ", "SLES_123"},
      {"", nullptr},
      {"   ", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {"../etc", nullptr},
      {"a/b", nullptr},
      {"a\\b", nullptr},
      {"bad\x01name", nullptr},
      {"...", "..."},
  };
  for (const auto& c : cases) {
    const auto got = SafeFileComponent(c.name);
    if (c.expected == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.name;
    } else {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(*got, c.expected);
    }
  }
  EXPECT_FALSE(IsSafeFileComponent(std::string(256, 'a')));
}

TEST(UiTexts, LanguageIdentifiersPickTheirColumn) {
  EXPECT_EQ(LanguageForLangId(3076), Language::TraditionalChinese);
  EXPECT_EQ(LanguageForLangId(1028), Language::TraditionalChinese);
  EXPECT_EQ(LanguageForLangId(5124), Language::TraditionalChinese);
  EXPECT_EQ(LanguageForLangId(4100), Language::SimplifiedChinese);
  EXPECT_EQ(LanguageForLangId(2052), Language::SimplifiedChinese);
  EXPECT_EQ(LanguageForLangId(1041), Language::Japanese);
  EXPECT_EQ(LanguageForLangId(2057), Language::English);
  EXPECT_EQ(UiTextFor(Language::English, UiText::UploadComplete), "Upload Complete!");
  EXPECT_EQ(UiTextFor(Language::English, UiText::PleaseWaitText), "Please wait ......... ");
}

TEST(UiTexts, LocaleNamesMapToIdentifiers) {
  EXPECT_EQ(LangIdFromLocale("zh_TW.UTF-8"), 1028);
  EXPECT_EQ(LangIdFromLocale("zh_HK"), 3076);
  EXPECT_EQ(LangIdFromLocale("zh_SG.UTF-8"), 4100);
  EXPECT_EQ(LangIdFromLocale("zh_CN.UTF-8"), 2052);
  EXPECT_EQ(LangIdFromLocale("ja_JP.UTF-8"), 1041);
  EXPECT_EQ(LangIdFromLocale("en_GB.UTF-8"), 2057);
  EXPECT_EQ(LangIdFromLocale("C.UTF-8"), 1033);
}

TEST(UiTexts, EnvironmentOverride) {
  setenv("MEMDECK_LANGID", "1041", 1);
  EXPECT_EQ(UserDefaultLangId(), 1041);
  setenv("MEMDECK_LANGID", "junk", 1);
  setenv("LC_ALL", "zh_TW.UTF-8", 1);
  EXPECT_EQ(UserDefaultLangId(), 1028);
  unsetenv("MEMDECK_LANGID");
  unsetenv("LC_ALL");
}

}  // namespace
}  // namespace memdeck
