/*
 * Builds what the main window tests share: one QApplication whose QSettings point into a temporary
 * folder of this run, a guard for environment variables, and a MainWindow subclass whose dialogs
 * return values the test has set and record what was asked. Byte-level builders assemble PSU, PS1
 * and X-Port fixtures. MakePs2Image and MakePs1Image pass those fixtures through the card
 * libraries into image files, and CheckPs2Image and CheckPs1Image run the card checkers over a
 * file afterwards. App has to be called before any widget is made, as Qt requires.
 */
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <gtest/gtest.h>

#include "memdeck/saves/ps1_save_file.h"
#include "memdeck/saves/psu.h"
#include "memdeck/ps1card/ps1_card_image.h"
#include "memdeck/ps1card/ps1_card_lib.h"
#include "memdeck/ps1card/ps1_check.h"
#include "memdeck/ps2card/ps2_check.h"
#include "memdeck/ps2card/ps2_image.h"
#include "memdeck/ps2card/tps2lib.h"

namespace memdeck::ui::test {

namespace {

// A folder of this run, removed at exit without Qt (whose statics may be gone by then).
class RunFolder {
 public:
  // mkdtemp replaces the trailing XXXXXX in place; if it fails, path_ stays empty, SettingsDir
  // returns an empty string and App aborts.
  RunFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "mainwindow-tests-settings-XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
  }
  ~RunFolder() {
    // The error_code overload keeps remove_all from throwing inside a destructor that runs during
    // process exit.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

QString SettingsDir() {
  // A function-local static is made on the first call and destroyed at exit, so every call in one
  // run returns the same folder.
  static const RunFolder folder;
  return QString::fromStdString(folder.Path());
}

QApplication& App() {
  // QApplication keeps references to argc and argv for its whole life, so they must outlive it;
  // statics do.
  static int argc = 1;
  static char name[] = "mainwindow_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: at process exit Qt's own statics may already be gone.
  static QApplication* app = [] {
    // The settings the window keeps (details view, recent images, the mail recipient) go to a
    // folder of this run: a test that stops halfway never leaves the user's own changed.
    QStandardPaths::setTestModeEnabled(true);
    // The QSettings paths are set before the QApplication exists, so no settings object can be
    // made against the user's folders first.
    const QString settings = SettingsDir();
    if (settings.isEmpty()) std::abort();  // no private folder: better no run than the user's files
    // Both formats and both scopes are redirected, so a QSettings opened with either format or
    // scope reads and writes only the run folder.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
      QSettings::setPath(format, QSettings::UserScope, settings);
      QSettings::setPath(format, QSettings::SystemScope, settings);
    }
    return new QApplication(argc, argv);
  }();
  return *app;
}

// had_ is captured before qputenv, which lets the destructor tell a variable that was unset from
// one that was set to an empty value.
ScopedEnv::ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
  old_ = qgetenv(name);
  qputenv(name, value);
}

ScopedEnv::~ScopedEnv() {
  // An unset variable is unset again rather than restored as an empty string.
  if (had_) {
    qputenv(name_.constData(), old_);
  } else {
    qunsetenv(name_.constData());
  }
}

// The question is recorded and duringQuestion runs before the answer is picked, so a hook sees the
// window while the action waits on it. Answers are consumed front first; with answers {false} a
// first Confirm returns false and every later one returns true.
bool TestWindow::Confirm(const QString& question) {
  questions << question;
  if (duringQuestion) duringQuestion();
  if (answers.empty()) return true;
  const bool answer = answers.front();
  answers.pop_front();
  return answer;
}

void TestWindow::Warn(const QString& text) { warnings << text; }
void TestWindow::Complete(const QString& text) { completions << text; }

// The dialog's arguments are kept for the test to inspect; the returned backupPath, empty by
// default, decides the outcome.
QString TestWindow::ChooseBackupFile(const QString& folder, const QString& fileName, const QString& filter) {
  backupFolder = folder;
  backupFilter = filter;
  backupFileName = fileName;
  return backupPath;
}

QString TestWindow::PickUploadFile(int mode, const QString& prompt) {
  pickMode = mode;
  pickPrompt = prompt;
  return uploadPath;
}

QString SamplesDir() {
  // MEMDECK_SAMPLES_DIR is a build-time macro. The folder counts only when mc01.ps2 is in it, so
  // tests can skip on an empty result.
  const QString dir = QStringLiteral(MEMDECK_SAMPLES_DIR);
  return QFileInfo(dir + QStringLiteral("/mc01.ps2")).exists() ? dir : QString();
}


// Writes v little-endian; 8192 becomes the bytes 00 20 00 00. The caller must make sure at + 4
// lies within b.
void Put32(Bytes& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// Copies the text without its terminating zero; the zero fill of the buffers built here ends
// shorter names.
void PutText(Bytes& b, std::size_t at, const std::string& text) { std::memcpy(b.data() + at, text.data(), text.size()); }


// A 512-byte entry: the mode at bytes 0 and 1, low byte first, the length at 4, the name at 64,
// and the rest zero.
Bytes Entry(uint16_t mode, uint32_t length, const std::string& name) {
  Bytes e(512, 0);
  e[0] = static_cast<uint8_t>(mode);
  e[1] = static_cast<uint8_t>(mode >> 8);
  Put32(e, 4, length);
  PutText(e, 64, name);
  return e;
}

Bytes Psu(uint16_t mode, const std::string& name, const std::vector<File>& files) {
  // The header's length counts the entries below it, including "." and "..", so two files give 4.
  Bytes out = Entry(mode, static_cast<uint32_t>(files.size() + 2), name);
  for (const char* dot : {".", ".."}) {
    const Bytes e = Entry(0x8427, 0, dot);
    out.insert(out.end(), e.begin(), e.end());
  }
  for (const File& f : files) {
    // A file entry carries the unpadded data length, while the data that follows is padded.
    const Bytes e = Entry(0x8497, static_cast<uint32_t>(f.data.size()), f.name);
    out.insert(out.end(), e.begin(), e.end());
    Bytes data = f.data;
    // Pads with 0xFF up to a multiple of 1024: 964 bytes become 1024, 3000 become 3072, and an
    // empty file stays empty.
    data.resize((data.size() + 1023) / 1024 * 1024, 0xFF);
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

Bytes IconSys(const std::string& title) {
  // A 964-byte icon.sys holding only the "PS2D" tag and a title at offset 192; everything else is
  // zero.
  Bytes b(964, 0);
  PutText(b, 0, "PS2D");
  PutText(b, 192, title);
  return b;
}

// The start of a PS1 save's first block: "SC", title, 16 colours (colour 1 = pure red), a
// 16 x 16 frame whose first pixel uses colour 1.
Bytes Ps1Header(const std::string& title) {
  // Only the first 512 bytes are built; Ps1File pads the block out to 8192.
  Bytes b(512, 0);
  PutText(b, 0, "SC");
  PutText(b, 4, title);
  b[0x60 + 2] = 0x1F;  // colour 1: red 31
  b[0x80] = 0x01;      // top-left pixel: colour 1 (low nibble)
  return b;
}

Bytes Ps1File(char first, const std::string& name, const std::string& title) {
  // A 128-byte directory frame precedes the save's single 8192-byte block, so the file is 8320
  // bytes long.
  Bytes b(128, 0);
  b[0] = static_cast<uint8_t>(first);
  Put32(b, 4, 8192);  // one block
  b[8] = 0xFF;        // no next block
  b[9] = 0xFF;
  PutText(b, 10, name);
  uint8_t sum = 0;
  // XOR of the first 127 bytes goes into byte 127, so XOR-ing the whole frame gives zero.
  for (int i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum ^ b[static_cast<std::size_t>(i)]);
  b[127] = sum;
  Bytes header = Ps1Header(title);
  header.resize(8192, 0);
  b.insert(b.end(), header.begin(), header.end());
  return b;
}

Bytes Xps(const std::string& title, const std::string& name, bool withRecord) {
  Bytes b;
  // Local writers append to b, whereas Put32 and PutText overwrite at a fixed offset.
  auto put32 = [&b](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Each text is written as a 32-bit length followed by its bytes, with no terminator.
  auto putText = [&](const std::string& text) {
    put32(static_cast<uint32_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
  };
  // The X-Port header: magic, version, title, date, comment, size of the save data.
  putText("SharkPortSave");
  put32(0x20000);
  putText(title);
  putText("2024-01-01");
  putText("");
  // The size field is the length of the record that follows, or 0 when there is no record.
  put32(withRecord ? 250 : 0);
  if (withRecord) {
    Bytes record(250, 0);
    record[0] = 0xFA;
    PutText(record, 2, name);
    Put32(record, 66, 2);
    b.insert(b.end(), record.begin(), record.end());
  }
  return b;
}

void Write(const QString& path, const Bytes& bytes) {
  QFile file(path);
  // The ASSERT returns from this helper only; the calling test goes on, and the write's result is
  // not checked.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

Bytes SavePsu(const std::string& name, const std::string& title, std::size_t dataBytes, uint8_t fill) {
  // With dataBytes of 3000 the archive is 6656 bytes: three 512-byte leading entries, then
  // icon.sys at 512 + 1024 and data.bin at 512 + 3072.
  return Psu(0x8427, name, {{"icon.sys", IconSys(title)}, {"data.bin", Bytes(dataBytes, fill)}});
}

QStringList CardNames(const MainWindow& window) {
  QStringList names;
  for (const CardSave& save : window.CardSaves()) names << QString::fromStdString(save.name);
  return names;
}

Bytes ReadAll(const QString& path) {
  QFile file(path);
  // An unopenable file and an empty one both give an empty result.
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = file.readAll();
  return Bytes(data.begin(), data.end());
}

void MakePs2Image(const QString& path, const std::vector<Bytes>& psuArchives) {
  MemoryPs2Card card(MakeFormattedPs2Card());
  QuietHost host;
  TPS2Lib lib(card, host);
  // The card size and FAT are loaded before any import, because ImportSave works on them.
  ASSERT_TRUE(lib.DetectCardSize());
  ASSERT_TRUE(lib.LoadFat());
  for (const Bytes& bytes : psuArchives) {
    auto archive = ParsePsu(bytes);
    ASSERT_TRUE(archive.ok()) << archive.error();
    // Stops at the first archive that fails to parse or import; the image file is then not
    // written.
    ASSERT_EQ(lib.ImportSave(archive.value(), true, true), ImportResult::Written) << lib.LastError();
  }
  ASSERT_TRUE(WritePs2ImageFile(path.toStdString(), card.Pages(), true).ok());
}

void MakePs1Image(const QString& path, const std::vector<Bytes>& ps1Files) {
  MemoryPs1Port port(FormatPs1CardImage());
  QuietHost host;
  TPS1Lib lib(port, host);
  // The directory is loaded before imports, for the same reason as LoadFat above.
  ASSERT_TRUE(lib.LoadDirectory());
  for (const Bytes& bytes : ps1Files) {
    std::string error;
    auto save = ParsePs1SaveFile(bytes, &error);
    ASSERT_TRUE(save) << error;
    ASSERT_TRUE(lib.ImportSaveFile(*save, true, true)) << host.LastProblem();
  }
  Write(path, port.Image());
}

Bytes Ps2ImagePages(const QString& path) {
  const Bytes raw = ReadAll(path);
  // An image page here is 528 bytes: 512 of data followed by 16 spare.
  constexpr std::size_t kRawPage = 528;
  const std::size_t pages = raw.size() / kRawPage;
  // 528-byte pages (data and spare) when a power-of-two number of them fills the file.
  if (raw.size() % kRawPage != 0 || pages == 0 || (pages & (pages - 1)) != 0) return raw;
  Bytes data;
  data.reserve(pages * 512);
  for (std::size_t i = 0; i < pages; ++i) {
    data.insert(data.end(), raw.begin() + static_cast<std::ptrdiff_t>(i * kRawPage),
                raw.begin() + static_cast<std::ptrdiff_t>(i * kRawPage + 512));
  }
  return data;
}

namespace {

// A card in memory seen whole, as the virtual adapter sees an image (a 64 MB card's upper half
// lies past 16-bit page numbers).
class WholeCardPort final : public CardPort {
 public:
  // Holds a reference, so the card must outlive the port.
  explicit WholeCardPort(MemoryPs2Card& card) : card_(card) {}
  int32_t Ps2Read(int32_t page, uint8_t* buffer, int32_t length) override { return card_.Ps2Read(page, buffer, length); }
  int32_t Ps2Write(int32_t page, uint8_t* buffer, int32_t length) override { return card_.Ps2Write(page, buffer, length); }
  int32_t Ps2Erase(int32_t page) override { return card_.Ps2Erase(page); }
  // The PS1 calls report -1, so this port serves PS2 checks only.
  int32_t Ps1Read(int32_t, uint8_t*, int32_t) override { return -1; }
  int32_t Ps1Write(int32_t, uint8_t*, int32_t) override { return -1; }
  // Reports at least the card's own page count, so a 131072-page card is reachable whole even if
  // the base reach is smaller.
  uint32_t Ps2PageReach() override { return std::max(card_.PageCount(), CardPort::Ps2PageReach()); }

 private:
  MemoryPs2Card& card_;
};

}  // namespace

std::vector<std::string> CheckPs2Image(const QString& path, uint32_t* freeClusters) {
  Bytes pages = Ps2ImagePages(path);
  // An empty result from Ps2ImagePages means an unreadable or empty file, reported as a single
  // problem.
  if (pages.empty()) return {"unreadable image: " + path.toStdString()};
  MemoryPs2Card card(std::move(pages));
  WholeCardPort port(card);
  QuietHost host;
  auto report = CheckPs2Card(port, host);
  if (!report) return {"unreadable card: " + report.error()};
  // freeClusters is written only on a successful check and only when the caller asked for it.
  if (freeClusters != nullptr) *freeClusters = report->freeClusters;
  return report->problems;
}

std::vector<std::string> CheckPs1Image(const QString& path, int* freeBlocks) {
  const Bytes image = ReadAll(path);
  // The raw bytes go to the checker as read, including an empty vector when the file could not be
  // opened.
  const Ps1CheckResult result = Ps1Check(image);
  if (freeBlocks != nullptr) *freeBlocks = result.freeBlocks;
  return result.problems;
}

}  // namespace memdeck::ui::test
