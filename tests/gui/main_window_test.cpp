// The recorder's main window: its components, start-up, the tray menu, and the ways it ends.
// Recording tests capture from the test sound server's null-sink monitor.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include <QAction>
#include <QDate>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include "core/archive/format_catalogue.h"
#include "core/archive/stamps.h"
#include "tests/gui/recorder_window_fixture.h"
#include "tests/support/qt/wait.h"
#include "widgets/clickable_label.h"
#include "widgets/led_display.h"

namespace zvt::test {
namespace {

// Reads the "text" property, so one helper serves QLabel, LedDisplay and any other widget that has
// that property. A null widget gives an empty string, so a missing child fails the comparison
// instead of crashing the test.
QString textOf(const QWidget* widget) {
    return widget ? widget->property("text").toString() : "";
}

// A sound system whose one source refuses to open.
class RefusingBackend : public CaptureBackend {
  public:
    // Lists one source but throws from start(), so pressing record fails after the device list has
    // been read.
    std::vector<CaptureDevice> listDevices() override { return {{"busy", "Busy source"}}; }
    std::unique_ptr<CaptureStream> start(const CaptureDevice&, FrameRing&) override {
        throw CaptureError("the source is busy");
    }
};

// A sound system that cannot be reached.
class UnreachableBackend : public CaptureBackend {
  public:
    // Both calls throw, so loading the settings meets the failure as well as any start.
    std::vector<CaptureDevice> listDevices() override {
        throw CaptureError("no sound server answers");
    }
    std::unique_ptr<CaptureStream> start(const CaptureDevice&, FrameRing&) override {
        throw CaptureError("no sound server answers");
    }
};

using RecorderWindowStartup = RecorderWindowTest;

TEST_F(RecorderWindowStartup, ComponentsCarryTheirInitialTexts) {
    openWindow();
    struct Case {
        const char* name;
        QString text;
    };
    // The expected texts are for a window opened with no settings written by this test. LFormato
    // is compared with the caption that applyFormat gives for "4" rather than a literal string.
    const Case cases[] = {
        {"LedLabelRadios", "Emissora1"},
        {"LFormato", QString::fromStdString(applyFormat("4").caption)},
        {"LDias", "00"},
        {"LTempo", "00:00:00"},
        {"LOcupado", "0 MB"},
        {"LLivre", "0 MB"},
        {"lblSobre1", "Zarvo Vesmora Tandorel"},
        {"LabelGravar", "Gravar"},
        {"LabelParar", "Parar"},
        {"lblNecessarioPararGravacaoAntesFinalizarSistema",
         "É necessário parar a gravação antes de finalizar o sistema!"},
        {"lblNecessarioPararGravacaoAntesDesligarWindows",
         "É necessário parar a gravação antes de desligar o Windows!"},
    };
    for (const Case& c : cases) EXPECT_EQ(textOf(child(c.name)), c.text) << c.name;

    // The fixed labels in front of and between the read-outs.
    QStringList labels;
    // The fixed labels have no names to look up, so every label's text is gathered and searched
    // instead.
    for (const QLabel* label : window->findChildren<QLabel*>()) labels << label->text();
    for (const char* fixed :
         {"FORMATO:", "DURAÇÃO:", "Dias e", "Horas", "ESPAÇO OCUPADO:", "ESPAÇO LIVRE EM DISCO:"}) {
        EXPECT_TRUE(labels.contains(QString::fromUtf8(fixed))) << fixed;
    }

    const struct {
        const char* name;
        const char* tip;
    } tips[] = {{"BConfig", "Configurações"},
                {"BEqualizador", "Display"},
                {"BSair", "Fechar"},
                {"BOcultar", "Ocultar"},
                {"BMinimizar", "Minimizar"}};
    // The child is dereferenced directly here, so a missing button crashes the test rather than
    // failing it.
    for (const auto& t : tips) EXPECT_EQ(child(t.name)->toolTip(), QString::fromUtf8(t.tip));

    EXPECT_EQ(child<QProgressBar>("ProgressEspaco")->format(), "ESPAÇO OCUPADO");
    // Both warnings start hidden. Their captions are the texts that the refusal in
    // ExitButtonIsRefusedWhileRecording shows.
    EXPECT_TRUE(child("lblNecessarioPararGravacaoAntesFinalizarSistema")->isHidden());
    EXPECT_TRUE(child("lblNecessarioPararGravacaoAntesDesligarWindows")->isHidden());
    // `messages` collects what the window presents, so an empty list means start-up raised
    // nothing.
    EXPECT_TRUE(messages.empty());
}

TEST_F(RecorderWindowStartup, WindowShapeAndReadOutWidths) {
    FrmGravar& w = openWindow();
    EXPECT_EQ(w.objectName(), "TFrmGravar");
    EXPECT_EQ(w.size(), QSize(400, 364));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(child("BGravar")->size(), QSize(64, 65));
    EXPECT_EQ(child("BStop")->size(), QSize(64, 65));
    EXPECT_EQ(child("PEqualizadores")->size(), QSize(273, 86));

    const struct {
        const char* name;
        int characters;
    } widths[] = {{"LedLabelRadios", 22}, {"LFormato", 21}, {"LDias", 2}, {"LTempo", 8}};
    for (const auto& c : widths) {
        EXPECT_EQ(child<LedDisplay>(c.name)->characters(), c.characters) << c.name;
    }
    // Per the LED tests, an interval of 0 keeps a plate still. LFormato scrolls every 300 ms and
    // LTempo never scrolls.
    EXPECT_EQ(child<LedDisplay>("LFormato")->scrollInterval(), 300);
    EXPECT_EQ(child<LedDisplay>("LTempo")->scrollInterval(), 0);
}

TEST_F(RecorderWindowStartup, StationSpinCoversTheStationsInUse) {
    writeSettings({{"Geral", "Emissoras", "2"}});
    openWindow();
    auto* spin = child<QSpinBox>("SpinRadio");
    EXPECT_EQ(spin->minimum(), 0);
    // The spin box is zero-based: an Emissoras value of 2 gives the range 0 to 1.
    EXPECT_EQ(spin->maximum(), 1);
    EXPECT_EQ(spin->value(), 0);
}

TEST_F(RecorderWindowStartup, ShowingSetsTheTitlesTheAboutYearAndTheStationFolder) {
    openWindow();
    // The folder is removed before showing so the check at the end proves that showing the window
    // creates it again.
    std::filesystem::remove_all(stationFolder());

    window->show();
    EXPECT_EQ(window->windowTitle(), "Zarvo Vesmora Tandorel 2019");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Zarvo Vesmora Tandorel 2019");
    // The year is the current one, not a fixed one.
    EXPECT_TRUE(textOf(child("lblSobre3")).contains(QString::number(QDate::currentDate().year())));
    EXPECT_TRUE(std::filesystem::is_directory(stationFolder()));
}

TEST_F(RecorderWindowStartup, StationFolderIsCreatedOneLevelOnly) {
    const auto deep = home / "missing" / "Emissora1";
    writeSettings({{"Local", "R1", deep.string()}});
    openWindow().show();
    // Only the last level of the path may be made. With its parent missing, nothing is created,
    // and the parent stays absent.
    EXPECT_FALSE(std::filesystem::exists(home / "missing"));
}

TEST_F(RecorderWindowStartup, AutomaticStartOffLeavesTheWindowShownAndIdle) {
    FrmGravar& w = openWindow();
    w.show();
    // 1300 ms is longer than the 1000 ms TimerInicio interval checked below, so an automatic start
    // would already have happened.
    QTest::qWait(1300);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());
    EXPECT_FALSE(w.controller().isRecording());
    EXPECT_FALSE(child("BGravar")->isHidden());
    EXPECT_TRUE(child("BStop")->isHidden());
}

TEST_F(RecorderWindowStartup, AutomaticStartRecordsAndNeverHidesTheOnlyWayBack) {
    writeSettings({{"Geral", "AutoGravar", "S"}});
    FrmGravar& w = openWindow();
    w.show();
    QTest::qWait(200);
    // At 200 ms the one-second timer has not fired yet.
    EXPECT_FALSE(w.controller().isRecording()) << "the start waits one second";

    ASSERT_TRUE(waitFor([&] { return w.controller().isRecording(); }, 3000));
    // The test session has no notification area. This is asserted so that the minimise path is the
    // one under test.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    // Without a notification area the window is minimised, not hidden.
    EXPECT_TRUE(waitFor([&] { return w.isMinimized(); }, 1000));
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(textOf(child("lblAviso")).isEmpty());
    EXPECT_FALSE(child("BStop")->isHidden());
}

TEST_F(RecorderWindowStartup, SettingsProblemsAreShownAndStartUpGoesOn) {
    const struct {
        const char* value;
        bool isError;
    } cases[] = {{"abc", true}, {"5", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        messages.clear();
        writeSettings({{"Geral", "Emissoras", c.value}});
        FrmGravar& w = openWindow();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].kind, MessageKind::Warning);
        EXPECT_EQ(messages[0].caption, "Zarvo Vesmora Tandorel");
        if (c.isError) {
            EXPECT_EQ(messages[0].text.toStdString(), invalidIntegerMessage(c.value));
        } else {
            EXPECT_FALSE(messages[0].text.isEmpty());
        }
        // Start-up went on: the automatic-start timer runs and the tray menu exists.
        auto* startTimer = w.findChild<QTimer*>("TimerInicio");
        ASSERT_NE(startTimer, nullptr);
        EXPECT_TRUE(startTimer->isActive());
        EXPECT_EQ(startTimer->interval(), 1000);
        EXPECT_NE(w.trayMenu(), nullptr);
        // The window is destroyed and cfg.ini is removed so the next case opens a new window on
        // its own settings.
        window.reset();
        std::filesystem::remove(home / "cfg.ini");
    }
}

TEST_F(RecorderWindowStartup, SettingsLoadWhileTheSoundServerIsUnreachable) {
    openWindow(std::make_unique<UnreachableBackend>());
    // The unreachable sound server gives one warning that carries the backend's text. The station
    // and format read-outs are still filled from the settings.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(messages[0].caption, "Zarvo Vesmora Tandorel");
    EXPECT_TRUE(messages[0].text.contains("no sound server answers"));
    EXPECT_EQ(textOf(child("LedLabelRadios")), "Emissora1");
    EXPECT_EQ(textOf(child("LFormato")), QString::fromStdString(applyFormat("4").caption));
}

using RecorderWindowRecording = RecorderWindowTest;

TEST_F(RecorderWindowRecording, TrayMenuOrderAndItemsFollowTheRecordingState) {
    FrmGravar& w = openWindow();
    QStringList order;
    for (const QAction* action : w.trayMenu()->actions()) {
        order << (action->isSeparator() ? QStringLiteral("-")
                                        : action->objectName() + ":" + action->text());
    }
    // Separators are written as "-", and every other entry as objectName:text.
    EXPECT_EQ(order, QStringList({"Gravar1:Gravar", "Parar1:Parar", "-", "Restaurar1:Restaurar",
                                  "Ocultar1:Ocultar", "-", "Fechar1:Fechar"}));

    const auto* icon = w.findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTip(), "Zarvo Vesmora Tandorel");
    EXPECT_FALSE(icon->icon().isNull());

    auto* record = child<QAction>("Gravar1");
    auto* stop = child<QAction>("Parar1");
    // Recording swaps both menu items and hides or shows the record and stop pairs (image and
    // caption) together.
    auto expectState = [&](bool recording) {
        EXPECT_EQ(w.controller().isRecording(), recording);
        EXPECT_EQ(record->isEnabled(), !recording);
        EXPECT_EQ(stop->isEnabled(), recording);
        EXPECT_EQ(child("BGravar")->isHidden(), recording);
        EXPECT_EQ(child("LabelGravar")->isHidden(), recording);
        EXPECT_EQ(child("BStop")->isHidden(), !recording);
        EXPECT_EQ(child("LabelParar")->isHidden(), !recording);
    };
    {
        SCOPED_TRACE("idle");
        expectState(false);
    }
    record->trigger();
    {
        SCOPED_TRACE("after Gravar");
        expectState(true);
    }
    stop->trigger();
    {
        SCOPED_TRACE("after Parar");
        expectState(false);
    }
    // The window's own buttons move the menu items too.
    emit child<ClickableLabel>("LabelGravar")->clicked();
    {
        SCOPED_TRACE("after the record caption");
        expectState(true);
    }
    emit child<ClickableLabel>("BStop")->clicked();
    {
        SCOPED_TRACE("after the stop image");
        expectState(false);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(RecorderWindowRecording, ExitButtonIsRefusedWhileRecording) {
    FrmGravar& w = openWindow();
    w.show();
    // A count of 0 after the refused exit shows that the dialog did not finish.
    QSignalSpy finished(&w, &FrmGravar::finished);
    w.startRecording();
    ASSERT_TRUE(w.controller().isRecording());

    QTest::mouseClick(child("BSair"), Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Plain);
    // The presented text is exactly the caption of the hidden label checked at start-up.
    EXPECT_EQ(messages[0].text, "É necessário parar a gravação antes de finalizar o sistema!");
    EXPECT_TRUE(w.controller().isRecording());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(finished.count(), 0);

    w.stopRecording();
    QTest::mouseClick(child("BSair"), Qt::LeftButton);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(w.isVisible());
    // After stopping, exit is accepted with no second message.
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(RecorderWindowRecording, ClosingFromTheTrayWhileRecordingArchivesTheSegment) {
    FrmGravar& w = openWindow();
    w.show();
    QSignalSpy finished(&w, &FrmGravar::finished);
    child<QAction>("Gravar1")->trigger();
    ASSERT_TRUE(w.controller().isRecording());
    // Recording runs for 300 ms before the tray's Fechar, so there is a segment to archive.
    QTest::qWait(300);

    child<QAction>("Fechar1")->trigger();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(w.controller().isRecording());
    const auto files = stationFiles();
    // Closing stops recording and leaves exactly one file, with an archive name.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(isArchiveFileName(files[0])) << files[0];
}

TEST_F(RecorderWindowRecording, EndingTheProgramTwiceArchivesOnceAndFinishesOnce) {
    FrmGravar& w = openWindow();
    QSignalSpy finished(&w, &FrmGravar::finished);
    w.startRecording();
    // Two endProgram calls and a close must still give one finished signal and one archive file.
    w.endProgram();
    w.endProgram();
    w.close();
    EXPECT_EQ(finished.count(), 1);
    const auto files = stationFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(isArchiveFileName(files[0])) << files[0];
}

TEST_F(RecorderWindowRecording, StartFailureShowsTheStandardErrorBox) {
    FrmGravar& w = openWindow(std::make_unique<RefusingBackend>());
    w.show();
    child<QAction>("Gravar1")->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Critical);
    // The error box's caption is the application display name, not the fixed product caption used
    // by the warnings.
    EXPECT_EQ(messages[0].caption, QGuiApplication::applicationDisplayName());
    EXPECT_TRUE(messages[0].text.contains("the source is busy")) << messages[0].text.toStdString();
    EXPECT_FALSE(w.controller().isRecording());
    // After the failed start the window stays idle: record is shown, Gravar1 is enabled and Parar1
    // is disabled.
    EXPECT_FALSE(child("BGravar")->isHidden());
    EXPECT_TRUE(child<QAction>("Gravar1")->isEnabled());
    EXPECT_FALSE(child<QAction>("Parar1")->isEnabled());
}

TEST_F(RecorderWindowRecording, DurationReadOutCountsWhileRecording) {
    FrmGravar& w = openWindow();
    w.startRecording();
    auto* time = child<LedDisplay>("LTempo");
    // The duration plate must reach one second within 3 s while the day count stays at "00".
    EXPECT_TRUE(waitFor([&] { return time->text() == "00:00:01"; }, 3000))
        << time->text().toStdString();
    EXPECT_EQ(child<LedDisplay>("LDias")->text(), "00");
}

using RecorderWindowHiding = RecorderWindowTest;

TEST_F(RecorderWindowHiding, WithoutANotificationAreaHidingMinimisesAndRestoringShowsAgain) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    FrmGravar& w = openWindow();
    w.show();
    const struct {
        const char* how;
        std::function<void()> hide;
    } ways[] = {
        {"Ocultar1", [&] { child<QAction>("Ocultar1")->trigger(); }},
        {"BOcultar", [&] { QTest::mouseClick(child("BOcultar"), Qt::LeftButton); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        way.hide();
        EXPECT_TRUE(waitFor([&] { return w.isMinimized(); }, 1000));
        EXPECT_TRUE(w.isVisible());
        // The station folder is removed while minimised. Restoring counts as a new showing, so the
        // folder must be recreated.
        std::filesystem::remove_all(stationFolder());
        child<QAction>("Restaurar1")->trigger();
        EXPECT_TRUE(waitFor([&] { return !w.isMinimized(); }, 1000));
        EXPECT_TRUE(w.isVisible());
        // Coming back counts as a new showing.
        EXPECT_TRUE(std::filesystem::is_directory(stationFolder()));
    }
}

}  // namespace
}  // namespace zvt::test
