// The player's main window: its components, start-up from cfg.ini, the spinners, the lookup's
// messages, and playback of real segments into the test sound server (null sink "air").

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "core/audio/mp3_writer.h"
#include "player/main_window.h"
#include "player/pause_button.h"
#include "tests/support/qt/wait.h"
#include "tests/support/test_support.h"
#include "widgets/led_display.h"
#include "widgets/led_spin_number.h"

namespace zvt::test {
namespace {

// The title every lookup message box must carry.
const QString kTitle = QStringLiteral("Zarvo Vesmora Tandorel (Player)");

// One collected message: its box kind, title and text.
struct ShownMessage {
    PlayerMessageKind kind;
    QString title;
    QString text;
};

// A player over a fresh program folder, with one station whose archive folder is `archive`,
// and its messages collected instead of shown.
class PlayerWindowTest : public ::testing::Test {
  protected:
    // Writes cfg.ini with CRLF line endings and two station slots: R1 at archive(), named Rádio
    // Um, and R2 at /nowhere with an empty name. `stationCount` decides how many are listed and
    // may be a non-number.
    void writeSettings(const std::string& stationCount = "1") {
        std::filesystem::create_directories(archive());
        std::ofstream cfg(home / "cfg.ini");
        cfg << "[Geral]\r\nEmissoras=" << stationCount << "\r\n"
            << "[Local]\r\nR1=" << archive().string() << "\r\nR2=/nowhere\r\n"
            << "[Emissoras]\r\nR1=Rádio Um\r\nR2=\r\n"
            << "[System]\r\niIdioma=-1\r\n";
    }

    // Opens the player over the temp folder with the default language file and collects each
    // message instead of showing it.
    FrmPlay& openWindow() {
        PlayerWindowOptions options;
        options.programFolder = home.path;
        options.showMessage = [this](PlayerMessageKind kind, const QString& title,
                                     const QString& text) {
            messages.push_back({kind, title, text});
        };
        window = std::make_unique<FrmPlay>(std::move(options));
        window->show();
        return *window;
    }

    template <typename T = QWidget>
    T* child(const char* name) const {
        // Records a test failure naming the child when none has that object name; the null is
        // still returned.
        auto* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* name) const { return child(name)->property("text").toString(); }

    // The archive folder of station R1, created by writeSettings().
    std::filesystem::path archive() const { return home / "Audios" / "Emissora1"; }

    // A segment in the station folder: consecutive tones (Hz, seconds) at -12 dBFS.
    void writeSegment(const std::string& name,
                      std::initializer_list<std::pair<double, double>> tones) {
        // Encodes at 128 kbit/s, the bit rate the LedBit read-out is expected to show during
        // playback.
        Mp3Writer writer(archive() / name, Mp3Settings{128, 7});
        for (const auto& [freq, seconds] : tones) {
            // Same frequency on both channels, with `seconds` × 44,100 frames; for example, 0.5 s
            // gives 22,050 frames.
            const auto tone =
                makeTone(freq, freq, -12.0, static_cast<std::size_t>(seconds * 44100));
            writer.encode(tone.data(), tone.size());
        }
        writer.finish();
    }

    // Sets the calendar date and the hour and minute spinners, which together choose the moment
    // play() looks for.
    void choose(QDate date, int hour, int minute) {
        child<QCalendarWidget>("Calendario")->setSelectedDate(date);
        child<QSpinBox>("LedHora")->setValue(hour);
        child<QSpinBox>("LedMinuto")->setValue(minute);
    }

    PauseButton::Face face() const { return child<PauseButton>("BPausePequeno")->face(); }
    // BPlay is a checkable button, and checked is its sunken state.
    bool playSunken() const { return child<QPushButton>("BPlay")->isChecked(); }

    TempDir home;
    std::vector<ShownMessage> messages;
    std::unique_ptr<FrmPlay> window;
};

// 10 December 2026, the day that names starting with 101226 belong to.
const QDate kDay(2026, 12, 10);

TEST_F(PlayerWindowTest, ComponentsCarryTheirNamesPlacesAndTexts) {
    writeSettings();
    openWindow();
    // A fixed window size with no system frame.
    EXPECT_EQ(window->size(), QSize(526, 516));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));

    const struct {
        const char* name;
        QRect geometry;  // in the parent's coordinates; empty: not checked
        QString text;    // empty: not checked
    } cases[] = {
        {"ImgLogo", {10, 6, 36, 36}, {}},
        {"BMinimizar", {468, 8, 22, 22}, {}},
        {"BSair", {488, 8, 22, 22}, {}},
        {"Calendario", {86, 36, 351, 313}, {}},
        {"Label9", {}, "Local"},
        {"ComboDiretorio", {86, 370, 352, 22}, {}},
        {"Panel3", {86, 400, 128, 50}, {}},
        {"Label4", {}, "Hora"},
        {"Label5", {}, "Minuto"},
        {"LedHora", {8, 16, 50, 27}, {}},
        {"LedMinuto", {70, 16, 50, 27}, {}},
        {"PDisplay", {212, 400, 225, 50}, {}},
        {"Contador", {}, "00:00:00"},
        {"Label8", {}, "KHz"},
        {"LBit", {}, "KBit/s"},
        {"Panel1", {86, 448, 351, 29}, {}},
        {"BPlay", {2, 2, 80, 25}, "F10"},
        {"BStop", {80, 2, 35, 25}, {}},
        {"Panel4", {116, 2, 233, 25}, {}},
        {"TBProgress", {0, 3, 218, 18}, {}},
        {"BPausePequeno", {216, 5, 16, 16}, {}},
        {"lblSobre1", {8, 482, 513, 16}, "Zarvo Vesmora Tandorel (Player) 2019"},
        {"lblLocalArquivosAudioInexistente", {}, "Local dos arquivos de áudio inexistente!"},
        {"lblArquivoAudioNaoEncontrado", {}, "Arquivo de áudio não encontrado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* widget = child(c.name);
        // A missing child has already failed in child(), and skipping it avoids dereferencing
        // null.
        if (!widget) continue;
        if (!c.geometry.isEmpty()) {
            EXPECT_EQ(widget->geometry(), c.geometry);
        }
        if (!c.text.isEmpty()) {
            EXPECT_EQ(widget->property("text").toString(), c.text);
        }
    }
    // These start hidden: the two message labels only supply captions, and CBIdiomas and Oscope
    // are not shown at start.
    for (const char* hidden : {"lblLocalArquivosAudioInexistente", "lblArquivoAudioNaoEncontrado",
                               "CBIdiomas", "Oscope"}) {
        EXPECT_FALSE(child(hidden)->isVisible()) << hidden;
    }
    EXPECT_TRUE(child("Spectrum")->isVisible());
    EXPECT_EQ(child<QPushButton>("BPlay")->toolTip(), "Executa a música selecionada...");
    EXPECT_EQ(child("BSair")->toolTip(), "Sair");
    EXPECT_EQ(child("BMinimizar")->toolTip(), "Minimizar");

    // The state after the first showing.
    EXPECT_EQ(window->windowTitle(), "Zarvo Vesmora Tandorel (Player) 2019");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Zarvo Vesmora Tandorel (Player) 2019");
    // The calendar starts on today's date and both spinners start at 0.
    EXPECT_EQ(child<QCalendarWidget>("Calendario")->selectedDate(), QDate::currentDate());
    EXPECT_EQ(child<QSpinBox>("LedHora")->value(), 0);
    EXPECT_EQ(child<QSpinBox>("LedMinuto")->value(), 0);
    // The rate and bit read-outs stay disabled until a file plays.
    EXPECT_FALSE(child("LedRate")->isEnabled());
    EXPECT_FALSE(child("LedBit")->isEnabled());
    EXPECT_FALSE(playSunken());
    EXPECT_EQ(face(), PauseButton::Face::Play);
    auto* stations = child<QComboBox>("ComboDiretorio");
    ASSERT_EQ(stations->count(), 1);
    // Each entry is the folder followed by the station name in parentheses.
    EXPECT_EQ(stations->currentText(), QString::fromStdString(archive().string()) + " (Rádio Um)");
    EXPECT_TRUE(messages.empty());
}

TEST_F(PlayerWindowTest, StationListFromTheSettings) {
    writeSettings("2");
    openWindow();
    auto* stations = child<QComboBox>("ComboDiretorio");
    ASSERT_EQ(stations->count(), 2);
    EXPECT_EQ(stations->currentIndex(), 0);
    // R2 has an empty name, so its parentheses are empty.
    EXPECT_EQ(stations->itemText(1), "/nowhere ()");
    window.reset();

    // An unreadable station count is reported in the error box and leaves the list empty.
    writeSettings("dois");
    // 'dois' makes the count unreadable, so the error box carries the conversion message and no
    // station is listed.
    openWindow();
    EXPECT_EQ(child<QComboBox>("ComboDiretorio")->count(), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, PlayerMessageKind::Error);
    EXPECT_EQ(messages[0].text, "'dois' is not a valid integer value");
}

TEST_F(PlayerWindowTest, SpinnersWrapAndMinutesDoNotCarry) {
    openWindow();
    auto* hour = child<LedSpinNumber>("LedHora");
    auto* minute = child<LedSpinNumber>("LedMinuto");
    // Stepping down from 0 wraps to 23 and up from 23 wraps to 0, and the text keeps two digits.
    hour->stepDown();
    EXPECT_EQ(hour->value(), 23);
    EXPECT_EQ(hour->text(), "23");
    hour->stepUp();
    EXPECT_EQ(hour->value(), 0);
    EXPECT_EQ(hour->text(), "00");
    hour->setValue(5);
    minute->setValue(59);
    // 59 steps up to 0 while the hour stays 5.
    minute->stepUp();
    EXPECT_EQ(minute->value(), 0);
    EXPECT_EQ(hour->value(), 5) << "a minute that wraps does not carry";
    minute->stepDown();
    EXPECT_EQ(minute->value(), 59);
    EXPECT_EQ(hour->value(), 5);
}

// The lookup's messages, in information boxes titled with the program title; nothing starts.
TEST_F(PlayerWindowTest, PlayReportsWhatItCannotFind) {
    // No cfg.ini: no station, so no folder; the small button acts as Play when idle.
    openWindow();
    // With no cfg.ini, play() and a click on the idle small button each report the missing
    // location, giving two messages.
    window->play();
    QTest::mouseClick(child("BPausePequeno"), Qt::LeftButton);
    ASSERT_EQ(messages.size(), 2u);
    for (const ShownMessage& m : messages) {
        EXPECT_EQ(m.kind, PlayerMessageKind::Information);
        EXPECT_EQ(m.title, kTitle);
        EXPECT_EQ(m.text, "Local dos arquivos de áudio inexistente!");
    }
    window.reset();
    messages.clear();

    writeSettings();
    writeSegment("1012261000a1012261010.mp3", {{440.0, 0.5}});
    openWindow();
    // The only segment ends at 10:10, so 10:11 falls outside it and nothing is found.
    choose(kDay, 10, 11);
    QTest::mouseClick(child("BPlay"), Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, kTitle);
    EXPECT_EQ(messages[0].text, "Arquivo de áudio não encontrado...");
    // The click toggles BPlay on, and after the failed lookup it must be off again.
    EXPECT_FALSE(playSunken()) << "the button's own toggle is undone";
    EXPECT_EQ(window->transport().state(), TransportState::Idle);

    // The labels' captions are what is shown, so a translated caption is shown translated.
    child<QLabel>("lblArquivoAudioNaoEncontrado")->setText("Audio file not found");
    // The text comes from the label at the time of the message, with an ellipsis added.
    window->play();
    EXPECT_EQ(messages.back().text, "Audio file not found...");
}

TEST_F(PlayerWindowTest, DisplaySwapAndSliderHint) {
    openWindow();
    QWidget* spectrum = child("Spectrum");
    QWidget* scope = child("Oscope");
    // Double-clicking one display hides it and shows the other, in both directions.
    QTest::mouseDClick(spectrum, Qt::LeftButton);
    EXPECT_FALSE(spectrum->isVisible());
    EXPECT_TRUE(scope->isVisible());
    QTest::mouseDClick(scope, Qt::LeftButton);
    EXPECT_TRUE(spectrum->isVisible());
    EXPECT_FALSE(scope->isVisible());

    auto* slider = child<QSlider>("TBProgress");
    // The slider's tooltip shows its value as a percentage.
    slider->setValue(37);
    EXPECT_EQ(slider->toolTip(), "37%");
}

// Play from a chosen minute: the file starts at that minute, the counter shows the time of day,
// the read-outs describe the file; pause, resume and stop change the controls as they should.
TEST_F(PlayerWindowTest, PlaysFromTheChosenMinuteWithPauseAndStop) {
    writeSettings();
    // 65 s in all: 60 s at 440 Hz, then 5 s at 1 kHz.
    writeSegment("1012261000a1012261010.mp3", {{440.0, 60.0}, {1000.0, 5.0}});
    openWindow();
    // 10:01 is one minute after the segment's 10:00 start, so playback begins 60,000 ms in.
    choose(kDay, 10, 1);
    QTest::mouseClick(child("BPlay"), Qt::LeftButton);
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    Transport& transport = window->transport();
    ASSERT_EQ(transport.state(), TransportState::Playing) << transport.lastError();
    EXPECT_GE(transport.positionMs(), 60000);
    EXPECT_TRUE(playSunken());
    EXPECT_EQ(face(), PauseButton::Face::Pause);
    // 44 is 44,100 Hz in kHz, and 128 is the encoder's kbit/s.
    EXPECT_EQ(text("LedRate"), "44");
    EXPECT_EQ(text("LedBit"), "128");
    EXPECT_TRUE(child("LedRate")->isEnabled());
    EXPECT_TRUE(waitFor([&] { return text("Contador") == "10:01:01"; }, 3000))
        << text("Contador").toStdString();
    // 60 s of 65 s is 92.3%; about half a second later, at 60.45 s, the slider reaches 93.
    EXPECT_TRUE(waitFor([&] { return child<QSlider>("TBProgress")->value() >= 93; }, 1000));

    QTest::mouseClick(child("BPausePequeno"), Qt::LeftButton);
    EXPECT_EQ(transport.state(), TransportState::Paused);
    EXPECT_EQ(face(), PauseButton::Face::Play);
    EXPECT_TRUE(playSunken());
    // Lets pending display updates pass after pausing, then checks that the counter stays the same
    // for 1.2 s.
    QTest::qWait(300);
    const QString frozen = text("Contador");
    QTest::qWait(1200);
    EXPECT_EQ(text("Contador"), frozen);
    QTest::mouseClick(child("BPausePequeno"), Qt::LeftButton);
    EXPECT_EQ(transport.state(), TransportState::Playing);
    EXPECT_EQ(face(), PauseButton::Face::Pause);

    // Stop returns to Idle, resets the counter and the slider to zero, and unchecks BPlay.
    QTest::mouseClick(child("BStop"), Qt::LeftButton);
    EXPECT_EQ(transport.state(), TransportState::Idle);
    EXPECT_EQ(text("Contador"), "00:00:00");
    EXPECT_EQ(child<QSlider>("TBProgress")->value(), 0);
    EXPECT_FALSE(playSunken());
    EXPECT_EQ(face(), PauseButton::Face::Play);
    EXPECT_EQ(text("LedRate"), "44") << "the read-outs keep the last file";
}

// Releasing the slider seeks to its percentage of the file; while it is held the display tick
// leaves it alone; a seek while paused plays on.
TEST_F(PlayerWindowTest, SliderSeeks) {
    writeSettings();
    // 20 s of tone, so 50% of the file is 10,000 ms.
    writeSegment("1012261000a1012261010.mp3", {{440.0, 20.0}});
    openWindow();
    choose(kDay, 10, 0);
    window->play();
    Transport& transport = window->transport();
    ASSERT_EQ(transport.state(), TransportState::Playing) << transport.lastError();
    QTest::mouseClick(child("BPausePequeno"), Qt::LeftButton);
    ASSERT_EQ(transport.state(), TransportState::Paused);

    auto* slider = child<QSlider>("TBProgress");
    // While the slider is held down, the display tick must leave the dragged position alone.
    slider->setSliderDown(true);
    slider->setSliderPosition(50);
    // Runs one display update directly.
    window->displayTick();
    EXPECT_EQ(slider->value(), 50) << "the tick moved the slider under the operator's hand";
    // Releasing the slider seeks to 50%, which is 10,000 ms, and resumes from Paused; the 500 ms
    // bound leaves room for the playback done since then.
    slider->setSliderDown(false);
    EXPECT_EQ(transport.state(), TransportState::Playing);
    EXPECT_EQ(face(), PauseButton::Face::Pause);
    EXPECT_GE(transport.positionMs(), 10000);
    EXPECT_LT(transport.positionMs(), 10500);
    EXPECT_TRUE(waitFor([&] { return text("Contador") == "10:00:10"; }, 1000))
        << text("Contador").toStdString();
}

// When a segment ends the next one follows without a gap, the counter takes the next
// segment's start, the slider starts again; after the last one playback stops.
TEST_F(PlayerWindowTest, ContinuesIntoTheNextSegmentsAndStopsAfterTheLast) {
    writeSettings();
    // Two 1.5 s segments back to back, the second starting at 10:10.
    writeSegment("1012261000a1012261010.mp3", {{440.0, 1.5}});
    writeSegment("1012261010a1012261020.mp3", {{1000.0, 1.5}});
    openWindow();
    choose(kDay, 10, 0);
    window->play();
    Transport& transport = window->transport();
    ASSERT_EQ(transport.state(), TransportState::Playing) << transport.lastError();

    // The transport moves to the second file by itself when the first ends.
    ASSERT_TRUE(
        waitFor([&] { return transport.file().filename() == "1012261010a1012261020.mp3"; }, 4000));
    // One second into the second file, the counter reads its start, 10:10, plus 1 s.
    EXPECT_TRUE(waitFor([&] { return text("Contador") == "10:10:01"; }, 2000))
        << text("Contador").toStdString();
    EXPECT_TRUE(playSunken());
    EXPECT_EQ(face(), PauseButton::Face::Pause);

    // After the last segment ends, playback stops on its own and the controls return to their idle
    // state.
    ASSERT_TRUE(waitFor([&] { return transport.state() == TransportState::Idle; }, 4000));
    EXPECT_EQ(text("Contador"), "00:00:00");
    EXPECT_FALSE(playSunken());
    EXPECT_EQ(face(), PauseButton::Face::Play);
    EXPECT_EQ(child<QSlider>("TBProgress")->value(), 0);
}

// A recording that runs on past midnight: Play at 23:55 finds the segment that crosses midnight
// and the continuation follows into the next day, moving the calendar with it.
TEST_F(PlayerWindowTest, ContinuationFollowsTheRecordingIntoTheNextDay) {
    writeSettings();
    // This segment starts at 23:55 on the 10th and ends at 00:05 on the 11th, where the next one
    // starts.
    writeSegment("1012262355a1112260005.mp3", {{440.0, 1.0}});
    writeSegment("1112260005a1112260015.mp3", {{1000.0, 1.0}});
    openWindow();
    choose(kDay, 23, 55);
    window->play();
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    Transport& transport = window->transport();
    // The crossing segment is found on the 10th at 23:55.
    EXPECT_EQ(transport.file().filename(), "1012262355a1112260005.mp3");
    ASSERT_TRUE(
        waitFor([&] { return transport.file().filename() == "1112260005a1112260015.mp3"; }, 4000));
    // When playback moves into the 11th's segment, the calendar follows to that day.
    EXPECT_TRUE(waitFor(
        [&] { return child<QCalendarWidget>("Calendario")->selectedDate() == QDate(2026, 12, 11); },
        1000));
    // The prefix 00:05:0 allows anywhere from 0 to 9 seconds into the second segment.
    EXPECT_TRUE(waitFor([&] { return text("Contador").startsWith("00:05:0"); }, 1000))
        << text("Contador").toStdString();
}

// Play at 00:01 finds the segment that began at 23:55 the day before, six minutes into it; the
// counter reads the time of day after midnight, not 24:01.
TEST_F(PlayerWindowTest, CounterRunsOnPastMidnight) {
    writeSettings();
    {
        // Six minutes of silence, then a tone: the cheapest long file to encode.
        Mp3Writer writer(archive() / "1012262355a1112260005.mp3", Mp3Settings{32, 9});
        // Silence is encoded one minute at a time: six calls of 2,646,000 frames each make the 6
        // minutes.
        const auto silence = makeTone(0.0, 0.0, -12.0, 60 * 44100);
        for (int minute = 0; minute < 6; ++minute) writer.encode(silence.data(), silence.size());
        const auto tone = makeTone(440.0, 440.0, -12.0, 5 * 44100);
        writer.encode(tone.data(), tone.size());
        writer.finish();
    }
    openWindow();
    // 00:01 on the 11th is six minutes after the segment's 23:55 start on the 10th, so playback
    // begins at 360,000 ms.
    choose(QDate(2026, 12, 11), 0, 1);
    window->play();
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    Transport& transport = window->transport();
    ASSERT_EQ(transport.state(), TransportState::Playing) << transport.lastError();
    EXPECT_GE(transport.positionMs(), 6 * 60000);
    // One second in, the counter reads 00:01:01, because the time of day wraps at midnight.
    EXPECT_TRUE(waitFor([&] { return text("Contador") == "00:01:01"; }, 3000))
        << text("Contador").toStdString();
}

// Play while a segment plays: the new one replaces it.
TEST_F(PlayerWindowTest, PlayWhilePlayingStartsTheNewSegment) {
    writeSettings();
    writeSegment("1012261000a1012261010.mp3", {{440.0, 5.0}});
    // A second segment four hours later, at 14:00.
    writeSegment("1012261400a1012261410.mp3", {{1000.0, 5.0}});
    openWindow();
    choose(kDay, 10, 0);
    window->play();
    ASSERT_EQ(window->transport().state(), TransportState::Playing);
    // Picks 14:00 while the 10:00 segment is still playing.
    choose(kDay, 14, 0);
    QTest::mouseClick(child("BPlay"), Qt::LeftButton);
    EXPECT_EQ(window->transport().file().filename(), "1012261400a1012261410.mp3");
    EXPECT_EQ(window->transport().state(), TransportState::Playing);
    EXPECT_TRUE(playSunken());
    EXPECT_EQ(face(), PauseButton::Face::Pause);
    // The counter shows 14:00 plus the few seconds already played of the new file.
    EXPECT_TRUE(text("Contador").startsWith("14:00:0")) << text("Contador").toStdString();
}

}  // namespace
}  // namespace zvt::test
