#pragma once
// The recorder's main window, TFrmGravar: a frameless, painted panel with the LED read-outs, the
// record and stop images, the image buttons, and the tray icon. It is a view over one
// RecorderController: it forwards the operator's commands, shows the controller's read-outs and
// follows its capture events. Every child carries its component name as objectName, so that
// language files and tests can address it.

#include <array>
#include <filesystem>
#include <memory>

#include <QPoint>
#include <QTimer>
#include <QWidget>

#include "core/audio/mixer.h"
#include "core/platform/clock.h"
#include "core/recorder/recorder_controller.h"
#include "recorder/messages.h"
#include "recorder/settings_panel.h"
#include "recorder/shutdown_inhibitor.h"

class QLabel;
class QMenu;
class QProgressBar;
class QSessionManager;
class QSpinBox;

namespace zvt {

class ClickableLabel;
class LedDisplay;
class RecorderEventsRelay;
class RecorderTray;
class SignalDisplays;

struct RecorderWindowOptions {
    std::filesystem::path programFolder;  // empty: programFolder()
    MessagePresenter showMessage;         // empty: modal message boxes over the window
    // The sound source list and capture; null: the sound server, else the ALSA devices.
    std::unique_ptr<CaptureBackend> backend;
    // The cards' mixer where no sound server manages it; null: the ALSA mixer.
    std::unique_ptr<Mixer> mixer;
    TextPrompt askText;                  // the rename prompt; empty: a modal input box
    std::filesystem::path languageFile;  // the language list's file; empty: the program's own
};

class FrmGravar : public QWidget {
    Q_OBJECT
    // How language files address this window and the window itself.
    Q_CLASSINFO("LanguageClass", "TFrmGravar")
    Q_CLASSINFO("LanguageFormName", "FrmGravar")

  public:
    // Creating the window loads the card list and cfg.ini, reports what went wrong, starts the
    // one-second automatic-start timer and puts the icon in the notification area.
    explicit FrmGravar(RecorderWindowOptions options = {}, QWidget* parent = nullptr);
    ~FrmGravar() override;

    RecorderController& controller() { return *controller_; }
    QMenu* trayMenu() const;
    SettingsPanel& settingsPanel() { return *settingsPanel_; }

    // Shows the settings panel in place of the displays and read-outs, or the reverse.
    void toggleConfigPanel();
    // BConfig: opens the panel with its fields loaded, or closes it.
    void openConfigPanel();

    // Record and stop, as the record and stop images do. A failure to start is shown in the
    // standard error box.
    void startRecording();
    void stopRecording();

    // Hides the window, leaving the tray icon; where no notification area exists the window is
    // minimised instead, so that it can always be brought back.
    void hideToTray();
    void restoreFromTray();

    // The window's close button: refused with a message while recording, else closes.
    void requestExit();
    // An orderly end whatever the state (tray "Fechar", a termination signal): stop and archive
    // a running recording, then report finished().
    void endProgram();
    // The session is about to end: while recording, refuse (showing the window and the reason
    // when the session manager lets us talk to the operator); when idle, allow.
    void handleSessionEnd(QSessionManager& manager);

  signals:
    // The window has closed for good; the application should now quit.
    void finished();

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void buildControls();
    void connectControls();
    void loadStartupState();
    void startupHousekeeping();
    void onStartTimer();
    void onPollTimer();
    void showDiskReadout();
    void showAlarmReadout();
    void syncRecordButtons();
    void showNotice(const QString& text);
    void message(MessageKind kind, const QString& caption, const QString& text);
    void refreshOnShow();
    void ensureStationFolder();
    void buildSettingsPanel(TextPrompt askText);
    void spinRadioChange(int station);

    std::filesystem::path folder_;
    std::filesystem::path languageFile_;
    MessagePresenter showMessage_;
    SystemClock clock_;
    std::unique_ptr<CaptureBackend> backend_;
    std::unique_ptr<RecorderEventsRelay> events_;
    std::unique_ptr<RecorderController> controller_;
    std::unique_ptr<Mixer> mixer_;
    std::unique_ptr<MixerBinding> mixerBinding_;  // null where a sound server manages the mixer
    SettingsPanel* settingsPanel_ = nullptr;      // PConfig

    // Children of the window as well as members, so that they can be found by name.
    QTimer startTimer_{this};  // TimerInicio
    ShutdownInhibitor* inhibitor_ = new ShutdownInhibitor(this);
    QTimer pollTimer_{this};  // read-outs and fault reports
    RecorderTray* tray_ = nullptr;
    SignalDisplays* signalDisplays_ = nullptr;  // fills PEqualizadores

    LedDisplay* stationName_ = nullptr;        // LedLabelRadios
    LedDisplay* format_ = nullptr;             // LFormato
    LedDisplay* days_ = nullptr;               // LDias
    LedDisplay* time_ = nullptr;               // LTempo
    LedDisplay* used_ = nullptr;               // LOcupado
    LedDisplay* free_ = nullptr;               // LLivre
    QProgressBar* usedGauge_ = nullptr;        // ProgressEspaco
    QLabel* about_ = nullptr;                  // lblSobre3
    ClickableLabel* record_ = nullptr;         // BGravar
    ClickableLabel* stop_ = nullptr;           // BStop
    ClickableLabel* recordCaption_ = nullptr;  // LabelGravar
    ClickableLabel* stopCaption_ = nullptr;    // LabelParar
    ClickableLabel* settingsButton_ = nullptr;
    ClickableLabel* displayButton_ = nullptr;
    ClickableLabel* exitButton_ = nullptr;
    ClickableLabel* hideButton_ = nullptr;
    ClickableLabel* minimiseButton_ = nullptr;
    QSpinBox* stationSpin_ = nullptr;  // SpinRadio
    QLabel* stopBeforeExit_ = nullptr;
    QLabel* stopBeforeShutdown_ = nullptr;
    QLabel* notice_ = nullptr;
    QLabel* alarmReadout_ = nullptr;  // lblAlarme: a station's alarm in red, else the forecast
    std::array<AlarmState, 2> alarms_{AlarmState::Clear, AlarmState::Clear};

    bool centred_ = false;
    bool finished_ = false;
    bool noTrayLogged_ = false;
    QPoint dragOffset_;
    bool dragging_ = false;
};

}  // namespace zvt
