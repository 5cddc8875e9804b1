// libdiffscan.so as the main program uses it: loaded with dlopen, CallMyDlg its only export, a
// modal dialog that starts afresh at every call.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>
#include <set>
#include <string>

#include <dlfcn.h>

#include "temp_files.h"

namespace {

std::set<std::string> ExportedSymbols(const std::string& library)
{
    std::set<std::string> names;
    std::FILE* pipe = ::popen(("nm -D --defined-only '" + library + "'").c_str(), "r");
    if (pipe == nullptr)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        text.erase(text.find_last_not_of("\n") + 1);
        const auto space = text.rfind(' ');
        names.insert(space == std::string::npos ? text : text.substr(space + 1));
    }
    EXPECT_EQ(::pclose(pipe), 0) << "nm failed on " << library;
    return names;
}

TEST(DiffscanLibrary, ExportsOnlyCallMyDlg)
{
    EXPECT_EQ(ExportedSymbols(DIFFSCAN_LIBRARY), std::set<std::string>{"CallMyDlg"});
}

// Clicks through the open dialog: sets up a compare search, presses Go, and returns the text of
// the message box that Go showed (empty when none).
QString GoWithCompare(QWidget* dialog, const std::string& a, const std::string& b, const char* mode)
{
    dialog->findChild<QRadioButton*>("actionCompare")->click();
    dialog->findChild<QLineEdit*>("comparePath1")->setText(QString::fromStdString(a));
    dialog->findChild<QLineEdit*>("comparePath2")->setText(QString::fromStdString(b));
    dialog->findChild<QRadioButton*>("size1")->click();
    dialog->findChild<QRadioButton*>(mode)->click();
    QString shown;
    QTimer::singleShot(0, dialog, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->windowTitle() + ": " + box->text();
            box->accept();
        }
    });
    dialog->findChild<QAbstractButton*>("goButton")->click();
    return shown;
}

TEST(DiffscanLibrary, DialogRunsInTheCallersApplicationAndStartsEmptyEachCall)
{
    int argc = 1;
    char name[] = "diffscan_library_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    void* library = ::dlopen(DIFFSCAN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto* call = reinterpret_cast<void (*)()>(::dlsym(library, "CallMyDlg"));
    ASSERT_NE(call, nullptr);

    TempFiles files;
    const std::string a = files.write("a", std::vector<std::uint8_t>(8, 0));
    const std::string b = files.write("b", std::vector<std::uint8_t>(8, 1));
    QStringList seen;
    const auto driveOnce = [&](const char* mode) {
        QTimer::singleShot(0, &app, [&, mode] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog == nullptr) {
                seen << "no dialog";
                return;
            }
            seen << dialog->windowTitle();
            seen << GoWithCompare(dialog, a, b, mode);
            dialog->close();
        });
        call();
    };
    // The first call builds a list; the second starts without one.
    driveOnce("newSearch");
    driveOnce("continueSearch");
    EXPECT_EQ(seen, QStringList({"diffscan", "", "diffscan",
                                 "diffscan: Null target set, please select new search in the 1st search"}));
    // The library stays loaded, as in the main program: it registered Qt types.
}

}  // namespace
