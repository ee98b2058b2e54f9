/*
 * The recorder's main window: a fixed-size, frameless, skinned window of labels, LED plates and
 * clickable pictures. Its controls sit over a RecorderController that does the recording, and they
 * stay in step with it. The constructor's order matters: controls are built and connected,
 * settings are loaded, the settings panel is laid over the display area, then the tray, the
 * start-up housekeeping and the timers start. A 100 ms poll timer drives the controller and
 * refreshes the duration, disk and alarm read-outs, while the controller's events arrive through a
 * relay and update the record/stop pair, the notice line and the tray. Every way out ends in
 * endProgram, which stops and archives a running recording once and emits finished.
 */
#include "recorder/main_window.h"

#include <algorithm>

#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QRegion>
#include <QScreen>
#include <QSessionManager>
#include <QSpinBox>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QWindow>

#include "core/lang/resource_strings.h"
#include "core/platform/log.h"
#include "core/platform/paths.h"
#include "recorder/artwork.h"
#include "recorder/record_button_effects.h"
#include "recorder/recorder_events_relay.h"
#include "recorder/recorder_tray.h"
#include "recorder/signal_displays.h"
#include "recorder/titles.h"
#include "recorder/update_check.h"
#include "translation/language_list.h"
#include "widgets/clickable_label.h"
#include "widgets/led_display.h"

namespace zvt {

namespace {

// Every control is placed at absolute pixel coordinates inside this size, and the skin outline,
// mask and paint are all computed from it.
constexpr QSize kWindowSize{400, 364};
// onStartTimer fires once, this long after construction, when the message loop is already running.
constexpr int kStartDelayMs = 1000;
// Ten times a second the controller is polled and the read-outs are refreshed.
constexpr int kPollIntervalMs = 100;
// Scroll step of the format plate, in milliseconds.
constexpr int kFormatScrollMs = 300;

const QColor kAqua(0, 255, 255);
const QColor kYellow(255, 255, 0);
const QColor kLedGreen(0, 255, 0);

// The controller's texts are std::string; QString::fromStdString reads them as UTF-8.
QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// The application title: the program title until the window is first shown, then the window
// title. Message boxes of operations carry it as their caption.
QString applicationTitle() {
    // refreshOnShow sets the display name to the window title, and that is what switches the
    // caption from one title to the other.
    const QString title = QGuiApplication::applicationDisplayName();
    return title.isEmpty() ? kProgramTitle : title;
}

// Names the widget and returns the same pointer, so creation, naming and storing fit in one
// expression. The names matter: the style sheet selects labels by them and toggleConfigPanel finds
// the display widgets by them.
template <typename Widget>
Widget* named(Widget* widget, const char* objectName) {
    widget->setObjectName(QString::fromLatin1(objectName));
    return widget;
}

}  // namespace

// Each option left empty falls back to the real one: the program folder, the recorder's language
// file, the system capture backend and the ALSA mixer. The controller is built from folder_,
// backend_ and *events_, so it relies on those members being initialised before it, which C++ does
// in their order of declaration.
FrmGravar::FrmGravar(RecorderWindowOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      folder_(options.programFolder.empty() ? programFolder() : options.programFolder),
      languageFile_(options.languageFile.empty() ? translation::ownLanguageFile()
                                                 : options.languageFile),
      showMessage_(std::move(options.showMessage)),
      backend_(options.backend ? std::move(options.backend)
                               : makeSystemCaptureBackend(kProgramTitle.toStdString())),
      events_(std::make_unique<RecorderEventsRelay>()),
      controller_(std::make_unique<RecorderController>(folder_, clock_, backend_.get(), *events_)),
      mixer_(options.mixer ? std::move(options.mixer) : makeAlsaMixer()) {
    setObjectName(QStringLiteral("TFrmGravar"));
    setWindowTitle(kProgramTitle);
    setWindowIcon(artwork::programIcon());
    // Fixed, because resizeEvent's mask and paintEvent's skin follow the size.
    setFixedSize(kWindowSize);
    // Controls must exist before they are connected, and loadStartupState writes into the spin box
    // and plates.
    buildControls();
    connectControls();

    loadStartupState();
    // Comes after the settings load: the mixer binding reads station 1's card and input from the
    // loaded settings.
    buildSettingsPanel(std::move(options.askText));
    startTimer_.setObjectName(QStringLiteral("TimerInicio"));
    startTimer_.setSingleShot(true);
    startTimer_.start(kStartDelayMs);
    // tray_ is null until here; syncRecordButtons and the alarm handler test it before use.
    tray_ = new RecorderTray(this);
    connect(tray_, &RecorderTray::recordChosen, this, &FrmGravar::startRecording);
    connect(tray_, &RecorderTray::stopChosen, this, &FrmGravar::stopRecording);
    connect(tray_, &RecorderTray::restoreChosen, this, &FrmGravar::restoreFromTray);
    connect(tray_, &RecorderTray::hideChosen, this, &FrmGravar::hideToTray);
    connect(tray_, &RecorderTray::closeChosen, this, &QWidget::close);
    // The taskbar follows the tray icon's animation.
    connect(tray_, &RecorderTray::iconChanged, this, &QWidget::setWindowIcon);
    // A visible, non-minimised window goes to the tray; a hidden or minimised one comes back.
    connect(tray_, &RecorderTray::toggleChosen, this, [this] {
        if (isVisible() && !isMinimized()) {
            hideToTray();
        } else {
            restoreFromTray();
        }
    });
    tray_->show();
    // Runs now that the tray exists, so the tray and the shutdown inhibitor get the initial
    // recording state.
    syncRecordButtons();
    startupHousekeeping();
    pollTimer_.start(kPollIntervalMs);
    // The start-up update check asks the server on a thread of its own; the question comes when
    // the answer does, so the window is never held.
    UpdateCheckOptions check;
    check.inputs = {
        folder_, controller_->settings().sVersao, controller_->settings().sGuid, {}, showMessage_};
    startUpdateCheck(this, std::move(check));
}

FrmGravar::~FrmGravar() {
    // The controller stops and archives a running recording as it goes; the window is being
    // dismantled, so its events no longer reach the controls.
    events_->blockSignals(true);
    delete settingsPanel_;  // it refers to the controller and the mixer
    settingsPanel_ = nullptr;
    // Reset here, so the controller, which holds the backend's pointer and the relay's reference,
    // stops before the remaining members are destroyed.
    controller_.reset();
}

QMenu* FrmGravar::trayMenu() const {
    return tray_->menu();
}

void FrmGravar::buildControls() {
    setStyleSheet(
        QStringLiteral("QLabel { color: #cfd8e3; font-size: 11px; font-weight: bold; }"
                       "QLabel#lblSobre1 { color: #ffffff; font-size: 14px; }"
                       "QLabel#lblSobre3 { color: #8c99a8; font-size: 10px; font-weight: normal; }"
                       "QLabel#lblAviso { color: #ffb347; font-weight: normal; }"
                       "QProgressBar { background: black; color: white; border: 1px solid #3a4350;"
                       " text-align: center; font-size: 10px; font-weight: bold; }"
                       "QProgressBar::chunk { background: #c00000; }"
                       "QWidget#PEqualizadores { background: black; border: 1px solid #3a4350; }"));

    // Each helper creates a child of the window, names it and places it.
    auto label = [this](const char* objectName, const QString& text, QRect where) {
        auto* widget = named(new QLabel(text, this), objectName);
        widget->setGeometry(where);
        return widget;
    };
    // A plate sizes itself from its character count, so its neighbours are placed from its
    // geometry().right().
    auto led = [this](const char* objectName, int characters, QColor color, QPoint at,
                      const QString& text = {}) {
        auto* widget = named(new LedDisplay(characters, color, this), objectName);
        widget->setText(text);
        widget->setGeometry(QRect(at, widget->sizeHint()));
        return widget;
    };
    // The top-row pictures all share the glyph size and sit 24 px apart, from x 262 to 358.
    auto imageButton = [this](const char* objectName, const QString& tip, artwork::Glyph glyph,
                              QPoint at) {
        auto* button = named(new ClickableLabel(this), objectName);
        button->setPixmap(artwork::glyph(glyph));
        button->setToolTip(tip);
        button->setGeometry(QRect(at, artwork::kGlyphSize));
        return button;
    };

    label("lblSobre1", kProgramTitle, {20, 12, 230, 20});
    // Its text, with the current year, is written in refreshOnShow each time the window is shown.
    auto* about = named(new ClickableLabel(this), "lblSobre3");
    about->setGeometry(20, 32, 230, 14);
    connect(about, &ClickableLabel::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(kMakerSite)); });
    about_ = about;

    settingsButton_ = imageButton("BConfig", QStringLiteral("Configurações"),
                                  artwork::Glyph::Settings, {262, 14});
    displayButton_ =
        imageButton("BEqualizador", QStringLiteral("Display"), artwork::Glyph::Display, {286, 14});
    minimiseButton_ =
        imageButton("BMinimizar", QStringLiteral("Minimizar"), artwork::Glyph::Minimise, {310, 14});
    hideButton_ =
        imageButton("BOcultar", QStringLiteral("Ocultar"), artwork::Glyph::Hide, {334, 14});
    exitButton_ = imageButton("BSair", QStringLiteral("Fechar"), artwork::Glyph::Close, {358, 14});

    stationName_ = led("LedLabelRadios", 22, kAqua, {20, 54});
    stationSpin_ = named(new QSpinBox(this), "SpinRadio");
    // Stays 0..0 until loadStartupState sets the range from the number of stations.
    stationSpin_->setRange(0, 0);
    QPalette spinColours = stationSpin_->palette();
    spinColours.setColor(QPalette::Base, Qt::black);
    spinColours.setColor(QPalette::Text, kAqua);
    stationSpin_->setPalette(spinColours);
    // 6 px to the right of the name plate, with the same height.
    stationSpin_->setGeometry(stationName_->geometry().right() + 6, 54, 44, stationName_->height());

    auto* displays = named(new QWidget(this), "PEqualizadores");
    // A plain QWidget paints its style-sheet background only with this attribute.
    displays->setAttribute(Qt::WA_StyledBackground);
    displays->setGeometry(20, 84, 273, 86);
    // The displays get a function rather than a tap, so each time they ask they reach the tap of
    // whichever station is current after a spin-box change.
    signalDisplays_ = new SignalDisplays(
        [this] { return controller_->signalTap(controller_->currentStation()); }, displays);

    // Record and stop share one place; syncRecordButtons shows only one picture-and-caption pair
    // at a time.
    const QPoint recordAt(316, 84);
    record_ = named(new ClickableLabel(this), "BGravar");
    record_->setPixmap(artwork::recordPicture());
    stop_ = named(new ClickableLabel(this), "BStop");
    stop_->setPixmap(artwork::stopPicture());
    recordCaption_ = named(new ClickableLabel(this), "LabelGravar");
    recordCaption_->setText(QStringLiteral("Gravar"));
    stopCaption_ = named(new ClickableLabel(this), "LabelParar");
    stopCaption_->setText(QStringLiteral("Parar"));
    for (ClickableLabel* image : {record_, stop_}) {
        image->setGeometry(QRect(recordAt, artwork::kRecordButtonSize));
    }
    for (ClickableLabel* caption : {recordCaption_, stopCaption_}) {
        caption->setAlignment(Qt::AlignCenter);
        // Each caption takes a 20 px strip directly under the picture, as wide as it.
        caption->setGeometry(recordAt.x(), recordAt.y() + artwork::kRecordButtonSize.height(),
                             artwork::kRecordButtonSize.width(), 20);
    }
    // Parented to the window, which owns it, so it is not stored.
    new RecordButtonEffects(
        this, {record_, recordCaption_, artwork::recordPicture(), artwork::recordPressedPicture()},
        {stop_, stopCaption_, artwork::stopPicture(), artwork::stopPressedPicture()});

    label("lblFormat", QStringLiteral("FORMATO:"), {20, 184, 76, 16});
    format_ = led("LFormato", 21, kAqua, {100, 180});
    format_->setScrollInterval(kFormatScrollMs);

    label("LDuracao", QStringLiteral("DURAÇÃO:"), {20, 212, 76, 16});
    days_ = led("LDias", 2, kYellow, {100, 208}, QStringLiteral("00"));
    label("Label3", QStringLiteral("Dias e"), {days_->geometry().right() + 6, 212, 44, 16});
    // Days, "Dias e", time and "Horas" are chained left to right, each placed from the right edge
    // of the one before.
    time_ = led("LTempo", 8, kYellow, {days_->geometry().right() + 52, 208},
                QStringLiteral("00:00:00"));
    label("Label5", QStringLiteral("Horas"), {time_->geometry().right() + 6, 212, 44, 16});

    // Wide enough for the megabytes of a large disk, which a four-character plate cannot hold.
    label("LEspaco", QStringLiteral("ESPAÇO OCUPADO:"), {20, 240, 156, 16});
    used_ = led("LOcupado", 10, kLedGreen, {180, 236}, QStringLiteral("0 MB"));
    label("LEspacoOcupado", QStringLiteral("ESPAÇO LIVRE EM DISCO:"), {20, 266, 156, 16});
    free_ = led("LLivre", 10, kLedGreen, {180, 262}, QStringLiteral("0 MB"));

    usedGauge_ = named(new QProgressBar(this), "ProgressEspaco");
    // A percentage; showDiskReadout sets it from usedPercent.
    usedGauge_->setRange(0, 100);
    usedGauge_->setValue(0);
    usedGauge_->setFormat(QStringLiteral("ESPAÇO OCUPADO"));
    usedGauge_->setTextVisible(true);
    usedGauge_->setGeometry(20, 292, 360, 18);

    // Two wrapped lines of notice; showNotice also puts the text in its tooltip.
    notice_ = label("lblAviso", {}, {20, 316, 360, 34});
    notice_->setWordWrap(true);
    notice_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The last 14 px of the 364 px window.
    alarmReadout_ = label("lblAlarme", {}, {20, 350, 360, 14});

    // Never shown: requestExit reads its text for the message box.
    stopBeforeExit_ = label("lblNecessarioPararGravacaoAntesFinalizarSistema",
                            QStringLiteral("É necessário parar a gravação antes de finalizar o "
                                           "sistema!"),
                            {});
    stopBeforeExit_->hide();
    // Never shown: handleSessionEnd reads its text for the message box.
    stopBeforeShutdown_ = label("lblNecessarioPararGravacaoAntesDesligarWindows",
                                QStringLiteral("É necessário parar a gravação antes de desligar o "
                                               "Windows!"),
                                {});
    stopBeforeShutdown_->hide();
    label("lblHaNovaAtualizacaoDisponivelDesejaAtualizarAgora",
          QStringLiteral("Há uma nova atualização disponível. Deseja atualizar agora?"), {})
        ->hide();
}

void FrmGravar::connectControls() {
    // Picture and caption both act, for record and for stop.
    for (ClickableLabel* start : {record_, recordCaption_}) {
        connect(start, &ClickableLabel::clicked, this, &FrmGravar::startRecording);
    }
    for (ClickableLabel* end : {stop_, stopCaption_}) {
        connect(end, &ClickableLabel::clicked, this, &FrmGravar::stopRecording);
    }
    connect(exitButton_, &ClickableLabel::clicked, this, &FrmGravar::requestExit);
    connect(hideButton_, &ClickableLabel::clicked, this, &FrmGravar::hideToTray);
    // Coming back from the taskbar is caught in changeEvent.
    connect(minimiseButton_, &ClickableLabel::clicked, this, &QWidget::showMinimized);
    connect(displayButton_, &ClickableLabel::clicked, signalDisplays_,
            &SignalDisplays::nextDisplay);

    connect(&startTimer_, &QTimer::timeout, this, &FrmGravar::onStartTimer);
    connect(&pollTimer_, &QTimer::timeout, this, &FrmGravar::onPollTimer);

    // close() goes through closeEvent to endProgram, which stops and archives a running recording.
    connect(inhibitor_, &ShutdownInhibitor::shutdownImminent, this, [this] {
        log::info("the machine is shutting down: archiving and ending");
        close();
    });
    // The buttons follow the controller's own starts and stops, whichever path caused them.
    connect(events_.get(), &RecorderEventsRelay::started, this, &FrmGravar::syncRecordButtons);
    connect(events_.get(), &RecorderEventsRelay::stopped, this, &FrmGravar::syncRecordButtons);
    connect(events_.get(), &RecorderEventsRelay::fault, this,
            [this](int station, const QString& cause) {
                // The controller has logged the fault; here the operator gets to see it.
                showNotice(QStringLiteral("R%1: %2").arg(station + 1).arg(cause));
            });
    connect(events_.get(), &RecorderEventsRelay::alarm, this,
            [this](int station, AlarmState state) {
                // Alarm states are kept for stations 0 and 1 only; an event for any other index is
                // dropped.
                if (station < 0 || station > 1) return;
                alarms_[static_cast<std::size_t>(station)] = state;
                showAlarmReadout();
                // A cleared alarm gets its own tray text; a raised one repeats the read-out line
                // just built, which lists every station still in alarm.
                const QString text = state == AlarmState::Clear
                                         ? QStringLiteral("R%1: alarme encerrado").arg(station + 1)
                                         : alarmReadout_->text();
                if (tray_) tray_->showMessage(applicationTitle(), text, state != AlarmState::Clear);
            });
}

void FrmGravar::loadStartupState() {
    // The card list and the settings are trapped separately: settings load even while the sound
    // server is still unreachable, so the station names, the format and the automatic start are
    // known.
    try {
        controller_->fillCardList();
    } catch (const std::exception& e) {
        log::error(std::string("sound sources: ") + e.what());
        message(MessageKind::Warning, kProgramTitle, QString::fromStdString(e.what()));
    }
    try {
        // The controller logs what it reports here; the operator sees it in the boxes.
        const LoadResult result = controller_->loadSettings();
        // A failed load gives one box; all warnings share a second box, one per line, so two
        // warnings make one box of two lines.
        if (!result.ok()) message(MessageKind::Warning, kProgramTitle, fromUtf8(result.error));
        if (!result.warnings.empty()) {
            QStringList lines;
            for (const std::string& warning : result.warnings) lines << fromUtf8(warning);
            message(MessageKind::Warning, kProgramTitle, lines.join(QLatin1Char('\n')));
        }
        if (!controller_->priorityProblem().empty())
            message(MessageKind::Plain, kProgramTitle, fromUtf8(controller_->priorityProblem()));
    } catch (const std::exception& e) {
        log::error(std::string("cfg.ini: ") + e.what());
        message(MessageKind::Warning, kProgramTitle, QString::fromStdString(e.what()));
    }

    const RecorderSettings& settings = controller_->settings();
    // Three stations give 0..2; zero or fewer give 0..0 through std::max.
    stationSpin_->setRange(0, std::max(0, settings.numEmissoras - 1));
    stationSpin_->setValue(0);
    stationName_->setText(fromUtf8(settings.stations[0].nome));
    format_->setText(fromUtf8(controller_->formatCaption()));
}

void FrmGravar::buildSettingsPanel(TextPrompt askText) {
    // Where a sound server provides the sources it also manages the cards' mixers: the panel then
    // offers the desktop's sound settings instead of its own mixer controls.
    if (!backend_->soundServer()) {
        // The mixer of the card that station 1 records from, with its input as the source.
        mixerBinding_ = std::make_unique<MixerBinding>(*mixer_);
        const StationSettings& first = controller_->settings().stations[0];
        try {
            // The card number comes from station 1's placa text; text that does not parse gives
            // card 0.
            mixerBinding_->bind(
                mixerCardOf(controller_->devices(), parseInteger(first.placa).value_or(0)));
            mixerBinding_->chooseInput(first.controle);
        } catch (const MixerError& e) {
            log::warning(std::string("mixer: ") + e.what());
            message(MessageKind::Warning, kProgramTitle, QString::fromStdString(e.what()));
        }
    }
    // Without a supplied prompt, the panel asks through a modal one.
    if (!askText) askText = modalTextPrompt(this);
    // The panel's boxes go through message(), so they share showMessage_ with the window's.
    settingsPanel_ = new SettingsPanel(
        *controller_, mixerBinding_.get(),
        [this](MessageKind kind, const QString& caption, const QString& text) {
            message(kind, caption, text);
        },
        std::move(askText), this);
    // Same place as the displays container; toggleConfigPanel hides the widgets beneath while the
    // panel is open.
    settingsPanel_->move(20, 84);
    settingsPanel_->fillStartupValues();
    // Picking a language in the panel translates the window at once, from the recorder's own
    // language file; start-up fills the list (see main).
    translation::followLanguageList(*settingsPanel_->languageList(), *this, languageFile_,
                                    [this](const QString& error) {
                                        message(MessageKind::Critical, applicationTitle(), error);
                                    });
    // The button goes through openConfigPanel, which reloads the fields; the panel's own close
    // only toggles.
    connect(settingsButton_, &ClickableLabel::clicked, this, &FrmGravar::openConfigPanel);
    connect(settingsPanel_, &SettingsPanel::closeRequested, this, &FrmGravar::toggleConfigPanel);
    // setValue emits valueChanged only on a change, which then runs spinRadioChange.
    connect(settingsPanel_, &SettingsPanel::stationShown, this, [this](int station) {
        stationSpin_->setValue(station);
        stationName_->setText(
            fromUtf8(controller_->settings().stations[static_cast<std::size_t>(station)].nome));
    });
    // Connected after loadStartupState's setValue(0), so start-up does not run spinRadioChange.
    connect(stationSpin_, &QSpinBox::valueChanged, this, &FrmGravar::spinRadioChange);
    // "Verificar Atualizações": the update window, idle until the operator starts it.
    connect(settingsPanel_, &SettingsPanel::updateCheckRequested, this, [this] {
        // Filled on first use, as message() does.
        if (!showMessage_) showMessage_ = modalMessageBoxes(this);
        const RecorderSettings& settings = controller_->settings();
        openUpdater(this, {folder_, settings.sVersao, settings.sGuid, {}, showMessage_}, false);
    });
}

void FrmGravar::toggleConfigPanel() {
    // Opening shows and raises the panel and hides every named display widget; closing reverses
    // both. A name with no widget is skipped.
    const bool open = settingsPanel_->isHidden();
    settingsPanel_->setVisible(open);
    if (open) settingsPanel_->raise();
    static const char* const kDisplayArea[] = {
        "PEqualizadores", "lblFormat", "LFormato",       "LDuracao",  "LDias",
        "Label3",         "LTempo",    "Label5",         "LEspaco",   "LOcupado",
        "LEspacoOcupado", "LLivre",    "ProgressEspaco", "SpinRadio", "LedLabelRadios"};
    for (const char* name : kDisplayArea) {
        if (auto* widget =
                findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
            widget->setVisible(!open);
    }
    // Both ways the panel is reset to its top with the format list hidden, so the next opening
    // starts there.
    settingsPanel_->scrollToTop();
    settingsPanel_->hideFormats();
}

// Runs on each press of the settings button, so the fields are reloaded even when the press closes
// the panel.
void FrmGravar::openConfigPanel() {
    toggleConfigPanel();
    settingsPanel_->loadFields();
}

// The station whose signal the displays show and whose disk the read-outs measure.
void FrmGravar::spinRadioChange(int station) {
    // The index comes from the spin box, whose range, 0 to numEmissoras − 1, bounds it.
    controller_->setCurrentStation(station);
    stationName_->setText(
        fromUtf8(controller_->settings().stations[static_cast<std::size_t>(station)].nome));
    controller_->refreshDiskReadout();
}

void FrmGravar::startupHousekeeping() {
    // Start-up work that needs the loaded settings; the window is not shown yet when it runs.
    // The scans run on the controller's housekeeping thread and never hold the window.
    controller_->startupHousekeeping();
}

// Runs once. Without automatic recording nothing happens; otherwise recording starts unless it
// already runs, and a visible window goes to the tray.
void FrmGravar::onStartTimer() {
    if (!controller_->settings().autoRecord()) return;
    if (!controller_->isRecording()) startRecording();
    if (isVisible()) hideToTray();
}

void FrmGravar::onPollTimer() {
    // A failure becomes the notice line, not a modal box, and the read-outs below are still
    // refreshed on the same tick.
    try {
        controller_->poll();
    } catch (const std::exception& e) {
        log::error(std::string("recorder: ") + e.what());
        showNotice(QString::fromStdString(e.what()));
    }
    time_->setText(fromUtf8(controller_->durationText()));
    days_->setText(fromUtf8(controller_->daysText()));
    showDiskReadout();
}

// A folder that is not set, missing or unreachable has no figures: the read-outs then show
// "-- MB" and an empty gauge rather than a made-up number.
void FrmGravar::showDiskReadout() {
    std::optional<DiskFigures> disk = controller_->diskReadout();
    const QString none = QStringLiteral("-- MB");
    free_->setText(disk ? QStringLiteral("%1 MB").arg(disk->freeMB) : none);
    used_->setText(disk ? QStringLiteral("%1 MB").arg(disk->usedMB()) : none);
    usedGauge_->setValue(disk ? disk->usedPercent : 0);
    // Refreshed on every poll, so the days-left line follows the disk figures.
    showAlarmReadout();
}

// A station in alarm shows in red; otherwise the line holds the days of archive that the free
// space still holds at the current rate (as `zvt status` reports them).
void FrmGravar::showAlarmReadout() {
    QStringList raised;
    // Each station in alarm adds one entry. R1 silent with holdMs 30000 and R2 lost give "ALARME
    // R1: SILÊNCIO há mais de 30 s · R2: FONTE DE ÁUDIO PERDIDA". The integer division turns 4500
    // ms into 4 s.
    for (std::size_t i = 0; i < alarms_.size(); ++i) {
        const QString station = QStringLiteral("R%1").arg(i + 1);
        if (alarms_[i] == AlarmState::Silence)
            raised << QStringLiteral("%1: SILÊNCIO há mais de %2 s")
                          .arg(station)
                          .arg(controller_->alarmSettings().rule.holdMs / 1000);
        if (alarms_[i] == AlarmState::SourceLost)
            raised << QStringLiteral("%1: FONTE DE ÁUDIO PERDIDA").arg(station);
    }
    if (!raised.isEmpty()) {
        alarmReadout_->setStyleSheet(QStringLiteral("color: #ff2020; font-weight: bold;"));
        alarmReadout_->setText(QStringLiteral("ALARME ") + raised.join(QStringLiteral(" · ")));
        return;
    }
    // The empty style sheet drops the red. The days are shown with one decimal, so 12.345 shows as
    // 12.3, and no figure leaves the line empty.
    alarmReadout_->setStyleSheet({});
    const std::optional<double> days = controller_->archiveDaysLeft();
    alarmReadout_->setText(
        days ? QStringLiteral("Espaço livre para %1 dias de gravação").arg(*days, 0, 'f', 1)
             : QString());
}

// Success clears the notice and failure gives a box; in both cases the buttons are synced to what
// the controller reports.
void FrmGravar::startRecording() {
    try {
        controller_->startRecording();
        showNotice({});
    } catch (const std::exception& e) {
        log::error(std::string("start recording: ") + e.what());
        message(MessageKind::Critical, applicationTitle(), QString::fromStdString(e.what()));
    }
    syncRecordButtons();
}

void FrmGravar::stopRecording() {
    try {
        controller_->stopRecording();
    } catch (const std::exception& e) {
        log::error(std::string("stop recording: ") + e.what());
        message(MessageKind::Critical, applicationTitle(), QString::fromStdString(e.what()));
    }
    syncRecordButtons();
}

void FrmGravar::syncRecordButtons() {
    // The controller's state is the only source; the tray follows it, and the shutdown inhibitor
    // is held exactly while recording.
    const bool recording = controller_->isRecording();
    record_->setVisible(!recording);
    recordCaption_->setVisible(!recording);
    stop_->setVisible(recording);
    stopCaption_->setVisible(recording);
    if (tray_) tray_->setRecording(recording);
    if (recording) {
        inhibitor_->acquire();
    } else {
        inhibitor_->release();
    }
}

void FrmGravar::hideToTray() {
    // With a notification area the tray icon brings the window back.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        hide();
        return;
    }
    // Hiding without a notification area would leave no way to bring the window back.
    if (!noTrayLogged_) {
        log::info("no notification area: the window is minimised instead of hidden");
        noTrayLogged_ = true;
    }
    showNotice(QString::fromStdString(lang::resourceString(lang::ResString::NoNotificationArea)));
    showMinimized();
}

void FrmGravar::restoreFromTray() {
    showNormal();
    raise();
    activateWindow();
}

// Only the exit button refuses while recording; the tray's close, shutdown and signals go through
// close() or endProgram, which stop the recording.
void FrmGravar::requestExit() {
    if (controller_->isRecording()) {
        message(MessageKind::Plain, applicationTitle(), stopBeforeExit_->text());
        return;
    }
    close();
}

void FrmGravar::endProgram() {
    // finished_ makes close, signal and session paths end the program once. The start timer is
    // stopped so automatic recording cannot begin afterwards. finished is what makes main leave
    // the message loop.
    if (finished_) return;
    finished_ = true;
    startTimer_.stop();
    if (controller_->isRecording()) {
        log::info("closing: stopping the recording and archiving its segments");
        stopRecording();
    }
    emit finished();
}

void FrmGravar::handleSessionEnd(QSessionManager& manager) {
    // Not recording: the session ends unhindered.
    if (!controller_->isRecording()) return;
    if (!manager.allowsInteraction()) {
        log::warning(
            "the session is ending without a chance to ask; the recording goes on until the "
            "session stops the program, which archives its segments");
        return;
    }
    log::warning("session end refused: recording");
    restoreFromTray();
    message(MessageKind::Plain, applicationTitle(), stopBeforeShutdown_->text());
    // The interaction is released, then the shutdown is cancelled.
    manager.release();
    manager.cancel();
}

void FrmGravar::showEvent(QShowEvent* event) {
    refreshOnShow();
    // Centred on its screen's available area only on the first show; later shows keep where the
    // operator left it.
    if (!centred_) {
        centred_ = true;
        if (const QScreen* display = screen()) {
            QRect where(QPoint(), size());
            where.moveCenter(display->availableGeometry().center());
            move(where.topLeft());
        }
    }
    QWidget::showEvent(event);
}

void FrmGravar::changeEvent(QEvent* event) {
    // Coming back from the taskbar counts as being shown again, as coming back from the tray does.
    if (event->type() == QEvent::WindowStateChange && !isMinimized() &&
        static_cast<QWindowStateChangeEvent*>(event)->oldState().testFlag(Qt::WindowMinimized)) {
        refreshOnShow();
    }
    QWidget::changeEvent(event);
}

// Every time the window comes into view: the titles, the about line, the station folder and
// the settings panel's arrangement.
void FrmGravar::refreshOnShow() {
    // The panel is told whether this window binds a mixer of its own.
    if (settingsPanel_) settingsPanel_->arrange(mixerBinding_ != nullptr);
    // From here on applicationTitle returns the window title.
    QGuiApplication::setApplicationDisplayName(kWindowTitle);
    setWindowTitle(kWindowTitle);
    about_->setText(
        QStringLiteral("Gravação contínua de emissoras © %1").arg(QDate::currentDate().year()));
    ensureStationFolder();
    controller_->refreshDiskReadout();
}

void FrmGravar::ensureStationFolder() {
    const int station = stationSpin_->value();
    const RecorderSettings& settings = controller_->settings();
    // An index outside the station list, or an empty folder setting, is skipped.
    if (station < 0 || station >= static_cast<int>(settings.stations.size())) return;
    const std::string& local = settings.stations[static_cast<std::size_t>(station)].local;
    if (local.empty()) return;
    // One level only: a folder whose parent is missing stays missing, and recording into it
    // reports the failure.
    std::error_code error;
    // The error_code overload does not throw, and a folder that already exists is no error.
    std::filesystem::create_directory(local, error);
    if (error) log::warning("cannot create the station folder " + local + ": " + error.message());
}

void FrmGravar::closeEvent(QCloseEvent* event) {
    endProgram();
    // Always accepted: endProgram has already stopped and archived any recording.
    event->accept();
}

void FrmGravar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = artwork::skinOutline(size());
    // A vertical gradient, light at the top and dark at the bottom.
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, QColor(52, 58, 68));
    fill.setColorAt(1, QColor(22, 25, 30));
    painter.fillPath(outline, fill);
    painter.setPen(QPen(QColor(95, 105, 120), 2));
    painter.drawPath(outline);
    painter.setPen(QPen(QColor(70, 78, 90), 1));
    // Separators 16 px in from the sides: one under the title row, one between the displays and
    // the format line.
    painter.drawLine(QPointF(16, 76), QPointF(width() - 16, 76));
    painter.drawLine(QPointF(16, 176), QPointF(width() - 16, 176));
}

void FrmGravar::resizeEvent(QResizeEvent* event) {
    // Clicks outside the skin outline fall through, and the corners are left undrawn.
    setMask(QRegion(artwork::skinOutline(size()).toFillPolygon().toPolygon()));
    QWidget::resizeEvent(event);
}

void FrmGravar::mousePressEvent(QMouseEvent* event) {
    // Only the left button drags, and only where no child took the press.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // The window manager moves the window where it can; elsewhere the window follows the mouse.
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    dragging_ = true;
    // A press at global (500,300) with the window at (400,250) keeps (100,50); a move to (520,310)
    // then places the window at (420,260).
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void FrmGravar::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    move(event->globalPosition().toPoint() - dragOffset_);
    event->accept();
}

void FrmGravar::mouseReleaseEvent(QMouseEvent* event) {
    // Ends a manual drag; the system move needs no flag.
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void FrmGravar::showNotice(const QString& text) {
    notice_->setText(text);
    // The tooltip holds the full text when it runs past the label's two lines.
    notice_->setToolTip(text);
}

void FrmGravar::message(MessageKind kind, const QString& caption, const QString& text) {
    // The modal boxes are created on first use when no callback was supplied.
    if (!showMessage_) showMessage_ = modalMessageBoxes(this);
    showMessage_(kind, caption, text);
}

}  // namespace zvt
