#pragma once
// The player's main window, TFrmPlay: a borderless, painted 526 x 516 panel with the calendar,
// the station list, the hour and minute spinners, the display (time-of-day counter, rate and
// bit-rate read-outs, level meters, spectrum or oscilloscope) and the transport controls. It is
// a view over the core's segment lookup and Transport: the Play command looks the segment up
// and starts it at the chosen minute, and when a segment ends the next one follows (queued a
// few seconds ahead, so it joins without a gap). Every child carries its component name as
// objectName, so that language files and tests can address it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QPixmap>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include "core/audio/pcm.h"
#include "core/player/lookup.h"
#include "core/player/transport.h"

class QCalendarWidget;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace zvt {

class ClickableLabel;
class LedDisplay;
class LedSpinNumber;
class LevelMeter;
class OscilloscopeDisplay;
class PauseButton;
class SpectrumAnalyser;
class SpectrumDisplay;

enum class PlayerMessageKind {
    Information,  // the lookup's messages (information icon)
    Error,        // the standard error box (error icon)
};

using PlayerMessagePresenter =
    std::function<void(PlayerMessageKind kind, const QString& title, const QString& text)>;

// Modal QMessageBoxes over `parent`; the modal loop keeps playback and the displays running.
PlayerMessagePresenter modalPlayerMessages(QWidget* parent);

struct PlayerWindowOptions {
    std::filesystem::path programFolder;  // empty: programFolder()
    PlayerMessagePresenter showMessage;   // empty: modal message boxes over the window
    TransportOptions transport;           // the sound server's client name and sink
    std::filesystem::path languageFile;   // empty: the program's own path with ".lcf"
};

class FrmPlay : public QWidget {
    Q_OBJECT
    // How language files address this window and the window itself.
    Q_CLASSINFO("LanguageClass", "TFrmPlay")
    Q_CLASSINFO("LanguageFormName", "FrmPlay")

  public:
    // Reads the stations from cfg.ini (an unreadable station count is reported in the error
    // box) and builds the controls; nothing plays until Play.
    explicit FrmPlay(PlayerWindowOptions options = {}, QWidget* parent = nullptr);
    ~FrmPlay() override;

    Transport& transport() { return transport_; }

    // The Play command (BPlay, F10, or the small button when nothing is started): finds the
    // segment for the chosen station, date, hour and minute and plays it from that minute, or
    // shows why it cannot.
    void play();
    // BStop: playback ends, the counter reads 00:00:00.
    void stopPlayback();
    // BPausePequeno: pause or resume a started segment, otherwise the Play command.
    void pauseOrPlay();
    // Double click on the spectrum or the oscilloscope: shows the other one in its place.
    void toggleDisplay();

    // The two timers' work, callable directly: the counter, the end of a segment and the
    // continuation (TimerMusica, 100 ms); the slider and the displays (TimerMusicas, 30 ms).
    void counterTick();
    void displayTick();

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void buildControls();
    void buildDisplay(QWidget* panel);
    void connectControls();
    void loadStations();
    void applyLanguage(const std::filesystem::path& languageFile);
    void firstShow();

    bool startSegment(const SegmentLookup& segment);
    void continueAfterEnd();
    void prefetchNext();
    void adoptQueued();
    void seekToSlider();
    void resetTransportControls();
    void syncTransportControls();
    void showFileInfo();
    void showCounter();
    void clearDisplays();
    void message(PlayerMessageKind kind, const QString& title, const QString& text);

    std::filesystem::path folder_;
    int languageIndex_ = 0;  // [System] iIdioma as read at start-up
    PlayerMessagePresenter showMessage_;
    Transport transport_;
    std::unique_ptr<SpectrumAnalyser> analyser_;

    // Playback state: the segment being heard, the one queued after it, and the time of day of
    // the heard segment's position 0 (seconds after midnight).
    std::optional<SegmentLookup> playing_;
    std::optional<SegmentLookup> queued_;
    int clockOffset_ = 0;
    bool segmentPlaying_ = false;  // cleared when the counter tick has handled the segment's end
    bool draggingSlider_ = false;
    QElapsedTimer lastPrefetch_;
    std::vector<pcm::Frame> recent_;  // what the displays show, refilled every display tick
    QPixmap skin_;

    QTimer counterTimer_{this};  // TimerMusica
    QTimer displayTimer_{this};  // TimerMusicas

    QCalendarWidget* calendar_ = nullptr;   // Calendario
    QComboBox* stations_ = nullptr;         // ComboDiretorio
    LedSpinNumber* hour_ = nullptr;         // LedHora
    LedSpinNumber* minute_ = nullptr;       // LedMinuto
    LedDisplay* counter_ = nullptr;         // Contador
    LedDisplay* rate_ = nullptr;            // LedRate
    LedDisplay* bitRate_ = nullptr;         // LedBit
    QLabel* bitRateUnit_ = nullptr;         // LBit
    LevelMeter* leftMeter_ = nullptr;       // MMLevel2
    LevelMeter* rightMeter_ = nullptr;      // MMLevel1
    SpectrumDisplay* spectrum_ = nullptr;   // Spectrum
    OscilloscopeDisplay* scope_ = nullptr;  // Oscope
    QPushButton* playButton_ = nullptr;     // BPlay
    QPushButton* stopButton_ = nullptr;     // BStop
    QSlider* progress_ = nullptr;           // TBProgress
    PauseButton* pauseButton_ = nullptr;    // BPausePequeno
    QLabel* about_ = nullptr;               // lblSobre1
    QLabel* folderMissing_ = nullptr;       // lblLocalArquivosAudioInexistente
    QLabel* notFound_ = nullptr;            // lblArquivoAudioNaoEncontrado

    bool shown_ = false;
    QPoint dragOffset_;
    bool dragging_ = false;
};

}  // namespace zvt
