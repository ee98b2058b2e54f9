#pragma once
// The recorder's pictures, drawn in code so that the program carries no image files: the record
// and stop images, the small image-button glyphs, the program icon and the window's skin.

#include <QIcon>
#include <QPainterPath>
#include <QPixmap>
#include <QSize>

namespace zvt::artwork {

inline constexpr QSize kRecordButtonSize{64, 65};
inline constexpr QSize kGlyphSize{22, 22};

QPixmap recordPicture();         // a red disc
QPixmap stopPicture();           // a square
QPixmap recordPressedPicture();  // the same, darker and sunk in
QPixmap stopPressedPicture();

enum class Glyph { Settings, Display, Close, Hide, Minimise };
QPixmap glyph(Glyph which);

// The program icon: a red recording dot on a dark round plate, in the usual icon sizes.
QIcon programIcon();

// The tray menu's pictures, by their index in the menu's picture list: 0 close, 1 hide,
// 2 restore, 3 record, 4 stop.
QIcon menuPicture(int index);

// The eight frames of the tray animation (frame 1 .. 8), 32 x 32: the program icon with a lit
// segment running round its rim. Frame 5 is also the idle icon shown after a recording ends.
inline constexpr int kIconFrames = 8;
inline constexpr int kIdleIconFrame = 5;
QIcon iconFrame(int frame);

// The outline of the window: a rounded panel filling `size`.
QPainterPath skinOutline(QSize size);

}  // namespace zvt::artwork
