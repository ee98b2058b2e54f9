#pragma once
// The four signal displays of the recorder's window, stacked in one place (PEqualizadores):
// PLevel (level bars MMLevel1 left and MMLevel2 right, with a dB scale), PVU (needle meters
// MMMeter2 left and MMMeter1 right), PSpectrum (MMSpectrum2) and POsciloscopio (MMOscope2).
// Only the panel on top is drawn. They show the station the window refers to, read from that
// station's SignalTap: about 30 times a second a copy of its latest recorded frames is taken
// and measured here, on the UI thread; the capture path is never touched or waited for. The
// refresh timer runs only while the displays can be seen: not while the window is hidden or
// minimised, nor while the settings panel covers them.
//
// Levels are sine-referenced dBFS: the bars show the peak, the needles the RMS plus 3.01 dB, so
// both read a sine's amplitude level (a sine peaking at half of full scale reads -6 dBFS).

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "core/audio/pcm.h"
#include "core/audio/spectrum_analyser.h"

class QStackedWidget;

namespace zvt {

class LevelMeter;
class NeedleMeter;
class OscilloscopeDisplay;
class SignalTap;
class SpectrumDisplay;

class SignalDisplays : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kRefreshIntervalMs = 33;
    static constexpr int kPanels = 4;
    static constexpr int kSpectrumStyles = 6;
    static constexpr int kScopeStyles = 5;

    // The tap of the station to show, asked again at every refresh (it changes when recording
    // starts or stops, or another station is chosen); nullptr when that station has none.
    using TapSource = std::function<const SignalTap*()>;

    // Fills `parent` (PEqualizadores).
    explicit SignalDisplays(TapSource source, QWidget* parent);
    ~SignalDisplays() override;

    // BEqualizador: the next display (level bars, needle meters, spectrum, oscilloscope, level
    // bars again ...).
    void nextDisplay();
    // A click on the spectrum / the oscilloscope: its next drawing style.
    void nextSpectrumStyle();
    void nextScopeStyle();

    // The counters: display 0 at start, then 1 .. 4; spectrum and oscilloscope style 1 .. 6
    // and 1 .. 5, 1 at start.
    int displayCounter() const { return displayCounter_; }
    int spectrumCounter() const { return spectrumCounter_; }
    int scopeCounter() const { return scopeCounter_; }
    // The panel on top: PLevel, PVU, PSpectrum or POsciloscopio.
    QWidget* shownPanel() const;

    // One refresh of the panel on top from the tap (what the timer runs).
    void refresh();
    bool refreshing() const { return timer_.isActive(); }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildLevelPanel(QWidget* panel);
    void buildMeterPanel(QWidget* panel);
    void updateTimer();
    void showLevels(std::span<const pcm::Frame> frames);
    void showRest();

    TapSource source_;
    QStackedWidget* stack_ = nullptr;
    std::array<QWidget*, kPanels> panels_{};
    LevelMeter* leftBar_ = nullptr;         // MMLevel1
    LevelMeter* rightBar_ = nullptr;        // MMLevel2
    NeedleMeter* leftNeedle_ = nullptr;     // MMMeter2
    NeedleMeter* rightNeedle_ = nullptr;    // MMMeter1
    SpectrumDisplay* spectrum_ = nullptr;   // MMSpectrum2
    OscilloscopeDisplay* scope_ = nullptr;  // MMOscope2

    int displayCounter_ = 0;
    int spectrumCounter_ = 1;
    int scopeCounter_ = 1;

    QTimer timer_{this};
    SpectrumAnalyser analyser_{SpectrumAnalyser::Window::Rectangular, 12.0};
    std::vector<pcm::Frame> frames_;  // the copy taken from the tap, reused
    const SignalTap* lastTap_ = nullptr;
    std::uint64_t lastWritten_ = 0;
    int restingTicks_ = 0;  // refreshes without new audio
    QWidget* watchedWindow_ = nullptr;
};

}  // namespace zvt
