// The player's entry: the main window and the message loop. Any number of players may run at
// once, each with its own window; closing the window ends the program.

#include <QApplication>

#include <string>

#include "core/platform/log.h"
#include "core/platform/paths.h"
#include "player/main_window.h"
#include "player/titles.h"

int main(int argc, char** argv) {
    zvt::log::openFile(zvt::programFolder() / "ZarvoVesmoraTandorelPlayer.log");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZarvoVesmoraTandorelPlayer"));
    QApplication::setApplicationVersion(QStringLiteral(ZVT_VERSION));
    QApplication::setApplicationDisplayName(zvt::kPlayerProgramTitle);

    zvt::FrmPlay window;
    window.show();
    zvt::log::info("player running, process " + std::to_string(QCoreApplication::applicationPid()));
    return app.exec();
}
