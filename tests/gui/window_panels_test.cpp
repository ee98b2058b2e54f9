// The recorder window's live parts: the tray icon's clicks and animation, the signal displays
// and their switching, the press and hover effects of the record and stop buttons, the about
// line, and the displays showing a tone played into the test sound server.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include <QAction>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QUrl>

#include "core/audio/wav_file.h"
#include "recorder/artwork.h"
#include "recorder/record_button_effects.h"
#include "recorder/recorder_tray.h"
#include "recorder/signal_displays.h"
#include "recorder/titles.h"
#include "tests/gui/recorder_window_fixture.h"
#include "tests/support/process.h"
#include "tests/support/qt/wait.h"
#include "widgets/clickable_label.h"
#include "widgets/level_meter.h"
#include "widgets/needle_meter.h"
#include "widgets/oscilloscope_display.h"
#include "widgets/spectrum_display.h"

namespace zvt::test {

// Receives what the desktop would open in the browser.
class UrlCatcher : public QObject {
    Q_OBJECT

  public:
    // URLs handed over by the desktop-services handler, in the order they arrived; the about-line
    // test expects exactly one.
    QList<QUrl> opened;

  public slots:
    // QDesktopServices::setUrlHandler calls a slot by this name with the URL, so the test records
    // the link instead of starting a real browser.
    void open(const QUrl& url) { opened << url; }
};

namespace {

// Adds lookups for the tray and the signal displays on top of the shared recorder-window fixture.
class RecorderWindowPanels : public RecorderWindowTest {
  protected:
    // Searches the window's descendants by type, not by object name; a missing tray is reported as
    // a test failure.
    RecorderTray& tray() const {
        auto* found = window->findChild<RecorderTray*>();
        EXPECT_NE(found, nullptr);
        return *found;
    }
    SignalDisplays& displays() const { return *child<SignalDisplays>("SignalDisplays"); }
    // Gives the object name of the panel currently on screen, so tests can compare against plain
    // names such as "PVU".
    QString shownPanel() const { return displays().shownPanel()->objectName(); }
};

// A Trigger activation is the single left click. With no notification area the first click
// minimises and the second restores, and the window never stops being visible.
TEST_F(RecorderWindowPanels, TwoLeftClicksOnTheTrayIconHideAndShowTheWindow) {
    FrmGravar& w = openWindow();
    w.show();
    QSystemTrayIcon* icon = tray().icon();
    // Here no notification area exists: hiding would leave no way back, so the window is
    // minimised instead and says why.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    // The signal is emitted directly, as if the platform had reported the click, so no real tray
    // is needed.
    emit icon->activated(QSystemTrayIcon::Trigger);
    // The window state changes after the event loop runs, so the test polls instead of checking at
    // once.
    EXPECT_TRUE(waitFor([&] { return w.isMinimized(); }, 1000));
    EXPECT_TRUE(w.isVisible());
    // The warning label has to explain that the notification area is missing; its text is printed
    // if the check fails.
    EXPECT_TRUE(child<QLabel>("lblAviso")->text().contains("notificação"))
        << child<QLabel>("lblAviso")->text().toStdString();
    emit icon->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(waitFor([&] { return !w.isMinimized(); }, 1000));
    EXPECT_TRUE(w.isVisible());

    // Other clicks (right, double, middle) do not toggle the window.
    for (auto why :
         {QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick}) {
        emit icon->activated(why);
        // Gives any queued reaction to the click time to run before the window is checked as still
        // not minimised.
        QTest::qWait(50);
        EXPECT_FALSE(w.isMinimized()) << why;
    }
}

TEST_F(RecorderWindowPanels, TrayMenuItemsCarryPictures) {
    openWindow();
    // Separators have no picture, so they are skipped; every other tray menu entry must carry an
    // icon.
    for (const QAction* action : tray().menu()->actions()) {
        if (action->isSeparator()) continue;
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
    }
    // The icon is the program's until a recording has ended.
    EXPECT_EQ(tray().frame(), 0);
    EXPECT_FALSE(tray().animationTimer().isActive());
    // The animation steps once every 300 ms.
    EXPECT_EQ(tray().animationTimer().interval(), 300);
}

TEST_F(RecorderWindowPanels, TheIconCyclesEightFramesWhileRecordingAndShowsTheIdleIconAfter) {
    FrmGravar& w = openWindow();
    RecorderTray& t = tray();
    std::vector<int> frames;
    bool taskbarFollows = true;
    // The window is the context object, so the connection is dropped together with the window.
    // Each emission records the frame and checks that the emitted icon, the frame's own icon and
    // the tray's current icon all share one cache key.
    QObject::connect(&t, &RecorderTray::iconChanged, &w, [&](const QIcon& icon) {
        frames.push_back(t.frame());
        taskbarFollows = taskbarFollows && icon.cacheKey() == t.frameIcon(t.frame()).cacheKey() &&
                         t.currentIcon().cacheKey() == icon.cacheKey();
    });
    child<QAction>("Gravar1")->trigger();
    ASSERT_TRUE(w.controller().isRecording());
    EXPECT_TRUE(t.animationTimer().isActive());
    // Ten changes at 300 ms take about 3 s, so the 8000 limit leaves a wide margin.
    ASSERT_TRUE(waitFor([&] { return frames.size() >= 10; }, 8000)) << frames.size();
    // Frames run 1 to 8 and then wrap back to 1, skipping 0.
    EXPECT_EQ(std::vector<int>(frames.begin(), frames.begin() + 10),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2}));
    EXPECT_TRUE(taskbarFollows);
    // The window's own icon follows the tray icon frame by frame.
    EXPECT_EQ(w.windowIcon().cacheKey(), t.currentIcon().cacheKey());

    // The eight frames are eight different pictures.
    std::vector<qint64> keys;
    // Each frame is rendered at 32 pixels and compared with every earlier one, 28 pairs in all.
    // This catches frames that have different cache keys but look alike.
    for (int f = 1; f <= 8; ++f) {
        const QImage a = t.frameIcon(f).pixmap(32).toImage();
        for (int g = 1; g < f; ++g) EXPECT_NE(a, t.frameIcon(g).pixmap(32).toImage()) << f << g;
    }

    // The Parar1 menu action stops the recording.
    child<QAction>("Parar1")->trigger();
    EXPECT_FALSE(w.controller().isRecording());
    EXPECT_FALSE(t.animationTimer().isActive());
    EXPECT_EQ(t.frame(), artwork::kIdleIconFrame);
    EXPECT_EQ(t.currentIcon().cacheKey(), t.frameIcon(artwork::kIdleIconFrame).cacheKey());
    EXPECT_EQ(w.windowIcon().cacheKey(), t.currentIcon().cacheKey());
    const std::size_t afterStop = frames.size();
    // 700 ms is longer than two 300 ms steps, so a timer still running would have added at least
    // two frames.
    QTest::qWait(700);
    EXPECT_EQ(frames.size(), afterStop) << "the animation goes on after the stop";

    // A second recording goes on from the idle frame.
    w.startRecording();
    ASSERT_TRUE(waitFor([&] { return frames.size() >= afterStop + 2; }, 3000));
    // The restarted cycle continues with the frame after the idle frame instead of starting again
    // at 1.
    EXPECT_EQ(frames[afterStop], 6);
    EXPECT_EQ(frames[afterStop + 1], 7);
}

TEST_F(RecorderWindowPanels, DisplayButtonAndDisplayClicksCycleAndComeBack) {
    FrmGravar& w = openWindow();
    w.show();
    // The level bars are the display shown when the window opens.
    EXPECT_EQ(shownPanel(), "PLevel");
    for (const char* name : {"PLevel", "PVU", "PSpectrum", "POsciloscopio", "MMLevel1", "MMLevel2",
                             "MMMeter1", "MMMeter2", "MMSpectrum2", "MMOscope2"}) {
        EXPECT_NE(w.findChild<QWidget*>(name), nullptr) << name;
    }
    // The four displays form a ring: PLevel, PVU, PSpectrum, POsciloscopio. Five clicks starting
    // from PLevel end on PVU.
    for (const char* expected : {"PVU", "PSpectrum", "POsciloscopio", "PLevel", "PVU"}) {
        QTest::mouseClick(child("BEqualizador"), Qt::LeftButton);
        EXPECT_EQ(shownPanel(), expected);
    }
    EXPECT_EQ(displays().displayCounter(), 1);  // wrapped from 4 to 1

    QTest::mouseClick(child("BEqualizador"), Qt::LeftButton);
    ASSERT_EQ(shownPanel(), "PSpectrum");
    auto* spectrum = child<SpectrumDisplay>("MMSpectrum2");
    using SS = SpectrumDisplay::Style;
    // Clicking the spectrum itself steps through its six styles and comes back to Bars, which also
    // brings its counter back to 1.
    EXPECT_EQ(spectrum->style(), SS::Bars);
    for (SS expected :
         {SS::Dots, SS::Lines, SS::Peaks, SS::Scrolling, SS::VerticalLines, SS::Bars}) {
        QTest::mouseClick(spectrum, Qt::LeftButton);
        EXPECT_EQ(spectrum->style(), expected);
    }
    EXPECT_EQ(displays().spectrumCounter(), 1);

    QTest::mouseClick(child("BEqualizador"), Qt::LeftButton);
    ASSERT_EQ(shownPanel(), "POsciloscopio");
    auto* scope = child<OscilloscopeDisplay>("MMOscope2");
    using OS = OscilloscopeDisplay::Style;
    // The oscilloscope has five styles, starting at ConnectedLines, and works the same way.
    EXPECT_EQ(scope->style(), OS::ConnectedLines);
    for (OS expected :
         {OS::Dots, OS::MirroredLines, OS::Spikes, OS::VerticalLines, OS::ConnectedLines}) {
        QTest::mouseClick(scope, Qt::LeftButton);
        EXPECT_EQ(scope->style(), expected);
    }
    EXPECT_EQ(displays().scopeCounter(), 1);
    // The styles stay while other displays are shown.
    QTest::mouseClick(scope, Qt::LeftButton);
    // Four display clicks go once round the ring and back to the oscilloscope. It must still use
    // Dots, the style set just before.
    for (int i = 0; i < 4; ++i) QTest::mouseClick(child("BEqualizador"), Qt::LeftButton);
    EXPECT_EQ(shownPanel(), "POsciloscopio");
    EXPECT_EQ(scope->style(), OS::Dots);
}

// Every drawing style of the spectrum and the oscilloscope draws the same signal differently.
TEST(SignalDisplayStyles, EachStyleDrawsItsOwnPicture) {
    SpectrumDisplay spectrum;
    spectrum.resize(271, 84);
    // The bands run from -3 down to -3 - 1.5*31 = -49.5 dB, all inside the -60..0 range, so every
    // band has something to draw.
    spectrum.setRange(-60.0, 0.0);
    std::vector<double> bands;
    for (int i = 0; i < 32; ++i) bands.push_back(-3.0 - 1.5 * i);
    using SS = SpectrumDisplay::Style;
    std::vector<QImage> pictures;
    for (SS style : {SS::Bars, SS::Dots, SS::Lines, SS::Peaks, SS::Scrolling, SS::VerticalLines}) {
        spectrum.setStyle(style);
        for (int i = 0; i < 3; ++i) spectrum.setBands(bands);
        pictures.push_back(spectrum.grab().toImage());
    }
    OscilloscopeDisplay scope;
    scope.resize(271, 84);
    std::vector<float> left(512);
    std::vector<float> right(512);
    for (std::size_t i = 0; i < left.size(); ++i) {
        // The left channel is a sine of amplitude 0.25 with a period of about 63 samples. The
        // right is a cosine of amplitude 0.1 with a period of about 126, so the two channels
        // differ.
        left[i] = 0.25f * static_cast<float>(std::sin(static_cast<double>(i) * 0.1));
        right[i] = 0.1f * static_cast<float>(std::cos(static_cast<double>(i) * 0.05));
    }
    scope.setSamples(left, right);
    using OS = OscilloscopeDisplay::Style;
    for (OS style :
         {OS::ConnectedLines, OS::Dots, OS::MirroredLines, OS::Spikes, OS::VerticalLines}) {
        scope.setStyle(style);
        pictures.push_back(scope.grab().toImage());
    }
    // An all-black reference the size of the displays; any picture equal to it would mean the
    // style drew nothing.
    const QImage black = [] {
        QImage image(271, 84, QImage::Format_RGB32);
        image.fill(Qt::black);
        return image;
    }();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // QImage equality also compares formats, so each grab is converted first. Otherwise the
        // comparison with black would never find a match. The 11 pictures also give 55 pairwise
        // checks.
        EXPECT_NE(pictures[i].convertToFormat(QImage::Format_RGB32), black) << i;
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(pictures[i], pictures[j]) << i << " " << j;
    }
}

TEST_F(RecorderWindowPanels, DisplaysRefreshOnlyWhileTheyCanBeSeen) {
    FrmGravar& w = openWindow();
    EXPECT_FALSE(displays().refreshing());
    w.show();
    EXPECT_TRUE(displays().refreshing());
    // A 33 ms interval refreshes the displays about 30 times a second.
    EXPECT_EQ(displays().findChild<QTimer*>("TimerDisplays")->interval(), 33);
    w.showMinimized();
    // Minimising takes effect through window-state events, so the test waits. Hiding the displays'
    // container below takes effect at once.
    EXPECT_TRUE(waitFor([&] { return !displays().refreshing(); }, 1000));
    w.showNormal();
    EXPECT_TRUE(waitFor([&] { return displays().refreshing(); }, 1000));
    child("PEqualizadores")->hide();  // as the settings panel does
    EXPECT_FALSE(displays().refreshing());
    child("PEqualizadores")->show();
    EXPECT_TRUE(displays().refreshing());
    w.hide();
    EXPECT_FALSE(displays().refreshing());
}

TEST_F(RecorderWindowPanels, PressingAndReleasingTheRecordAndStopButtonsLeavesNoOffset) {
    FrmGravar& w = openWindow();
    w.show();
    // Each button pair is pressed once on its picture and once on its caption. The cases alternate
    // between record and stop, so every release changes the recording state.
    const struct {
        const char* image;
        const char* caption;
        const char* pressOn;  // the image or the caption: both sink the pair
        bool recordingAfter;
    } cases[] = {
        {"BGravar", "LabelGravar", "BGravar", true},
        {"BStop", "LabelParar", "LabelParar", false},
        {"BGravar", "LabelGravar", "LabelGravar", true},
        {"BStop", "LabelParar", "BStop", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pressOn);
        auto* image = child<ClickableLabel>(c.image);
        auto* caption = child<ClickableLabel>(c.caption);
        const QPoint imageAt = image->pos();
        const QPoint captionAt = caption->pos();
        const qint64 normalPicture = image->pixmap().cacheKey();
        const int points = caption->font().pointSize();
        EXPECT_EQ(points, RecordButtonEffects::kCaptionPointSize);

        auto* pressed = child<ClickableLabel>(c.pressOn);
        QTest::mousePress(pressed, Qt::LeftButton);
        // While pressed, the picture sinks one pixel right and down and shows a different pixmap.
        // The caption drops two pixels and loses two points of size.
        EXPECT_EQ(image->pos(), imageAt + QPoint(1, 1));
        EXPECT_NE(image->pixmap().cacheKey(), normalPicture);
        EXPECT_EQ(caption->pos(), captionAt + QPoint(0, 2));
        EXPECT_EQ(caption->font().pointSize(), points - 2);

        QTest::mouseRelease(pressed, Qt::LeftButton);
        // The action runs on release, and release also puts back both positions and the caption
        // size.
        EXPECT_EQ(w.controller().isRecording(), c.recordingAfter);
        EXPECT_EQ(image->pos(), imageAt);
        EXPECT_EQ(caption->pos(), captionAt);
        EXPECT_EQ(caption->font().pointSize(), points);
        // The restored picture is compared by pixels with the artwork, not by cache key.
        EXPECT_EQ(
            image->pixmap().toImage(),
            (c.image == std::string("BGravar") ? artwork::recordPicture() : artwork::stopPicture())
                .toImage());
    }
    // No message was collected by the fixture during these clicks.
    EXPECT_TRUE(messages.empty());

    // Pressed, then hidden before the release (the recording started meanwhile): put back.
    auto* image = child<ClickableLabel>("BGravar");
    const QPoint imageAt = image->pos();
    QTest::mousePress(image, Qt::LeftButton);
    ASSERT_EQ(image->pos(), imageAt + QPoint(1, 1));
    // Starting a recording hides the record picture while it is still pressed. The offset and
    // caption size must be undone without any release arriving.
    w.startRecording();
    EXPECT_TRUE(image->isHidden());
    EXPECT_EQ(image->pos(), imageAt);
    EXPECT_EQ(child<ClickableLabel>("LabelGravar")->font().pointSize(),
              RecordButtonEffects::kCaptionPointSize);
}

TEST_F(RecorderWindowPanels, HoveringOutlinesTheCaptionAndTheSkinTakesItAway) {
    FrmGravar& w = openWindow();
    w.show();
    // Mouse moves are only delivered reliably once the window is mapped on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* image = child<ClickableLabel>("BGravar");
    auto* caption = child<ClickableLabel>("LabelGravar");
    EXPECT_EQ(caption->outlineWidth(), 0);
    QTest::mouseMove(image);
    EXPECT_TRUE(waitFor([&] { return caption->outlineWidth() == 1; }, 1000));
    // Asserting that no child lies at this point keeps the test meaningful if the layout ever
    // moves a widget there.
    const QPoint bareSkin(8, 200);
    ASSERT_EQ(w.childAt(bareSkin), nullptr);
    QTest::mouseMove(&w, bareSkin);
    EXPECT_TRUE(waitFor([&] { return caption->outlineWidth() == 0; }, 1000));
    QTest::mouseMove(caption);
    EXPECT_TRUE(waitFor([&] { return caption->outlineWidth() == 1; }, 1000));
    // Straight from the caption onto a label lying on the skin.
    QTest::mouseMove(child("LTempo"));
    EXPECT_TRUE(waitFor([&] { return caption->outlineWidth() == 0; }, 1000));
    QTest::mouseMove(caption);
    EXPECT_TRUE(waitFor([&] { return caption->outlineWidth() == 1; }, 1000));
    // The outline is drawn: the caption looks different with it.
    const QImage outlined = caption->grab().toImage();
    // Removing the outline has to change the rendered caption, which proves the width is actually
    // painted.
    caption->setOutline(0);
    EXPECT_NE(outlined, caption->grab().toImage());
}

TEST_F(RecorderWindowPanels, AboutLineOpensTheMakersSiteInTheBrowser) {
    FrmGravar& w = openWindow();
    w.show();
    UrlCatcher browser;
    // Routes https links to the catcher, so the click opens no real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    QTest::mouseClick(child("lblSobre3"), Qt::LeftButton);
    // Unregistered right after the click, so the handler never points at the catcher once it is
    // destroyed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0], QUrl(kMakerSite));
    // The pointing hand shows the about line is clickable.
    EXPECT_EQ(child("lblSobre3")->cursor().shape(), Qt::PointingHandCursor);
}

// A tone played into the null sink, recorded from its monitor: the displays of station 1 show
// its level on each channel (left -6 dBFS, right -20 dBFS; the station records both).
TEST_F(RecorderWindowPanels, LevelBarsAndNeedlesShowAPlayedTonesLevel) {
    writeSettings({{"Canal", "R1", "2"}});
    const std::filesystem::path tone = home / "tone.wav";
    std::vector<pcm::Frame> left = makeTone(1000, 0, -6.0, 44100 * 30);
    const std::vector<pcm::Frame> right = makeTone(0, 440, -20.0, 44100 * 30);
    // The left channel comes from the first tone and the right from the second, spliced frame by
    // frame into one stereo file.
    for (std::size_t i = 0; i < left.size(); ++i) left[i].right = right[i].right;
    writeWavFile(tone, left);

    FrmGravar& w = openWindow();
    w.show();
    w.startRecording();
    ASSERT_TRUE(w.controller().isRecording());
    // Plays the file into the sink named air while the window records.
    ChildProcess play({"/usr/bin/paplay", "--device=air", tone.string()});

    // A display counts as showing the tone when it is within 1 dB of the expected level.
    auto near = [](double level, double expected) { return std::abs(level - expected) <= 1.0; };
    auto* leftBar = child<LevelMeter>("MMLevel1");
    auto* rightBar = child<LevelMeter>("MMLevel2");
    // The first wait is the longest, since it also covers recording start-up and the start of
    // playback.
    EXPECT_TRUE(waitFor(
        [&] { return near(leftBar->levelDbfs(), -6.0) && near(rightBar->levelDbfs(), -20.0); },
        15000))
        << "bars: L " << leftBar->levelDbfs() << " R " << rightBar->levelDbfs();

    // One click from the level bars leads to the needles.
    QTest::mouseClick(child("BEqualizador"), Qt::LeftButton);
    // The needle names are crossed: MMMeter2 shows the left channel and MMMeter1 the right.
    auto* leftNeedle = child<NeedleMeter>("MMMeter2");
    auto* rightNeedle = child<NeedleMeter>("MMMeter1");
    EXPECT_TRUE(waitFor(
        [&] {
            return near(leftNeedle->levelDbfs(), -6.0) && near(rightNeedle->levelDbfs(), -20.0);
        },
        5000))
        << "needles: L " << leftNeedle->levelDbfs() << " R " << rightNeedle->levelDbfs();

    // The spectrum lights up in the low bands and the oscilloscope sees the left peak.
    QTest::mouseClick(child("BEqualizador"), Qt::LeftButton);
    auto* spectrum = child<SpectrumDisplay>("MMSpectrum2");
    EXPECT_TRUE(
        waitFor([&] { return !spectrum->bars().empty() && spectrum->bars()[0] > 0.5; }, 3000));
    QTest::mouseClick(child("BEqualizador"), Qt::LeftButton);
    auto* scope = child<OscilloscopeDisplay>("MMOscope2");
    EXPECT_TRUE(waitFor(
        [&] {
            float peak = 0.0f;
            for (float s : scope->samples()) peak = std::max(peak, std::abs(s));
            // -6 dBFS is an amplitude of 10^(-6/20) ≈ 0.501, so the peak has to land between 0.44
            // and 0.56.
            return std::abs(peak - 0.5f) < 0.06f;
        },
        3000));

    // After the stop the displays fall back to rest.
    w.stopRecording();
    // From the oscilloscope, two clicks go through PLevel to PVU, where the needles have to sink
    // below -39 dBFS.
    for (int i = 0; i < 2; ++i) QTest::mouseClick(child("BEqualizador"), Qt::LeftButton);
    ASSERT_EQ(shownPanel(), "PVU");
    EXPECT_TRUE(waitFor([&] { return leftNeedle->levelDbfs() < -39.0; }, 3000))
        << leftNeedle->levelDbfs();
}

}  // namespace
}  // namespace zvt::test

#include "window_panels_test.moc"
