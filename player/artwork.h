#pragma once
// The player's pictures, drawn in code so that the program carries no image files: the window's
// skin, the logo, the title-bar glyphs and the transport glyphs.

#include <QPainterPath>
#include <QPixmap>
#include <QSize>

namespace zvt::player_artwork {

inline constexpr QSize kWindowSize{526, 516};
inline constexpr QSize kSkinSize{525, 515};
inline constexpr QSize kLogoSize{36, 36};
inline constexpr QSize kGlyphSize{22, 22};

// The outline of the window: a panel with rounded corners; outside it the window is cut away.
QPainterPath skinOutline(QSize size);
// The background inside the outline: a dark blue-grey panel with a lighter title band and a
// recessed field behind the calendar and the controls.
QPixmap skin(QSize size);

// A speaker cone with sound waves on a round plate.
QPixmap logo();

enum class Glyph { Minimise, Close };
QPixmap glyph(Glyph which);

// The transport's glyphs in the colour given, filling `size` with a small margin.
enum class Transport { Play, Pause, Stop };
QPixmap transportGlyph(Transport which, QSize size, const QColor& colour);

}  // namespace zvt::player_artwork
