// The program's own pictures, drawn in code: the shaped window backgrounds, the list icons
// and the small status icons.
#pragma once

#include <QImage>
#include <QPixmap>

namespace memdeck::ui {

// 500 x 530 main window picture; pure blue pixels are outside the window's shape.
QImage MainBackground();
// 400 x 140 picture of the notice and completion windows; aqua pixels are outside.
QImage MessageBackground();

enum class ListIcon { Ps2Save, XpsArchive, SpsArchive, NoArchive };
QImage ListIconImage(ListIcon icon);  // 32 x 32

enum class CardIcon { Ps2, Ps1, Zedeze, Unknown };
QPixmap CardKindPixmap(CardIcon icon);  // 30 x 20
QPixmap UsbPixmap();                    // 40 x 20

enum class Arrow { Down, Up, Right, Left };
QPixmap ArrowPixmap(Arrow arrow, int width, int height);
QPixmap MinimisePixmap();  // 25 x 24
QPixmap ClosePixmap();     // 25 x 24

// The program icon (also installed as an SVG for the desktop menu).
QImage ProgramIcon(int size);

// 32 x 32 picture of a PS1 save icon (16-colour table + first 16 x 16 frame, 416 bytes);
// a null image when fewer bytes are given.
QImage Ps1IconImage(const unsigned char* data, std::size_t length);

}  // namespace memdeck::ui
