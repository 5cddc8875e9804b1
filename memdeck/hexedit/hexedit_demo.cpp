// memdeck-hexedit FILE: opens FILE in the hex edit control, to try the control alone.
// Ctrl+S writes the changes back to FILE.
#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QShortcut>
#include <QStatusBar>
#include <cstdio>
#include <exception>

#include "memdeck/hexedit/hex_edit.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("memdeck-hexedit"));
  const QStringList args = QApplication::arguments();
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: memdeck-hexedit FILE\n");
    return 2;
  }
  const QString path = args[1];
  QMainWindow window;
  auto* hex = new memdeck::THexEdit(&window);
  window.setCentralWidget(hex);
  try {
    if (!hex->LoadFromFile(path)) {
      std::fprintf(stderr, "memdeck-hexedit: %s: no such file\n", qPrintable(path));
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "memdeck-hexedit: %s\n", e.what());
    return 1;
  }
  const auto refresh = [&] {
    window.setWindowTitle((hex->Modified() ? QStringLiteral("*") : QString()) + QFileInfo(path).fileName());
    window.statusBar()->showMessage(QStringLiteral("Offset %1 of %2   %3")
                                        .arg(hex->CaretByte(), 8, 16, QLatin1Char('0'))
                                        .arg(hex->DataSize())
                                        .arg(hex->InsertMode() ? QStringLiteral("INS") : QStringLiteral("OVR")));
  };
  QObject::connect(hex, &memdeck::THexEdit::changed, &window, refresh);
  QObject::connect(hex, &memdeck::THexEdit::caretMoved, &window, refresh);
  QObject::connect(hex, &memdeck::THexEdit::insertModeChanged, &window, refresh);
  auto* save = new QShortcut(QKeySequence::Save, &window);
  QObject::connect(save, &QShortcut::activated, &window, [&] {
    try {
      hex->SaveToFile(path);
      hex->SetModified(false);
      refresh();
    } catch (const std::exception& e) {
      QMessageBox::critical(&window, QString(), QString::fromLocal8Bit(e.what()));
    }
  });
  refresh();
  window.resize(hex->Metrics().TotalWidth() + 60, 600);
  window.show();
  hex->setFocus();
  return QApplication::exec();
}
