// Shared pieces of the main window tests: the application object, a window whose questions
// are answered by the test, and scratch folders.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "memdeck/core/card_host.h"
#include "memdeck/core/recording_host.h"

#include "memdeck/mainwindow/main_window.h"

namespace memdeck::ui::test {

// The application object. Made once, with the settings of every QSettings in a folder of this
// run (SettingsDir), never the user's.
QApplication& App();
QString SettingsDir();

// Sets an environment variable for the life of the object, restoring the old value after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  QByteArray name_;
  QByteArray old_;
  bool had_;
};

// A main window whose every question, report and dialog is answered from the test.
class TestWindow : public MainWindow {
 public:
  TestWindow(const QString& exeDir, std::unique_ptr<Adapter> adapter) : MainWindow(exeDir, std::move(adapter)) {}

  std::deque<bool> answers;      // Confirm answers in order; Yes when empty
  std::function<void()> duringQuestion;  // runs inside each question, while the action waits
  int cardKindChoice = 1;        // the card-kind question's answer
  QString backupPath;            // the save dialog's answer; empty = cancel
  QString uploadPath;            // the file pick dialog's answer; empty = cancel
  QStringList questions, warnings, completions;
  QString backupFolder, backupFileName, backupFilter;
  int pickMode = 0;
  QString pickPrompt;

 protected:
  bool Confirm(const QString& question) override;
  void Warn(const QString& text) override;
  void Complete(const QString& text) override;
  int AskCardKind() override { return cardKindChoice; }
  QString ChooseBackupFile(const QString& folder, const QString& fileName, const QString& filter) override;
  QString PickUploadFile(int mode, const QString& prompt) override;
  void RunPs1IconView(QDialog& view) override { ps1IconViews << &view; ps1IconTitles << view.windowTitle(); }

 public:
  QList<QDialog*> ps1IconViews;  // valid only inside the call that showed them
  QStringList ps1IconTitles;
};

// The samples folder, or empty when it is not there.
QString SamplesDir();

// Small archive fixtures, built byte by byte.
using Bytes = std::vector<uint8_t>;
void Put32(Bytes& b, std::size_t at, uint32_t v);
void PutText(Bytes& b, std::size_t at, const std::string& text);
struct File {
  std::string name;
  Bytes data;
};
// A PSU archive: header entry of the given mode, ".", "..", then the files.
Bytes Psu(uint16_t mode, const std::string& name, const std::vector<File>& files);
Bytes IconSys(const std::string& title);
// The start of a PS1 save's first block: "SC", title, colour 1 pure red, top-left pixel 1.
Bytes Ps1Header(const std::string& title);
// A one-block ".ps1" file; first is the state byte ('Q' in a well-formed file).
Bytes Ps1File(char first, const std::string& name, const std::string& title);
// An X-Port archive: its header with the title, and (withRecord) one save record, no files.
Bytes Xps(const std::string& title, const std::string& name, bool withRecord = true);
void Write(const QString& path, const Bytes& bytes);
Bytes ReadAll(const QString& path);

// A PS2 save as a PSU archive: icon.sys with the title and a data file of dataBytes × fill.
Bytes SavePsu(const std::string& name, const std::string& title, std::size_t dataBytes, uint8_t fill = 0x5A);

// The names of the saves the window lists from the card, in list order.
QStringList CardNames(const MainWindow& window);

// Card host for the card libraries used directly by the tests: answers Yes, keeps what they said.
using QuietHost = RecordingHost;

// A formatted 8 MB PS2 card image (with ECC) holding the given PSU archives.
void MakePs2Image(const QString& path, const std::vector<Bytes>& psuArchives);
// A formatted PS1 card image holding the given ".ps1" files.
void MakePs1Image(const QString& path, const std::vector<Bytes>& ps1Files);
// The 512-byte pages of a PS2 image file as they are now, read while the process's adapter may
// still hold the image (it keeps it locked until the next open).
Bytes Ps2ImagePages(const QString& path);
// The card checkers over an image file: problems found (empty when sound); free figures.
std::vector<std::string> CheckPs2Image(const QString& path, uint32_t* freeClusters = nullptr);
std::vector<std::string> CheckPs1Image(const QString& path, int* freeBlocks = nullptr);

// A throwaway program folder ("home/Savers") and card folder ("cards") with English texts; the
// card in the adapter is chosen per test and the environment is put back afterwards.
class CardFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    qputenv("MEMDECK_LANGID", "1033");
    ASSERT_TRUE(QDir(root.path()).mkpath("home/Savers"));
    ASSERT_TRUE(QDir(root.path()).mkpath("cards"));
  }
  void TearDown() override {
    qunsetenv("CARDLINK_DEVICE");
    qunsetenv("MEMDECK_LANGID");
  }

  QString ExeDir() const { return root.path() + "/home/"; }
  QString Savers() const { return root.path() + "/home/Savers"; }
  QString Card(const char* name) const { return root.path() + "/cards/" + name; }
  void UseDevice(const QString& spec) { qputenv("CARDLINK_DEVICE", spec.toUtf8()); }
  void UseCard(const QString& image) { UseDevice("image:" + image); }
  static void Select(QListWidget* list, int row) {
    list->clearSelection();
    if (row >= 0) list->item(row)->setSelected(true);
  }

  QTemporaryDir root;
};

}  // namespace memdeck::ui::test
