/*
 * Builds a temporary program folder whose configuration names one recording folder and one
 * station, encodes five seconds of sweep (44100 * 5 frames) into an MP3 there, and then opens the
 * player window on it. It selects a date and hour, starts playback, and saves a screenshot before
 * and after toggling the display.
 */
#include <gtest/gtest.h>
#include <QCalendarWidget>
#include <QSpinBox>
#include <QTest>
#include <fstream>
#include "core/audio/mp3_writer.h"
#include "player/main_window.h"
#include "tests/support/test_support.h"
TEST(Shot, Grab) {
    zvt::test::TempDir home;
    std::filesystem::create_directories(home / "a");
    std::ofstream(home / "cfg.ini") << "[Geral]\nEmissoras=1\n[Local]\nR1=" << (home / "a").string() << "\n[Emissoras]\nR1=Radio\n";
    {
        zvt::Mp3Writer w(home / "a" / "1012261000a1012261010.mp3", zvt::Mp3Settings{128, 7});
        auto t = zvt::test::makeSweep(100, 15000, -3, 44100 * 5);
        w.encode(t.data(), t.size());
        w.finish();
    }
    zvt::PlayerWindowOptions o;
    o.programFolder = home.path;
    o.showMessage = [](zvt::PlayerMessageKind, const QString&, const QString& t) { qWarning() << t; };
    zvt::FrmPlay w(std::move(o));
    w.show();
    w.findChild<QCalendarWidget*>("Calendario")->setSelectedDate(QDate(2026, 12, 10));
    w.findChild<QSpinBox*>("LedHora")->setValue(10);
    w.play();
    // The waits keep the event loop running so playback and repaints can move on before each grab.
    QTest::qWait(2000);
    w.grab().save("/tmp/player.png");
    w.toggleDisplay();
    QTest::qWait(300);
    w.grab().save("/tmp/player2.png");
}
