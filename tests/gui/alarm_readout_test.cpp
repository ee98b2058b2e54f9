// The window's alarm read-out: red while a station is silent, the archive forecast otherwise.

#include <gtest/gtest.h>

#include <functional>

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include "core/audio/wav_file.h"
#include "tests/gui/recorder_window_fixture.h"
#include "tests/support/process.h"

namespace zvt::test {
namespace {

// Polls `condition` every 50 ms through QTest::qWait, which keeps the event loop turning so the
// window's timers and read-outs can change meanwhile; it returns false once more than `timeoutMs`
// has passed without the condition holding.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QTest::qWait(50);
    }
    return true;
}

using RecorderWindowAlarm = RecorderWindowTest;

TEST_F(RecorderWindowAlarm, SilenceTurnsTheReadOutRedAndSoundBringsTheForecastBack) {
    // The TempoSilencio setting of 2 lets the silence alarm trip within the 20-second wait below.
    writeSettings({{"Alarme", "TempoSilencio", "2"}});
    writeWavFile(home / "tone.wav", makeTone(440, 440, -20, 44100 * 8));
    FrmGravar& w = openWindow();
    auto* readout = child<QLabel>("lblAlarme");
    ASSERT_NE(readout, nullptr);
    // Idle, with a disk read-out: the forecast.
    EXPECT_TRUE(waitUntil([&] { return readout->text().startsWith("Espaço livre para "); }, 5000))
        << readout->text().toStdString();

    w.startRecording();
    ASSERT_TRUE(w.controller().isRecording());
    // Nothing is playing into the captured source yet, so the first station goes silent and its
    // alarm text appears.
    EXPECT_TRUE(waitUntil([&] { return readout->text().contains("R1: SILÊNCIO"); }, 20000))
        << readout->text().toStdString();
    EXPECT_TRUE(readout->text().startsWith("ALARME "));
    // The red colour of the alarm state is carried by the label's style sheet.
    EXPECT_TRUE(readout->styleSheet().contains("#ff2020"));
    EXPECT_EQ(w.controller().stationStatus(0).alarm, AlarmState::Silence);

    // Playing the tone through the "air" device brings sound back, so the read-out must return to
    // the forecast with its style sheet cleared and the station's alarm cleared.
    ChildProcess play({"/usr/bin/paplay", "--device=air", (home / "tone.wav").string()});
    EXPECT_TRUE(waitUntil([&] { return readout->text().startsWith("Espaço livre para "); }, 20000))
        << readout->text().toStdString();
    EXPECT_TRUE(readout->styleSheet().isEmpty());
    EXPECT_EQ(w.controller().stationStatus(0).alarm, AlarmState::Clear);
    w.stopRecording();
}

}  // namespace
}  // namespace zvt::test
