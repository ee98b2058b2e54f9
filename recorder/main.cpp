// The recorder's entry: one recorder per installation, then the main window and the message loop.

#include <QApplication>

#include "core/platform/log.h"
#include "core/platform/paths.h"
#include "core/platform/single_instance.h"
#include "recorder/artwork.h"
#include "recorder/main_window.h"
#include "recorder/termination_signals.h"
#include "recorder/titles.h"
#include "translation/language_list.h"

int main(int argc, char** argv) {
    const std::filesystem::path folder = zvt::programFolder();
    zvt::log::openFile(folder / "ZarvoVesmoraTandorel.log");

    // A second recorder ends here, before it has a window or a tray icon. A lock that cannot be
    // taken for any other reason ends it too: two recorders would write the same segment files.
    zvt::SingleInstanceLock instance;
    if (!instance.tryAcquire(folder)) {
        zvt::log::info("not starting a second recorder: " + instance.error());
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZarvoVesmoraTandorel"));
    QApplication::setApplicationVersion(QStringLiteral(ZVT_VERSION));
    QApplication::setApplicationDisplayName(zvt::kProgramTitle);
    QApplication::setWindowIcon(zvt::artwork::programIcon());
    // The program lives on in the tray with its window hidden; it ends only through the window.
    QApplication::setQuitOnLastWindowClosed(false);

    zvt::TerminationSignals termination;
    if (!termination.installed()) {
        zvt::log::warning("termination signals cannot be watched: " +
                          termination.error().toStdString());
    }

    // The language chosen in the settings panel ([System] iIdioma, a position in the list of the
    // recorder's own language file), as the player applies it too: active before the window is
    // created, so that the texts of start-up come from it, then applied to the window.
    // A termination signal while the window is still being created (a start-up message box may
    // be waiting for the operator) ends every event loop, so that start-up finishes without
    // showing anything more, and the program ends before its message loop would begin.
    int earlySignal = 0;
    const QMetaObject::Connection duringStartup =
        QObject::connect(&termination, &zvt::TerminationSignals::terminationRequested, &app,
                         [&earlySignal](int signalNumber) {
                             earlySignal = signalNumber;
                             QCoreApplication::exit(0);
                         });

    const std::filesystem::path languageFile = zvt::translation::ownLanguageFile();
    zvt::translation::activateStoredLanguage(
        languageFile, zvt::translation::storedLanguageIndex(zvt::settingsFile()));
    zvt::FrmGravar window;
    zvt::translation::applyStoredLanguage(window, languageFile,
                                          window.controller().settings().iIdioma, "recorder");
    QObject::disconnect(duringStartup);
    if (earlySignal != 0) {
        zvt::log::info("signal " + std::to_string(earlySignal) +
                       " received during start-up: ending");
        window.endProgram();
        return 0;
    }
    QObject::connect(&window, &zvt::FrmGravar::finished, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(
        &termination, &zvt::TerminationSignals::terminationRequested, &window,
        [&window](int signalNumber) {
            zvt::log::info("signal " + std::to_string(signalNumber) + " received: ending");
            window.endProgram();
        });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     &zvt::FrmGravar::handleSessionEnd);
    window.show();
    zvt::log::info("recorder running, process " +
                   std::to_string(QCoreApplication::applicationPid()));
    const int status = app.exec();
    zvt::log::info("recorder ended");
    return status;
}
