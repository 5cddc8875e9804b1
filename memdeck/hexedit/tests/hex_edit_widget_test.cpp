#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <memory>
#include <vector>

#include "memdeck/hexedit/hex_edit.h"
#include "memdeck/hexedit/hex_edit_clipboard.h"

namespace memdeck {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Seq(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

class HexEditWidget : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "hexedit_widget_tests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }

  void SetUp() override {
    hex = std::make_unique<THexEdit>();
    hex->SetMessageFunction([this](const QString& m) { messages.push_back(m); });
    hex->show();
    SetVisibleRows(10);
  }

  // Sizes the control so exactly `rows` full lines fit.
  void SetVisibleRows(int rows) {
    const int ch = hex->Metrics().charHeight;
    hex->resize(hex->Metrics().TotalWidth() + 60, 200);
    QApplication::processEvents();
    hex->resize(hex->width(), 200 + rows * ch - hex->viewport()->height());
    QApplication::processEvents();
    ASSERT_EQ(hex->VisibleRows(), rows);
  }

  Bytes Data() const {
    const QByteArray b = hex->Bytes();
    return Bytes(b.begin(), b.end());
  }

  QPoint HexCell(std::int64_t byte, bool lowNibble = false) const {
    const auto& m = hex->Metrics();
    const int line = static_cast<int>(byte / 16 - hex->TopRow());
    const int col = static_cast<int>(byte % 16);
    return {m.HexX() + (3 * col + (lowNibble ? 1 : 0)) * m.charWidth + 2 - hex->HScroll() * m.charWidth,
            line * m.charHeight + m.charHeight / 2};
  }

  void Mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent ev(type, QPointF(pos), QPointF(hex->viewport()->mapToGlobal(pos)), button, buttons, mods);
    QApplication::sendEvent(hex->viewport(), &ev);
  }

  std::unique_ptr<THexEdit> hex;
  std::vector<QString> messages;
};

// One key of a sequence: a character (ch != 0) or a key code with modifiers.
struct Key {
  int key = 0;
  Qt::KeyboardModifiers mods = Qt::NoModifier;
  char ch = 0;
};
Key K(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { return {key, mods, 0}; }
Key C(char ch) { return {0, Qt::NoModifier, ch}; }
constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Shift = Qt::ShiftModifier;

struct KeyCase {
  const char* name;
  Bytes start;
  std::int64_t startNibble;
  std::vector<Key> keys;
  Bytes expect;
  std::int64_t nibble;
  bool selActive;
  std::int64_t selStart, selEnd;
};

TEST_F(HexEditWidget, KeySequences) {
  const std::vector<KeyCase> cases = {
      {"hex digits overwrite", {0x3C, 0}, 1, {C('7'), C('a')}, {0x7A, 0}, 3, false, 0, 0},
      {"non-digits are ignored", {0x3C, 0}, 1, {C('g'), C('Z'), C(' ')}, {0x3C, 0}, 1, false, 0, 0},
      {"tab to the character pane", {0, 0}, 1, {K(Qt::Key_Tab), C('A'), C('b')}, {0x41, 0x62}, 4, false, 0, 0},
      {"arrows move by nibble", Seq(4), 1, {K(Qt::Key_Right), K(Qt::Key_Right), K(Qt::Key_Left)}, Seq(4), 2, false, 0, 0},
      {"shift right selects", Seq(16), 1, {K(Qt::Key_Right, Shift), K(Qt::Key_Right, Shift), K(Qt::Key_Right, Shift)},
       Seq(16), 4, true, 0, 1},
      {"shift left grows backward", Seq(16), 11, {K(Qt::Key_Left, Shift), K(Qt::Key_Left, Shift)}, Seq(16), 9, true, 4, 5},
      {"plain move hides the selection", Seq(16), 1, {K(Qt::Key_Right, Shift), K(Qt::Key_Right)}, Seq(16), 3, false, 0, 0},
      {"down and up by a row", Seq(64), 3, {K(Qt::Key_Down), K(Qt::Key_Down), K(Qt::Key_Up)}, Seq(64), 35, false, 0, 0},
      {"end then home", Seq(20), 33, {K(Qt::Key_End), K(Qt::Key_End), K(Qt::Key_Home)}, Seq(20), 33, false, 0, 0},
      {"end on the short last row", Seq(20), 33, {K(Qt::Key_End)}, Seq(20), 40, false, 0, 0},
      {"ctrl end, ctrl shift home", Seq(100), 21, {K(Qt::Key_End, Ctrl), K(Qt::Key_Home, Ctrl | Shift)}, Seq(100), 1, true, 0, 99},
      {"ctrl left / right by a byte", Seq(8), 2, {K(Qt::Key_Right, Ctrl), K(Qt::Key_Right, Ctrl), K(Qt::Key_Left, Ctrl)}, Seq(8), 4,
       false, 0, 0},
      {"ctrl+k b / k selects, h hides", Seq(32), 9,
       {K(Qt::Key_K, Ctrl), K(Qt::Key_B), K(Qt::Key_Right, Ctrl), K(Qt::Key_Right, Ctrl), K(Qt::Key_Right, Ctrl),
        K(Qt::Key_Right, Ctrl), K(Qt::Key_Right, Ctrl), K(Qt::Key_K, Ctrl), K(Qt::Key_K), K(Qt::Key_K, Ctrl), K(Qt::Key_H)},
       Seq(32), 19, false, 4, 9},
      {"ctrl+k h shows it again", Seq(32), 9,
       {K(Qt::Key_K, Ctrl), K(Qt::Key_B), K(Qt::Key_Right, Ctrl), K(Qt::Key_K, Ctrl), K(Qt::Key_K), K(Qt::Key_K, Ctrl),
        K(Qt::Key_H), K(Qt::Key_K, Ctrl), K(Qt::Key_H)},
       Seq(32), 11, true, 4, 5},
      {"bookmark set and recalled", Seq(64), 81, {K(Qt::Key_3, Ctrl | Shift), K(Qt::Key_Home, Ctrl), K(Qt::Key_3, Ctrl)}, Seq(64), 81,
       false, 0, 0},
      {"bookmark through ctrl+q", Seq(64), 81, {K(Qt::Key_K, Ctrl), K(Qt::Key_5), K(Qt::Key_Home, Ctrl), K(Qt::Key_Q, Ctrl), K(Qt::Key_5)},
       Seq(64), 81, false, 0, 0},
      {"undo and redo keys", {0, 0}, 1, {C('F'), C('1'), K(Qt::Key_Z, Ctrl), K(Qt::Key_Z, Ctrl), K(Qt::Key_Y, Ctrl)}, {0xF0, 0}, 2,
       false, 0, 0},
      {"select all", Seq(40), 1, {K(Qt::Key_A, Ctrl)}, Seq(40), 1, true, 0, 39},
      {"insert mode types new bytes", {0, 0}, 1, {K(Qt::Key_Insert), C('1'), C('2'), C('3')}, {0x12, 0x30, 0, 0}, 4, false, 0, 0},
      {"delete and backspace in insert mode", Seq(5), 5,
       {K(Qt::Key_Delete), K(Qt::Key_Insert), K(Qt::Key_Delete), K(Qt::Key_Backspace)}, {0, 3, 4}, 3, false, 0, 0},
      {"ctrl+j only changes the drawing", Seq(4), 1, {K(Qt::Key_J, Ctrl)}, Seq(4), 1, false, 0, 0},
  };
  for (const KeyCase& c : cases) {
    hex->LoadFromBytes(std::span<const std::uint8_t>(c.start));
    hex->SetInsertMode(false);
    hex->Model().MoveCaretTo(c.startNibble);
    for (const Key& k : c.keys) {
      if (k.ch != 0) QTest::keyClick(hex.get(), k.ch, k.mods);
      else QTest::keyClick(hex.get(), static_cast<Qt::Key>(k.key), k.mods);
    }
    EXPECT_EQ(Data(), c.expect) << c.name;
    EXPECT_EQ(hex->NibblePos(), c.nibble) << c.name;
    EXPECT_EQ(hex->SelActive(), c.selActive) << c.name;
    if (c.selActive || c.selStart != 0 || c.selEnd != 0) {
      EXPECT_EQ(hex->SelStart(), c.selStart) << c.name;
      EXPECT_EQ(hex->SelEnd(), c.selEnd) << c.name;
    }
    EXPECT_TRUE(messages.empty()) << c.name;
  }
}

TEST_F(HexEditWidget, PageKeysKeepTheViewInRange) {
  hex->LoadFromBytes(Seq(1600));  // 100 rows, 10 visible
  EXPECT_EQ(hex->verticalScrollBar()->maximum(), 90);
  hex->Model().MoveCaretTo(4 * 32 + 1);
  QTest::keyClick(hex.get(), Qt::Key_PageDown);
  EXPECT_EQ(hex->TopRow(), 9);
  EXPECT_EQ(hex->Model().CaretRow(), 13);
  for (int i = 0; i < 20; ++i) QTest::keyClick(hex.get(), Qt::Key_PageDown);
  EXPECT_EQ(hex->TopRow(), 90);
  EXPECT_EQ(hex->verticalScrollBar()->value(), 90);
  EXPECT_EQ(hex->Model().CaretRow(), 94);
  for (int i = 0; i < 20; ++i) QTest::keyClick(hex.get(), Qt::Key_PageUp, Shift);
  EXPECT_EQ(hex->TopRow(), 0);
  EXPECT_EQ(hex->Model().CaretRow(), 4);
  EXPECT_TRUE(hex->SelActive());
  EXPECT_EQ(hex->SelStart(), 4 * 16);
  // A caret far below the view: the view follows it and never passes the last page.
  hex->SetSelection(0, 0);
  hex->ClearSelection();
  hex->Model().SetCaretPos(99 * 32 + 1);
  QTest::keyClick(hex.get(), Qt::Key_PageDown);
  EXPECT_LE(hex->TopRow(), 90);
  EXPECT_GE(hex->Model().CaretRow(), hex->TopRow());
  EXPECT_LT(hex->Model().CaretRow(), hex->TopRow() + 10);
}

TEST_F(HexEditWidget, WithoutCaretKeysScrollAndTypingIsOff) {
  hex->LoadFromBytes(Seq(1600));
  hex->SetOptions(hoAllowSelect | hoAutoHideSelection);  // no caret, so no editing either
  QTest::keyClick(hex.get(), Qt::Key_Down);
  QTest::keyClick(hex.get(), Qt::Key_Down);
  QTest::keyClick(hex.get(), Qt::Key_Right);
  QTest::keyClick(hex.get(), 'f');
  EXPECT_EQ(hex->TopRow(), 2);
  EXPECT_EQ(hex->NibblePos(), 1);
  EXPECT_EQ(Data(), Seq(1600));
  QTest::keyClick(hex.get(), Qt::Key_End);
  EXPECT_EQ(hex->TopRow(), 90);
  QTest::keyClick(hex.get(), Qt::Key_Home);
  EXPECT_EQ(hex->TopRow(), 0);
  QTest::keyClick(hex.get(), Qt::Key_Right, Shift);  // extending needs the caret
  EXPECT_FALSE(hex->SelActive());
}

TEST_F(HexEditWidget, LoadFromFileResetsTheView) {
  EXPECT_FALSE(hex->LoadFromFile(QStringLiteral("/nonexistent/hexedit.bin")));
  EXPECT_EQ(hex->DataSize(), 0);
  QTest::keyClick(hex.get(), 'a');  // an empty control ignores keys
  EXPECT_EQ(hex->DataSize(), 0);
  hex->LoadFromBytes(Seq(1600));
  hex->GotoByte(1500);
  QTest::keyClick(hex.get(), 'f');
  ASSERT_TRUE(hex->Modified());
  const QString path = QStringLiteral("hexedit_load_test.bin");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\x01\x02\x03", 3);
  }
  ASSERT_TRUE(hex->LoadFromFile(path));
  QFile::remove(path);
  EXPECT_EQ(Data(), (Bytes{1, 2, 3}));
  EXPECT_EQ(hex->TopRow(), 0);
  EXPECT_EQ(hex->NibblePos(), 1);
  EXPECT_FALSE(hex->Modified());
  EXPECT_FALSE(hex->CanUndo());
  EXPECT_EQ(hex->verticalScrollBar()->maximum(), 0);
}

TEST_F(HexEditWidget, WheelScrollsAndCtrlDownPullsTheCaret) {
  hex->LoadFromBytes(Seq(1600));
  QWheelEvent down(QPointF(50, 50), QPointF(hex->viewport()->mapToGlobal(QPoint(50, 50))), QPoint(), QPoint(0, -240),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(hex->viewport(), &down);
  EXPECT_EQ(hex->TopRow(), 2);
  EXPECT_EQ(hex->NibblePos(), 1);  // the wheel leaves the caret alone
  QTest::keyClick(hex.get(), Qt::Key_Down, Ctrl);
  EXPECT_EQ(hex->TopRow(), 3);
  EXPECT_EQ(hex->Model().CaretRow(), 3);  // pulled onto the first line
}

TEST_F(HexEditWidget, FindAndGotoScrollTheCaretIntoView) {
  Bytes data = Seq(1600);
  data[1000] = 0xDE;
  data[1001] = 0xAD;
  hex->LoadFromBytes(data);
  EXPECT_TRUE(hex->FindHex(QStringLiteral("dead"), false));
  EXPECT_EQ(hex->CaretByte(), 1000);
  EXPECT_EQ(hex->TopRow(), 1000 / 16 - 9);
  EXPECT_FALSE(hex->FindHex(QStringLiteral("dead"), true));
  hex->SetSelection(3, 4);
  hex->GotoPosition(17);
  EXPECT_FALSE(hex->SelActive());
  EXPECT_EQ(hex->CaretByte(), 17);
  EXPECT_EQ(hex->TopRow(), 1);
}

TEST_F(HexEditWidget, ClipboardCarriesBothFormats) {
  QClipboard* clip = QGuiApplication::clipboard();
  hex->LoadFromBytes(Bytes{0x41, 0x00, 0x42, 0x43});
  auto marker = std::make_unique<QMimeData>();
  marker->setText(QStringLiteral("untouched"));
  clip->setMimeData(marker.release());
  QTest::keyClick(hex.get(), Qt::Key_C, Ctrl);  // no selection: clipboard unchanged
  EXPECT_EQ(clip->text(), QStringLiteral("untouched"));

  hex->SetSelection(0, 2);
  QTest::keyClick(hex.get(), Qt::Key_C, Ctrl);
  const QMimeData* md = clip->mimeData();
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(md->data(QString::fromLatin1(kHexEditMimeType)), QByteArray("A\0B", 3));
  EXPECT_EQ(md->text(), QStringLiteral("A"));  // text stops at the zero byte

  hex->ClearSelection();
  hex->GotoByte(3);
  QTest::keyClick(hex.get(), Qt::Key_V, Ctrl);  // the private format pastes whole
  EXPECT_EQ(Data(), (Bytes{0x41, 0x00, 0x42, 0x41, 0x00, 0x42, 0x43}));
  EXPECT_EQ(hex->CaretByte(), 3);

  clip->setText(QStringLiteral("AB"));
  hex->LoadFromBytes(Bytes{0x00});
  hex->PasteFromClipboard();
  EXPECT_EQ(Data(), (Bytes{0x41, 0x42, 0x00}));
  clip->setText(QString::fromUtf8("\xE3\x81\x82"));  // beyond Latin-1: its UTF-8 bytes
  hex->LoadFromBytes(Bytes{0x00});
  hex->PasteFromClipboard();
  EXPECT_EQ(Data(), (Bytes{0xE3, 0x81, 0x82, 0x00}));

  hex->LoadFromBytes(Bytes{1, 2, 3, 4});
  hex->SetSelection(1, 2);
  QTest::keyClick(hex.get(), Qt::Key_X, Ctrl);
  EXPECT_EQ(Data(), (Bytes{1, 4}));
  EXPECT_EQ(clip->mimeData()->data(QString::fromLatin1(kHexEditMimeType)), QByteArray("\x02\x03", 2));
  EXPECT_TRUE(hex->Undo());
  EXPECT_EQ(Data(), (Bytes{1, 2, 3, 4}));
}

TEST_F(HexEditWidget, ErrorsBecomeMessagesNotExceptions) {
  hex->LoadFromBytes(Seq(8));
  QSignalSpy changes(hex.get(), &THexEdit::changed);
  QTest::keyClick(hex.get(), Qt::Key_A, Ctrl);
  QTest::keyClick(hex.get(), Qt::Key_X, Ctrl);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], QStringLiteral("Cannot delete whole buffer"));
  EXPECT_EQ(Data(), Seq(8));
  EXPECT_FALSE(hex->CanUndo());
  EXPECT_EQ(changes.count(), 0);

  hex->LoadFromBytes(Bytes{7});
  hex->SetInsertMode(true);
  QTest::keyClick(hex.get(), Qt::Key_Delete);
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(Data(), (Bytes{7}));

  const QFont before = hex->font();
  EXPECT_THROW(hex->SetEditorFont(QFont(QStringLiteral("DejaVu Serif"), 12)), EHexEdit);
  hex->setFont(QFont(QStringLiteral("DejaVu Serif"), 12));
  EXPECT_EQ(hex->font(), before);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[2], QStringLiteral("Font must have the same width"));
}

TEST_F(HexEditWidget, DragSelectsAndAutoScrollRunsFromTheEventLoop) {
  hex->LoadFromBytes(Seq(1600));
  Mouse(QEvent::MouseButtonPress, HexCell(10), Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, HexCell(2), Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, HexCell(2), Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(hex->SelActive());
  EXPECT_EQ(hex->SelStart(), 2);
  EXPECT_EQ(hex->SelEnd(), 10);
  EXPECT_EQ(hex->CaretByte(), 2);

  // Shift+click extends from the far end of the selection.
  Mouse(QEvent::MouseButtonPress, HexCell(40), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  Mouse(QEvent::MouseButtonRelease, HexCell(40), Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
  EXPECT_EQ(hex->SelStart(), 10);
  EXPECT_EQ(hex->SelEnd(), 40);

  hex->GotoByte(30 * 16);  // top row 21
  ASSERT_EQ(hex->TopRow(), 21);
  const std::int64_t anchor = 21 * 16 + 3;
  Mouse(QEvent::MouseButtonPress, HexCell(anchor), Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, QPoint(HexCell(anchor).x(), -5), Qt::NoButton, Qt::LeftButton);
  QTest::qWait(200);  // the event loop runs while the view scrolls
  const std::int64_t scrolledTo = hex->TopRow();
  EXPECT_LT(scrolledTo, 20);
  EXPECT_EQ(hex->SelEnd(), anchor);
  EXPECT_EQ(hex->SelStart(), scrolledTo * 16 + 3);
  Mouse(QEvent::MouseButtonRelease, QPoint(HexCell(anchor).x(), -5), Qt::LeftButton, Qt::NoButton);
  QTest::qWait(120);
  EXPECT_EQ(hex->TopRow(), scrolledTo);  // the release stopped it
  EXPECT_EQ(hex->SelStart(), scrolledTo * 16 + 3);
}

TEST_F(HexEditWidget, ClickLandsOnTheByteUnderThePointerWhenScrolled) {
  hex->resize(hex->Metrics().TotalWidth() / 2, hex->height());
  QApplication::processEvents();
  hex->LoadFromBytes(Seq(64));
  hex->horizontalScrollBar()->setValue(4);
  ASSERT_EQ(hex->HScroll(), 4);
  Mouse(QEvent::MouseButtonPress, HexCell(5, true), Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, HexCell(5, true), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(hex->NibblePos(), 12);
}

TEST_F(HexEditWidget, PaintsRowsSelectionAndCaret) {
  Bytes data(40);
  const char text[] = "memdeck \x83\x81\x83\x82\x83\x8a\x81\x5b\x83\x4a\x81\x5b\x83\x68 \xB1\xB2 data";
  std::copy(text, text + sizeof text - 1, data.begin());
  data[38] = 0x00;
  data[39] = 0xFF;
  hex->LoadFromBytes(data);
  hex->SetSelection(2, 5);
  hex->GotoByte(20);
  hex->setFocus();
  QApplication::processEvents();
  const QImage image = hex->viewport()->grab().toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_TRUE(hex->grab().save(QStringLiteral("hexedit_grab.png")));

  const auto& m = hex->Metrics();
  const auto pixel = [&](int cell, int line) {
    return image.pixelColor(kHexMargin + cell * m.charWidth, line * m.charHeight + 1);
  };
  const THexEditColors colors;
  EXPECT_EQ(pixel(10 + 3 * 2, 0), colors.SelectionBackColor);      // byte 2 digits
  EXPECT_EQ(pixel(10 + 3 * 4 + 2, 0), colors.SelectionBackColor);  // separator inside the band
  EXPECT_EQ(pixel(10 + 3 * 5 + 2, 0), colors.HexBackColor);        // not after the last byte
  EXPECT_EQ(pixel(10 + 3 * 6, 0), colors.HexBackColor);
  EXPECT_EQ(pixel(58 + 3, 0), colors.SelectionBackColor);          // character pane
  EXPECT_EQ(pixel(58 + 4, 1), colors.CaretBackColor);  // caret byte 20's character
  EXPECT_EQ(pixel(10 + 3 * 9, 2), colors.CharBackColor);           // past the data: blank
}

}  // namespace
}  // namespace memdeck
