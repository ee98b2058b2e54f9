#pragma once
// The recorder's title texts. The program title names the application until the window is first
// shown, captions the start-up settings boxes and is the tray icon's tip; the window title is
// the application and window title from the first showing of the window on.

#include <QString>

namespace zvt {

inline const QString kProgramTitle = QStringLiteral("Zarvo Vesmora Tandorel");
inline const QString kWindowTitle = QStringLiteral("Zarvo Vesmora Tandorel 2019");
// The maker's web site, opened in the system browser from the about line.
inline const QString kMakerSite = QStringLiteral("https://www.zarvovesmora.com.br/");

}  // namespace zvt
