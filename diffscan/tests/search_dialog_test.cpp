// The search dialog driven through its controls, with file pickers and message boxes replaced.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <deque>

#include "diffscan/search_dialog.h"
#include "temp_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One application for all tests, ended before the program's exit (ending it from a static
// destructor, after Qt's own statics are gone, crashes).
class ApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[24] = "diffscan_dialog_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] testing::Environment* const kApplication =
    testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

class DiffscanDialog : public testing::Test {
protected:
    DiffscanDialog() { reset(); }

    // A fresh dialog, as a new call of the library would show it.
    void reset()
    {
        dialog_ = std::make_unique<diffscan::SearchDialog>(diffscan::SearchDialog::Hooks{
            [this](QWidget*) {
                if (picks_.empty())
                    return QString();  // cancelled
                const QString path = picks_.front();
                picks_.pop_front();
                return path;
            },
            [this](QWidget*, const QString& title, const QString& text) {
                titles_ << title;
                messages_ << text;
            }});
    }

    template <class T = QWidget>
    T* control(const char* name)
    {
        T* widget = dialog_->findChild<T*>(QString::fromLatin1(name));
        if (widget == nullptr)
            ADD_FAILURE() << "no control " << name;
        return widget;
    }
    void click(const char* name) { control<QAbstractButton>(name)->click(); }
    void pick(const char* button, const std::string& path)
    {
        picks_.push_back(QString::fromStdString(path));
        click(button);
    }
    void type(const char* edit, const QString& text) { control<QLineEdit>(edit)->setText(text); }
    QStringList lines(const char* list)
    {
        QStringList out;
        auto* widget = control<QListWidget>(list);
        for (int i = 0; i < widget->count(); ++i)
            out << widget->item(i)->text();
        return out;
    }
    // Runs "Go" and returns the messages it showed.
    QStringList go()
    {
        messages_.clear();
        click("goButton");
        return messages_;
    }
    void newCompare(const std::string& a, const std::string& b, const char* size = "size1")
    {
        click("actionCompare");
        pick("compareFile1Button", a);
        pick("compareFile2Button", b);
        click(size);
        click("newSearch");
        go();
    }

    TempFiles files_;
    std::deque<QString> picks_;
    QStringList titles_, messages_;
    std::unique_ptr<diffscan::SearchDialog> dialog_;
};

Bytes With(std::size_t n, std::initializer_list<std::pair<std::size_t, std::uint8_t>> changes)
{
    Bytes bytes(n, 0);
    for (const auto& [at, value] : changes)
        bytes[at] = value;
    return bytes;
}

TEST_F(DiffscanDialog, StartsWithNothingChosenAndTheSectionsDisabled)
{
    EXPECT_EQ(dialog_->windowTitle(), "diffscan");
    for (QRadioButton* radio : dialog_->findChildren<QRadioButton*>())
        EXPECT_FALSE(radio->isChecked()) << radio->objectName().toStdString();
    for (const char* name : {"compareFile1Button", "comparePath1", "searchValue", "valueFileButton", "dummyPath2",
                             "targetAddress", "targetAddressLabel", "addButton"})
        EXPECT_FALSE(control(name)->isEnabled()) << name;
    EXPECT_TRUE(control("dataSizeFrame")->isEnabled());
    EXPECT_TRUE(control("searchModeFrame")->isEnabled());
    EXPECT_FALSE(dialog_->hasCandidateList());
}

TEST_F(DiffscanDialog, ChosenActionEnablesItsControlsOnly)
{
    const std::pair<const char*, const char*> sections[] = {
        {"actionCompare", "compareFile1Button compareFile2Button comparePath1 comparePath2 searchModeFrame"},
        {"actionValue", "searchValueLabel searchValue valueFileButton valueFilePath searchModeFrame"},
        {"actionExclude", "dummyFile1Button dummyFile2Button dummyPath1 dummyPath2"},
        {"actionHistory", "targetAddressLabel targetAddress addButton"},
    };
    const QStringList all = QStringLiteral(
                                "compareFile1Button compareFile2Button comparePath1 comparePath2 searchValueLabel "
                                "searchValue valueFileButton valueFilePath dummyFile1Button dummyFile2Button dummyPath1 "
                                "dummyPath2 targetAddressLabel targetAddress addButton searchModeFrame")
                                .split(' ');
    for (const auto& [action, enabled] : sections) {
        click(action);
        const QStringList on = QString::fromLatin1(enabled).split(' ');
        for (const QString& name : all)
            EXPECT_EQ(control(name.toLatin1().constData())->isEnabled(), on.contains(name))
                << action << ": " << name.toStdString();
        EXPECT_TRUE(control("dataSizeFrame")->isEnabled());
        for (const char* radio : {"size1", "size4", "newSearch", "continueSearch", "fileSlot1", "fileSlot10"})
            EXPECT_TRUE(control(radio)->isEnabled()) << action << ": " << radio;
    }
}

TEST_F(DiffscanDialog, NewThenContinueCompareSearch)
{
    const std::string a = files_.write("a", Bytes(16, 0));
    const std::string b = files_.write("b", With(16, {{5, 1}, {6, 1}, {8, 0x30}}));
    newCompare(a, b, "size2");
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
    EXPECT_EQ(lines("targetAddressList"),
              QStringList({"1         5", "2         6", "3         7", "4         8", "5         9"}));

    const std::string c = files_.write("c", With(16, {{6, 1}}));
    click("continueSearch");
    pick("compareFile2Button", c);
    EXPECT_TRUE(go().isEmpty());
    EXPECT_EQ(lines("targetAddressList"), QStringList({"1         6", "2         7"}));

    // Nothing left in common: reported, and the list shows empty.
    pick("compareFile1Button", c);
    EXPECT_EQ(go(), QStringList{"No target found, please start a new search"});
    EXPECT_TRUE(lines("targetAddressList").isEmpty());
    EXPECT_EQ(titles_.back(), "diffscan");
}

TEST_F(DiffscanDialog, IdenticalFilesAreReported)
{
    const std::string a = files_.write("a", Bytes(16, 0));
    newCompare(a, a);
    EXPECT_EQ(messages_, QStringList{"The Files are identical"});
    EXPECT_TRUE(dialog_->hasCandidateList());
}

TEST_F(DiffscanDialog, ValueSearchThenExclude)
{
    const std::string v = files_.write("v", {0x34, 0x34, 0x12, 0, 0x34, 0x12, 0, 0});
    click("actionValue");
    pick("valueFileButton", v);
    type("searchValue", "4660");
    click("size2");
    click("newSearch");
    EXPECT_TRUE(go().isEmpty());
    EXPECT_EQ(lines("targetAddressList"),
              QStringList({"1         1", "2         2", "3         4", "4         5"}));

    const std::string d1 = files_.write("d1", Bytes(8, 0));
    const std::string d2 = files_.write("d2", With(8, {{1, 9}}));
    click("actionExclude");
    pick("dummyFile1Button", d1);
    pick("dummyFile2Button", d2);
    EXPECT_TRUE(go().isEmpty());
    EXPECT_EQ(lines("targetAddressList"), QStringList({"1         4", "2         5"}));
    EXPECT_EQ(dialog_->candidates(), (diffscan::CandidateList{4, 5}));
}

TEST_F(DiffscanDialog, UserErrorsShowOneMessageAndChangeNothing)
{
    const std::string file = files_.write("f", Bytes(32, 1));
    struct Case {
        const char* name;
        std::function<void()> setUp;
        QString message;
    };
    const std::vector<Case> cases = {
        {"no action", [] {}, "Please select an Action"},
        {"compare without files", [&] { click("actionCompare"); }, "Please add File 1 and File 2"},
        {"compare without size or mode",
         [&] { click("actionCompare"); pick("compareFile1Button", file); pick("compareFile2Button", file); },
         "Please select data size"},
        {"compare without mode",
         [&] { click("actionCompare"); pick("compareFile1Button", file); pick("compareFile2Button", file); click("size1"); },
         "Please select New Search or Continue Search"},
        {"continue first",
         [&] { click("actionCompare"); pick("compareFile1Button", file); pick("compareFile2Button", file); click("size1"); click("continueSearch"); },
         "Null target set, please select new search in the 1st search"},
        {"value without file", [&] { click("actionValue"); }, "Please add Value Search File for search"},
        {"value without size", [&] { click("actionValue"); pick("valueFileButton", file); }, "Please select Data Size"},
        {"value without mode",
         [&] { click("actionValue"); pick("valueFileButton", file); click("size1"); },
         "Please select New Search or Continue Search"},
        {"value continue first",
         [&] { click("actionValue"); pick("valueFileButton", file); click("size1"); click("continueSearch"); },
         "Null target set, please select new search in the 1st search"},
        {"value empty",
         [&] { click("actionValue"); pick("valueFileButton", file); click("size1"); click("newSearch"); },
         "Please enter the Search value"},
        {"value not decimal",
         [&] { click("actionValue"); pick("valueFileButton", file); click("size1"); click("newSearch"); type("searchValue", "12a"); },
         "Invilid Search Value, input again"},
        {"value too large for one byte",
         [&] { click("actionValue"); pick("valueFileButton", file); click("size1"); click("newSearch"); type("searchValue", "256"); },
         "Invalid Search Value, too large"},
        {"exclude without list or files", [&] { click("actionExclude"); }, "Null target set"},
        {"history without size", [&] { click("actionHistory"); }, "Please select data size"},
        {"history without target", [&] { click("actionHistory"); click("size2"); }, "Please enter Target Address"},
        {"history with 0x prefix",
         [&] { click("actionHistory"); click("size2"); type("targetAddress", "0x1F"); },
         "Invilid Target History, input again"},
        {"history past 32 bits",
         [&] { click("actionHistory"); click("size2"); type("targetAddress", "123456789"); },
         "Invalid Target Address, too large"},
        {"missing file",
         [&] { click("actionValue"); pick("valueFileButton", files_.path("gone")); click("size1"); click("newSearch"); type("searchValue", "1"); },
         QString::fromStdString("Cannot open \"" + files_.path("gone") + "\": No such file or directory")},
    };
    for (const Case& c : cases) {
        reset();
        picks_.clear();
        c.setUp();
        EXPECT_EQ(go(), QStringList{c.message}) << c.name;
        EXPECT_EQ(titles_.back(), "diffscan") << c.name;
        EXPECT_FALSE(dialog_->hasCandidateList()) << c.name;
        EXPECT_TRUE(lines("targetAddressList").isEmpty()) << c.name;
        EXPECT_TRUE(lines("targetHistoryList").isEmpty()) << c.name;
    }
}

TEST_F(DiffscanDialog, AcceptedValuesAndTargets)
{
    const std::string file = files_.write("f", {0xFF, 0xFF, 0xFF});
    click("actionValue");
    pick("valueFileButton", file);
    click("size2");
    click("newSearch");
    type("searchValue", "65535");
    EXPECT_TRUE(go().isEmpty());
    EXPECT_EQ(dialog_->candidates(), (diffscan::CandidateList{0, 1}));

    click("actionHistory");
    click("fileSlot1");
    pick("addButton", file);
    type("targetAddress", "1");
    EXPECT_TRUE(go().isEmpty());
    EXPECT_EQ(lines("targetHistoryList").size(), 2);
}

TEST_F(DiffscanDialog, FailedScanKeepsTheCandidateList)
{
    const std::string a = files_.write("a", Bytes(8, 0));
    const std::string b = files_.write("b", With(8, {{3, 1}}));
    newCompare(a, b);
    ASSERT_EQ(lines("targetAddressList"), QStringList{"1         3"});
    pick("compareFile2Button", files_.path("gone"));
    EXPECT_EQ(go().size(), 1);
    EXPECT_TRUE(messages_.front().startsWith("Cannot open")) << messages_.front().toStdString();
    EXPECT_EQ(lines("targetAddressList"), QStringList{"1         3"});
    EXPECT_EQ(dialog_->candidates(), diffscan::CandidateList{3});
}

TEST_F(DiffscanDialog, HistoryReadsTheLeadingFilledSlots)
{
    const std::string one = files_.write("1", With(20, {{16, 0xE8}, {17, 0x03}}));
    const std::string two = files_.write("2", With(20, {{16, 0x10}}));
    const std::string four = files_.write("4", With(20, {{16, 0x99}}));
    click("actionHistory");
    click("size2");
    type("targetAddress", "10");
    click("fileSlot1");
    pick("addButton", one);
    click("fileSlot2");
    pick("addButton", two);
    click("fileSlot4");
    pick("addButton", four);
    EXPECT_TRUE(go().isEmpty());
    EXPECT_EQ(lines("targetHistoryList"), QStringList({"File No.      Data                Difference",
                                                       "1                1000            -984",
                                                       "2                16"}));
    // A slot past the end of its file is reported, and the history shown stays.
    click("fileSlot3");
    pick("addButton", files_.write("3", Bytes(4, 0)));
    EXPECT_EQ(go().size(), 1);
    EXPECT_TRUE(messages_.front().startsWith("File 3 is too short")) << messages_.front().toStdString();
    EXPECT_EQ(lines("targetHistoryList").size(), 3);
}

TEST_F(DiffscanDialog, HistoryWithNoFilesShowsTheHeaderOnly)
{
    click("actionHistory");
    click("size1");
    type("targetAddress", "1F");
    // A path picked with no File button chosen goes nowhere.
    pick("addButton", files_.write("x", Bytes(40, 0)));
    EXPECT_TRUE(go().isEmpty());
    EXPECT_EQ(lines("targetHistoryList"), QStringList{"File No.      Data                Difference"});
}

TEST_F(DiffscanDialog, DisplayStopsAt5000Lines)
{
    for (const auto& [count, expectMessage] : {std::pair{5000, false}, std::pair{5001, true}}) {
        reset();
        const std::string a = files_.write("a", Bytes(static_cast<std::size_t>(count), 0));
        const std::string b = files_.write("b", Bytes(static_cast<std::size_t>(count), 1));
        newCompare(a, b);
        const QStringList shown = lines("targetAddressList");
        EXPECT_EQ(shown.size(), 5000) << count;
        EXPECT_EQ(shown.back(), "5000         1387") << count;
        EXPECT_EQ(messages_.contains("More then 5000 data, and only 5000 data is displayed"), expectMessage) << count;
        EXPECT_EQ(dialog_->candidates().size(), static_cast<std::size_t>(count));
    }
}

TEST_F(DiffscanDialog, DoubleClickCopiesTheOffsetToTheTarget)
{
    const std::string a = files_.write("a", Bytes(0x1f41, 0));
    Bytes changed(0x1f41, 0);
    for (std::size_t k = 0; k < 12; ++k)
        changed[k] = 1;
    changed[0x1f40] = 1;
    const std::string b = files_.write("b", changed);
    newCompare(a, b);
    auto* list = control<QListWidget>("targetAddressList");
    ASSERT_EQ(list->count(), 13);
    ASSERT_EQ(list->item(12)->text(), "13         1f40");
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    const auto doubleClick = [list](int row) {
        list->scrollToItem(list->item(row));
        const QPoint at = list->visualItemRect(list->item(row)).center();
        // The view takes a double click only on the item its press selected.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    };
    doubleClick(12);
    EXPECT_EQ(control<QLineEdit>("targetAddress")->text(), "1f40");
    doubleClick(0);
    EXPECT_EQ(control<QLineEdit>("targetAddress")->text(), "0");
}

TEST_F(DiffscanDialog, CancelledPickerKeepsThePath)
{
    click("actionCompare");
    pick("compareFile1Button", "/saves/one.psu");
    click("compareFile1Button");  // nothing queued: the picker is cancelled
    EXPECT_EQ(control<QLineEdit>("comparePath1")->text(), "/saves/one.psu");
    pick("compareFile1Button", "/saves/two and more.psu");
    EXPECT_EQ(control<QLineEdit>("comparePath1")->text(), "/saves/two and more.psu");
}

TEST_F(DiffscanDialog, EnterDoesNothingAndEscapeCloses)
{
    dialog_->show();
    click("actionCompare");
    auto* path = control<QLineEdit>("comparePath1");
    path->setFocus();
    QTest::keyClick(path, Qt::Key_Return);
    QTest::keyClick(control("goButton"), Qt::Key_Enter);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(messages_.isEmpty());
    QTest::keyClick(path, Qt::Key_Escape);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
}

TEST_F(DiffscanDialog, ExitCloses)
{
    dialog_->show();
    click("exitButton");
    EXPECT_FALSE(dialog_->isVisible());
}

}  // namespace
