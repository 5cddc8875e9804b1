// Every window in the user's language: the main window, the upload picker and Qt's own
// buttons, walked widget by widget for each of the four languages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTranslator>
#include <functional>
#include <string_view>

#include "memdeck/actions/icon_view.h"
#include "memdeck/actions/icon_view_texts.h"
#include "memdeck/mainwindow/captions.h"
#include "memdeck/mainwindow/select_form.h"
#include "memdeck/mainwindow/pane_texts.h"
#include "memdeck/mainwindow/window_texts.h"
#include "test_support.h"

namespace memdeck::ui {
namespace {

using test::App;
using test::ScopedEnv;
using test::TestWindow;

// Never opens, reports no card, and hands out the cardlink port. This lets a window start with no
// card at all.
class NoAdapter final : public Adapter {
 public:
  bool Open() override { return false; }
  bool Close() override { return true; }
  bool IsOpen() override { return false; }
  bool IsUsb() override { return false; }
  int GetCard() override { return 0; }
  void SetCardType(int) override {}
  CardPort& Port() override { return CardlinkPort(); }
};

// Converts with the explicit length, so the view needs no terminating null.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Every text of the program's tables in one language.
QSet<QString> Column(Language language) {
  // All six tables of one language in one set. Texts shared between slots collapse into one entry.
  QSet<QString> texts;
  for (int i = 0; i < kCaptionCount; ++i) texts << Q(CaptionFor(language, static_cast<Caption>(i)));
  for (std::size_t i = 0; i < kUiTextCount; ++i) texts << Q(UiTextFor(language, static_cast<UiText>(i)));
  for (std::size_t i = 0; i < kShellTextCount; ++i) texts << Q(ShellTextFor(language, static_cast<ShellText>(i)));
  for (int i = 0; i < kWindowTextCount; ++i) texts << Q(WindowTextFor(language, static_cast<WindowText>(i)));
  for (int i = 0; i < kPaneTextCount; ++i) texts << Q(PaneTextFor(language, static_cast<PaneText>(i)));
  for (int i = 0; i < kToolTextCount; ++i) texts << Q(ToolTextFor(language, static_cast<ToolText>(i)));
  return texts;
}

// The MEMDECK_LANGID value paired with the language it selects.
struct LanguageCase {
  const char* langId;
  Language language;
};
// The four languages every test below walks.
constexpr LanguageCase kCases[] = {{"1033", Language::English},
                                   {"2052", Language::SimplifiedChinese},
                                   {"1028", Language::TraditionalChinese},
                                   {"1041", Language::Japanese}};

// The visible texts of a window: labels, button captions and their tips.
struct Shown {
  QStringList labels, buttons, tips;
};
// Keeps only widgets visible relative to the window, which also works before it is shown. Labels
// with only whitespace are skipped, and a button's text and tip are collected apart.
Shown ShownTexts(const QWidget& window) {
  Shown shown;
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    if (label->isVisibleTo(&window) && !label->text().trimmed().isEmpty()) shown.labels << label->text();
  }
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(&window)) continue;
    if (!button->text().isEmpty()) shown.buttons << button->text();
    if (!button->toolTip().isEmpty()) shown.tips << button->toolTip();
  }
  return shown;
}

// No text of another language's column that this language says differently.
void ExpectNoForeignText(const QStringList& texts, Language language, const char* langId) {
  // A text counts as foreign only if another language has it and this one does not, so strings
  // every language spells alike pass.
  const QSet<QString> own = Column(language);
  for (const LanguageCase& other : kCases) {
    if (other.language == language) continue;
    for (const QString& text : texts) {
      EXPECT_FALSE(Column(other.language).contains(text) && !own.contains(text))
          << langId << ": \"" << text.toStdString() << "\" belongs to language " << other.langId;
    }
  }
}

// The %1, %2 ... a text is filled with, each counted.
QMap<QString, int> Placeholders(const QString& text) {
  QMap<QString, int> found;
  // Matches % followed by one digit from 1 to 9, so "%10" counts as "%1". Example: "Copy %1 to %2"
  // gives {%1: 1, %2: 1}.
  static const QRegularExpression marker(QStringLiteral("%[1-9]"));
  for (auto it = marker.globalMatch(text); it.hasNext();) ++found[it.next().captured()];
  return found;
}

// Every slot of the window's own tables is said in each language: not empty, not left in
// English, and with the English text's placeholders (a lost %2 would drop a file name).
TEST(Languages, EveryWindowTextIsTranslated) {
  // Each table has a name for messages, its slot count, and a lookup by language and index.
  const struct Table {
    const char* name;
    int count;
    std::function<std::string_view(Language, int)> text;
  } tables[] = {
      {"window", kWindowTextCount, [](Language l, int i) { return WindowTextFor(l, static_cast<WindowText>(i)); }},
      {"tool", kToolTextCount, [](Language l, int i) { return ToolTextFor(l, static_cast<ToolText>(i)); }},
      {"pane", kPaneTextCount, [](Language l, int i) { return PaneTextFor(l, static_cast<PaneText>(i)); }},
  };
  for (const Table& table : tables) {
    for (int i = 0; i < table.count; ++i) {
      const QString english = Q(table.text(Language::English, i));
      EXPECT_FALSE(english.trimmed().isEmpty()) << table.name << " text " << i;
      for (const LanguageCase& c : kCases) {
        if (c.language == Language::English) continue;
        const QString text = Q(table.text(c.language, i));
        EXPECT_FALSE(text.trimmed().isEmpty()) << table.name << " text " << i << " in " << c.langId;
        // A slot that is identical to English fails, even if the wording would fit.
        EXPECT_NE(text, english) << table.name << " text " << i << " in " << c.langId;
        // The counts must match, so a translation that uses %1 twice or drops %2 fails.
        EXPECT_EQ(Placeholders(text), Placeholders(english)) << table.name << " text " << i << " in " << c.langId << ": "
                                                             << text.toStdString();
      }
    }
  }
}

TEST(Languages, MainWindowSpeaksTheChosenLanguageOnly) {
  // Makes sure a Qt application exists before any widget is built.
  App();
  QTemporaryDir home;
  for (const LanguageCase& c : kCases) {
    // Sets the language for this iteration only. The window built below reads it.
    ScopedEnv lang("MEMDECK_LANGID", c.langId);
    TestWindow window(home.path() + '/', std::make_unique<NoAdapter>());
    window.Start();
    const Shown shown = ShownTexts(window);
    const QSet<QString> own = Column(c.language);
    // Buttons and tips must come from this language's tables. Labels are only checked for foreign
    // text, because they can hold values.
    for (const QString& text : shown.buttons) EXPECT_TRUE(own.contains(text)) << c.langId << " " << text.toStdString();
    for (const QString& tip : shown.tips) EXPECT_TRUE(own.contains(tip)) << c.langId << " " << tip.toStdString();
    // The free-space label shows this language's Label1 caption.
    EXPECT_EQ(window.FreeLabel()->text(), Q(CaptionFor(c.language, Caption::Label1))) << c.langId;
    ExpectNoForeignText(shown.labels + shown.buttons + shown.tips, c.language, c.langId);
    // These two buttons must carry a tip in every language.
    EXPECT_FALSE(window.Button("EditorButton")->toolTip().isEmpty());
    EXPECT_FALSE(window.Button("SendMail")->toolTip().isEmpty());
  }
}

TEST(Languages, TheIconViewSpeaksTheMainWindowsLanguage) {
  App();
  QTemporaryDir home;
  for (const LanguageCase& c : kCases) {
    ScopedEnv lang("MEMDECK_LANGID", c.langId);
    TestWindow window(home.path() + '/', std::make_unique<NoAdapter>());
    window.Start();
    // The icon view built by the window takes its title from the same language.
    EXPECT_EQ(window.PS2IconShow()->windowTitle(), Q(IconViewTextFor(c.language, IconViewText::WindowTitle)))
        << c.langId;
  }
}

TEST(Languages, JapaneseToolCaptionsAreJapanese) {
  const QString calculator = Q(CaptionFor(Language::Japanese, Caption::CalculatorButton));
  const QString editor = Q(CaptionFor(Language::Japanese, Caption::EditorButton));
  const QString free = Q(CaptionFor(Language::Japanese, Caption::Label1));
  EXPECT_EQ(calculator, QString::fromUtf8("計算機"));
  // Traditional Chinese forms (單, 編輯) are no Japanese.
  for (const QString& text : {calculator, editor, free}) {
    // Neither of these forms may appear, and the editor caption must differ from the Traditional
    // Chinese one.
    EXPECT_FALSE(text.contains(QString::fromUtf8("單")) || text.contains(QString::fromUtf8("編輯"))) << text.toStdString();
    EXPECT_NE(text, Q(CaptionFor(Language::TraditionalChinese, Caption::EditorButton)));
  }
  EXPECT_FALSE(free.contains(QStringLiteral("Free")));
  // The button is named after the tool it opens in every language.
  EXPECT_EQ(Q(CaptionFor(Language::English, Caption::EditorButton)), "Value Search");
}

TEST(Languages, UploadPickerSpeaksTheChosenLanguage) {
  App();
  QTemporaryDir home;
  for (const LanguageCase& c : kCases) {
    ScopedEnv lang("MEMDECK_LANGID", c.langId);
    // Built on its own, without a main window, under the language set above.
    SelectForm form(home.path());
    const QSet<QString> own = Column(c.language);
    EXPECT_TRUE(own.contains(form.windowTitle())) << c.langId;
    const Shown shown = ShownTexts(form);
    // A label may start with this text followed by a path, which no table holds.
    const QString pathOf = Q(ShellTextFor(c.language, ShellText::PickPathOf));
    for (const QString& text : shown.labels + shown.buttons) {
      EXPECT_TRUE(own.contains(text) || text.startsWith(pathOf)) << c.langId << " " << text.toStdString();
    }
    ExpectNoForeignText(shown.labels + shown.buttons, c.language, c.langId);
    // The backup's save dialog names the card's own format in the language, patterns intact.
    const QString ownType = BackupFilter(2).split(QStringLiteral(";;")).front();
    // The language's BackupOwnFormat text filled with "ps2" and "*.psu".
    EXPECT_TRUE(ownType.startsWith(Q(ShellTextFor(c.language, ShellText::BackupOwnFormat)).arg("ps2", "*.psu")))
        << ownType.toStdString();
    EXPECT_TRUE(PatternsIn(ownType).startsWith("*.psu"));
    // The prompt keeps the patterns in every language, but only English starts with "Please".
    const QString prompt = UploadPrompt(2);
    EXPECT_TRUE(prompt.contains("*.psu *.xps *.sps")) << prompt.toStdString();
    if (c.language == Language::English) {
      EXPECT_TRUE(prompt.startsWith("Please Select a ps2(*.psu *.xps *.sps") && prompt.endsWith(")File to upload"))
          << prompt.toStdString();
    } else {
      EXPECT_FALSE(prompt.contains("Please")) << c.langId;
    }
  }
}

TEST(Languages, QtsOwnButtonsFollowTheLanguage) {
  App();
  // English needs no translator, so none is returned.
  EXPECT_EQ(InstallQtTranslations(Language::English), nullptr);  // Qt speaks English already
  const struct {
    Language language;
    const char* yes;
    const char* no;
  } cases[] = {{Language::Japanese, "はい", "いいえ"}, {Language::SimplifiedChinese, "是", "否"},
               {Language::TraditionalChinese, "是", "否"}};
  for (const auto& c : cases) {
    QTranslator* translator = InstallQtTranslations(c.language);
    // On failure, the message names the translation that could not be installed.
    ASSERT_NE(translator, nullptr) << QtTranslationName(c.language) << " is not installed";
    QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(box.button(QMessageBox::Yes)->text().contains(QString::fromUtf8(c.yes)))
        << box.button(QMessageBox::Yes)->text().toStdString();
    EXPECT_TRUE(box.button(QMessageBox::No)->text().contains(QString::fromUtf8(c.no)))
        << box.button(QMessageBox::No)->text().toStdString();
    // Removed and freed after each language, so the next case and the final English box see no
    // translator.
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
  QMessageBox english(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
  // With no translator installed, Qt shows its own "&Yes".
  EXPECT_EQ(english.button(QMessageBox::Yes)->text(), "&Yes");
}

}  // namespace
}  // namespace memdeck::ui
