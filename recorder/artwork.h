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

QPixmap recordPicture();  // a red disc
QPixmap stopPicture();    // a square

enum class Glyph { Settings, Display, Close, Hide, Minimise };
QPixmap glyph(Glyph which);

// The program icon: a red recording dot on a dark round plate, in the usual icon sizes.
QIcon programIcon();

// The outline of the window: a rounded panel filling `size`.
QPainterPath skinOutline(QSize size);

}  // namespace zvt::artwork
