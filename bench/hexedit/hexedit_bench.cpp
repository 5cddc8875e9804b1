// Times the hex edit control on a 1 KB and a 16 MB buffer: a full repaint of 40 rows, a caret
// move with its repaint, a single-byte insert (typed in insert mode, with its undo record)
// with and without the repaint, and an overwrite. Small and large runs alternate so both see
// the same machine load; the best of 61 runs is printed (the least disturbed by other work
// on the machine) with the ratio large / small. Painting and caret
// moves should cost the same at both sizes; an insert moves the buffer's tail (a memmove of
// up to 16 MB), which stays far below a frame.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "memdeck/hexedit/hex_edit.h"

namespace {

struct Fixture {
  explicit Fixture(std::size_t size) {
    hex.resize(hex.Metrics().TotalWidth() + 40, 40 * hex.Metrics().charHeight);
    hex.show();
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    hex.LoadFromBytes(std::span<const std::uint8_t>(data));
    hex.GotoByte(static_cast<std::int64_t>(size / 2));  // the middle: an insert moves half the data
    target = QImage(hex.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  }
  void Repaint() {
    QPainter p(&target);
    hex.viewport()->render(&p);
  }
  memdeck::THexEdit hex;
  QImage target;
};

double Micros(const std::function<void()>& fn) {
  QElapsedTimer timer;
  timer.start();
  fn();
  return static_cast<double>(timer.nsecsElapsed()) / 1000.0;
}

double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Runs op on both fixtures in turn and prints the best times.
void Compare(const char* what, Fixture& small, Fixture& large, const std::function<void(Fixture&)>& op) {
  constexpr int kRuns = 61;
  op(small);  // warm up caches and glyphs
  op(large);
  std::vector<double> a, b;
  for (int i = 0; i < kRuns; ++i) {
    a.push_back(Micros([&] { op(small); }));
    b.push_back(Micros([&] { op(large); }));
  }
  const double ma = Best(a), mb = Best(b);
  std::printf("%-36s %10.1f us %10.1f us   ratio %7.2f\n", what, ma, mb, mb / ma);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  Fixture small(1024);
  Fixture large(16u << 20);
  std::printf("%-36s %13s %13s\n", "", "1 KB", "16 MB");
  Compare("repaint (40 rows)", small, large, [](Fixture& f) { f.Repaint(); });
  Compare("caret move + repaint", small, large, [](Fixture& f) {
    f.hex.Model().MoveCaret(32);
    f.hex.Model().MoveCaret(-31);
    f.Repaint();
  });
  Compare("insert 1 byte + undo record + repaint", small, large, [](Fixture& f) {
    f.hex.SetInsertMode(true);
    f.hex.Model().GotoByte(f.hex.DataSize() / 2);  // the high nibble: typing inserts
    f.hex.Model().TypeHexDigit('a');
    f.Repaint();
  });
  Compare("insert 1 byte + undo record", small, large, [](Fixture& f) {
    f.hex.SetInsertMode(true);
    f.hex.Model().GotoByte(f.hex.DataSize() / 2);
    f.hex.Model().TypeHexDigit('c');
  });
  Compare("overwrite 1 nibble + repaint", small, large, [](Fixture& f) {
    f.hex.SetInsertMode(false);
    f.hex.Model().TypeHexDigit('b');
    f.Repaint();
  });
  return 0;
}
