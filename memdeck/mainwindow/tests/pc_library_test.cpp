// The PC library: which archives are listed for which card, their names, titles and icons,
// and archives too short or too strange to trust.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "memdeck/mainwindow/artwork.h"
#include "memdeck/mainwindow/pc_library.h"
#include "memdeck/mainwindow/save_icon_cache.h"
#include "demo/demo_icon.h"
#include "test_support.h"

namespace memdeck::ui {
namespace {

using namespace test;  // fixtures

class PcLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { test::App(); }
  QString Path(const char* name) const { return dir.path() + '/' + name; }
  QTemporaryDir dir;
};

TEST_F(PcLibraryTest, ListsTheArchivesOfTheCardKind) {
  Write(Path("a.psu"), Psu(0x8427, "SAVE-A", {{"icon.sys", IconSys("Title A")}}));
  Write(Path("B.XPS"), Xps("Rez", "SAVE-B"));
  Write(Path("c.sps"), Xps("Other", "SAVE-C"));
  Write(Path("d.ps1"), Ps1File('Q', "BESLES-1", "PS1 title"));
  Write(Path("e.txt"), Bytes(600, 0));
  struct Case {
    int cardKind;
    QStringList captions;
  };
  const Case cases[] = {
      {2, {"SAVE-B", "SAVE-A", "SAVE-C"}},  // file-name order: "B.XPS" < "a.psu" < "c.sps"
      {1, {"BESLES-1"}},
      {0, {}},
  };
  for (const Case& c : cases) {
    QStringList captions;
    for (const PcItem& item : ListPcSaves(dir.path(), c.cardKind)) captions << item.caption;
    EXPECT_EQ(captions, c.captions) << c.cardKind;
  }
}

TEST_F(PcLibraryTest, TitlesAndIconsPerArchive) {
  Bytes ps1InPsu = Psu(0x9000 | 0x27, "BESLES-2", {{"BESLES-2", Ps1Header("In PSU")}});
  Write(Path("1.psu"), Psu(0x8427, "WITH-TITLE", {{"data.bin", Bytes(1500, 7)}, {"icon.sys", IconSys("  Rez  ")}}));
  Write(Path("2.psu"), Psu(0x8427, "NO-ICONSYS", {{"data.bin", Bytes(10, 1)}}));
  Write(Path("3.psu"), ps1InPsu);
  Write(Path("4.psu"), Psu(0x1234, "ODD-MODE", {}));  // no save directory: not a save at all
  Write(Path("5.psu"), Psu(0x8427, "SJIS", {{"icon.sys", IconSys("\x82\x60\x82\x61")}}));
  const auto items = ListPcSaves(dir.path(), 2);
  ASSERT_EQ(items.size(), 4);
  struct Expect {
    const char* caption;
    QString title;
    bool icon;
  };
  const Expect expected[] = {
      {"WITH-TITLE", "Rez", true},
      {"NO-ICONSYS", "", true},
      {"BESLES-2", "In PSU", true},
      {"SJIS", QString::fromUtf8("ＡＢ"), true},
  };
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(items[i].caption, expected[i].caption);
    EXPECT_EQ(items[i].title, expected[i].title) << expected[i].caption;
    EXPECT_EQ(!items[i].icon.isNull(), expected[i].icon) << expected[i].caption;
    EXPECT_EQ(ReadArchiveTitle(items[i].path), expected[i].title) << expected[i].caption;
  }
  // The PS1 icon is drawn from the save's own colours: 2 x 2 pixels per source pixel.
  EXPECT_EQ(items[2].icon.pixel(0, 0), qRgb(248, 0, 0));
  EXPECT_EQ(items[2].icon.pixel(1, 1), qRgb(248, 0, 0));
  EXPECT_EQ(items[2].icon.pixel(2, 0), qRgb(0, 0, 0));
}

TEST_F(PcLibraryTest, ShortAndBrokenArchivesAreLeftOut) {
  Bytes hugeLength = Psu(0x8427, "HUGE", {{"data.bin", Bytes(10, 1)}});
  Put32(hugeLength, 2 * 512 + 512 + 4, 0xFFFFFFFFu);  // the file entry claims 4 GB
  Bytes truncatedRecord = Xps("T", "CUT");
  truncatedRecord.resize(truncatedRecord.size() - 10);
  Write(Path("a.psu"), Bytes(300, 0));
  Write(Path("b.psu"), hugeLength);
  Write(Path("c.xps"), Xps("No record", "", false));
  Write(Path("d.xps"), truncatedRecord);
  Write(Path("e.ps1"), Bytes(100, 'Q'));
  // A file whose data runs past its end is no save the card could take.
  EXPECT_TRUE(ListPcSaves(dir.path(), 2).isEmpty());
  EXPECT_TRUE(ListPcSaves(dir.path(), 1).isEmpty());
}

// The content decides: every format of the table is listed for its card kind, whatever the
// file's name, with the title on one line and the save's size.
TEST_F(PcLibraryTest, EveryReadableFormatWithItsTitleAndSize) {
  Bytes twoLines = IconSys("Line one  Line two");
  twoLines[6] = 10;  // the second line starts at byte 10 of the title
  Write(Path("a.psu"), Psu(0x8427, "PS2-PSU", {{"icon.sys", twoLines}, {"data.bin", Bytes(1500, 7)}}));
  Write(Path("b.mcs"), Ps1File('Q', "BESLES-MCS", "Mcs title"));
  Write(Path("c.ps1"), Ps1File('Q', "BESLES-PS1", "Ps1 title"));
  Write(Path("d.sav"), Psu(0x8427, "PS2-ODD-NAME", {{"data.bin", Bytes(10, 1)}}));
  Write(Path("e.sav"), Bytes(9000, 0x51));  // nothing the table reads
  struct Expect {
    const char* caption;
    QString title;
    int kilobytes;
    const char* format;
  };
  const std::pair<int, std::vector<Expect>> cases[] = {
      {2, {{"PS2-PSU", "Line one Line two", 3, "psu"}, {"PS2-ODD-NAME", "", 1, "psu"}}},
      {1, {{"BESLES-MCS", "Mcs title", 8, "mcs"}, {"BESLES-PS1", "Ps1 title", 8, "ps1"}}},
  };
  for (const auto& [cardKind, expected] : cases) {
    const auto items = ListPcSaves(dir.path(), cardKind);
    ASSERT_EQ(items.size(), static_cast<qsizetype>(expected.size())) << cardKind;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const PcItem& item = items[static_cast<qsizetype>(i)];
      EXPECT_EQ(item.caption, expected[i].caption);
      EXPECT_EQ(item.title, expected[i].title) << expected[i].caption;
      EXPECT_EQ(item.kilobytes, expected[i].kilobytes) << expected[i].caption;
      ASSERT_NE(item.format, nullptr);
      EXPECT_EQ(item.format->id, expected[i].format) << expected[i].caption;
      EXPECT_FALSE(item.icon.isNull()) << expected[i].caption;
      EXPECT_EQ(ReadArchiveTitle(item.path), expected[i].title) << expected[i].caption;
    }
  }
  EXPECT_EQ(FindPcFile(dir.path(), 1, "BESLES-MCS"), "b.mcs");
  EXPECT_EQ(FindPcFile(dir.path(), 2, "PS2-ODD-NAME"), "d.sav");
}

// A file larger than any card is never read: a stray disc image does not stall the list.
TEST_F(PcLibraryTest, FilesLargerThanAnyCardAreNotRead) {
  Write(Path("a.psu"), Psu(0x8427, "SMALL", {}));
  Write(Path("b.psu"), Psu(0x8427, "HUGE", {}));
  QFile huge(Path("b.psu"));
  ASSERT_TRUE(huge.resize(65LL * 1024 * 1024));  // sparse: nothing is written
  QStringList captions;
  for (const PcItem& item : ListPcSaves(dir.path(), 2)) captions << item.caption;
  EXPECT_EQ(captions, QStringList{"SMALL"});
  EXPECT_TRUE(FindPcFile(dir.path(), 2, "HUGE").isEmpty());
}

TEST_F(PcLibraryTest, FindPcFileByCardKind) {
  Write(Path("a.ps1"), Ps1File('X', "SAME", "not a save file"));
  Write(Path("b.ps1"), Ps1File('Q', "SAME", "t"));
  Write(Path("c.psu"), Psu(0x8427, "SAME", {}));
  Write(Path("d.xps"), Xps("x", "ONLY-XPS"));
  Write(Path("e.psu"), Psu(0x8427, "TWICE", {}));
  Write(Path("f.psu"), Psu(0x8427, "TWICE", {}));
  struct Case {
    int cardKind;
    const char* name;
    const char* file;
  };
  const Case cases[] = {
      {1, "SAME", "b.ps1"},  // a.ps1 does not start with "Q"
      {2, "SAME", "c.psu"},
      {2, "  SAME  ", "c.psu"},
      {1, "ONLY-XPS", ""},  // a PS2 archive never belongs to a PS1 card save
      {2, "ONLY-XPS", "d.xps"},
      {2, "TWICE", "e.psu"},
      {1, "TWICE", ""},
      {2, "MISSING", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindPcFile(dir.path(), c.cardKind, c.name), QString(c.file)) << c.cardKind << " " << c.name;
  }
}

TEST_F(PcLibraryTest, CardSaveIconFromItsArchive) {
  Write(Path("a.xps"), Xps("x", "FROM-XPS"));
  Write(Path("b.psu"), Psu(0x8427, "FROM-PSU", {}));
  EXPECT_EQ(CardSaveIcon(dir.path(), "FROM-XPS"), ListIconImage(ListIcon::XpsArchive));
  EXPECT_EQ(CardSaveIcon(dir.path(), "FROM-PSU"), ListIconImage(ListIcon::Ps2Save));
  EXPECT_EQ(CardSaveIcon(dir.path(), "NONE"), ListIconImage(ListIcon::NoArchive));
}

// A named pipe or a device in the library folder is no archive: reading it would wait for a
// writer that never comes and hang the window.
TEST_F(PcLibraryTest, PipesInTheFolderAreNeverOpened) {
  Write(Path("b.psu"), Psu(0x8427, "REAL", {}));
  ASSERT_EQ(mkfifo(Path("a.psu").toLocal8Bit().constData(), 0600), 0);
  ASSERT_TRUE(QFile::link("/dev/zero", Path("c.xps")));
  const std::pair<const char*, std::function<QString()>> calls[] = {
      {"ListPcSaves",
       [this] {
         QStringList captions;
         for (const PcItem& item : ListPcSaves(dir.path(), 2)) captions << item.caption;
         return captions.join(',');
       }},
      {"FindPcFile", [this] { return FindPcFile(dir.path(), 2, "REAL"); }},
      {"CardSaveIcon",
       [this] { return CardSaveIcon(dir.path(), "REAL") == ListIconImage(ListIcon::Ps2Save) ? "psu" : "other"; }},
  };
  const QString expected[] = {"REAL", "b.psu", "psu"};
  int i = 0;
  for (const auto& [name, call] : calls) {
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << name << " waits on the pipe";
      // Let the waiting reader go: a writer comes and leaves at once.
      const int fd = ::open(Path("a.psu").toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    EXPECT_EQ(result.get(), expected[i++]) << name;
  }
}

// A PS2 save's still is kept on disk by its icon's content: a library listed again (by this or
// a later run) takes it from there instead of drawing it.
TEST_F(PcLibraryTest, Ps2IconStillsComeFromTheDiskCache) {
  const std::vector<uint8_t> sys = MakeIconSys("t", 0, "list.ico");
  const std::vector<uint8_t> model = MakeDemoIconModel(2);
  Write(Path("a.psu"), Psu(0x8427, "SAVE-A", {{"icon.sys", sys}, {"list.ico", model}}));
  QTemporaryDir cacheDir;
  SaveIconCache cache(cacheDir.path());
  const auto first = ListPcSaves(dir.path(), 2, &cache);
  ASSERT_EQ(first.size(), 1);
  EXPECT_EQ(first[0].icon, RenderPs2IconStill(sys, model));
  const QStringList stills = QDir(cache.Folder() + "/stills").entryList(QDir::Files);
  ASSERT_EQ(stills.size(), 1);

  // The kept still stands in for the drawing: what the file holds is what is shown.
  QImage marked(32, 32, QImage::Format_ARGB32);
  marked.fill(Qt::red);
  ASSERT_TRUE(marked.save(cache.Folder() + "/stills/" + stills[0], "PNG"));
  for (const QImage& icon : {ListPcSaves(dir.path(), 2, &cache).value(0).icon,
                             CardSaveIcons(dir.path(), &cache).For("SAVE-A")}) {
    EXPECT_EQ(icon.convertToFormat(QImage::Format_ARGB32), marked);
  }
}

TEST_F(PcLibraryTest, SampleXpsNameAndTitle) {
  const QString samples = test::SamplesDir();
  if (samples.isEmpty()) GTEST_SKIP() << "samples folder absent";
  ASSERT_TRUE(QFile::copy(samples + "/BESCES-50501REZ.xps", Path("rez.xps")));
  ASSERT_TRUE(QFile::copy(samples + "/BESCES-50501REZ.psu", Path("rez.psu")));
  const auto items = ListPcSaves(dir.path(), 2);
  ASSERT_EQ(items.size(), 2);
  for (const PcItem& item : items) EXPECT_EQ(item.caption, "BESCES-50501REZ") << item.path.toStdString();
  // Both show the save's own icon.sys title (the XPS header's ASCII copy is not used).
  EXPECT_EQ(items[0].title, QString::fromUtf8("Ｒｅｚ"));
  EXPECT_EQ(items[1].title, QString::fromUtf8("Ｒｅｚ"));
  EXPECT_EQ(items[0].format->id, "psu");
  EXPECT_EQ(items[1].format->id, "xps");
  EXPECT_EQ(items[0].kilobytes, items[1].kilobytes);
}

}  // namespace
}  // namespace memdeck::ui
