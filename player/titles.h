#pragma once
// The player's title texts: the program title names the application until the window is first
// shown and captions the lookup's message boxes; the window title is the application and window
// title from the first showing on.

#include <QString>

namespace zvt {

inline const QString kPlayerProgramTitle = QStringLiteral("Zarvo Vesmora Tandorel (Player)");
inline const QString kPlayerWindowTitle = QStringLiteral("Zarvo Vesmora Tandorel (Player) 2019");

}  // namespace zvt
