/*
 * Builds the player's frameless, skinned window and drives playback of recorded segments through
 * transport_. play looks up the segment for the chosen station folder, date, hour and minute, and
 * startSegment opens it. From then on, the 100 ms counter timer shows the clock, takes over a
 * queued segment, prefetches the next one near the end, and continues or stops when a file ends.
 * The 30 ms display timer moves the slider and feeds meters, spectrum and scope from the latest
 * frames. playing_, queued_, segmentPlaying_ and lastPrefetch_ are shared by these paths, and the
 * paths bring the buttons back in line with the transport through syncTransportControls.
 */
#include "player/main_window.h"

#include <algorithm>
#include <cmath>

#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QTextCharFormat>
#include <QWindow>

#include "core/lang/language_file.h"
#include "core/platform/log.h"
#include "core/platform/paths.h"
#include "core/player/transport_clock.h"
#include "player/artwork.h"
#include "player/pause_button.h"
#include "core/audio/spectrum_analyser.h"
#include "player/titles.h"
#include "translation/language_list.h"
#include "widgets/clickable_label.h"
#include "widgets/led_display.h"
#include "widgets/led_spin_number.h"
#include "widgets/level_meter.h"
#include "widgets/oscilloscope_display.h"
#include "widgets/spectrum_display.h"

namespace zvt {

namespace {

// The counter timer also runs the end and prefetch checks, so a segment's end is noticed up to
// this late.
constexpr int kCounterIntervalMs = 100;
constexpr int kDisplayIntervalMs = 30;
// The next segment is looked up and queued once the playing one has this much left, and
// looked for again every second until it is found (the recorder may archive it only now).
constexpr std::int64_t kPrefetchMs = 15000;
constexpr std::int64_t kPrefetchRetryMs = 1000;
// What the displays look at: about 46 ms of the sound just heard (the display tick is 30 ms),
// the last 30 ms of it for the meters and 10 ms for the oscilloscope.
constexpr std::size_t kRecentFrames = 2048;
constexpr std::size_t kMeterFrames = 1323;
constexpr std::size_t kScopeFrames = 441;
// Added in dB to every band the analyser returns, before the bands are drawn.
constexpr double kSpectrumGainDb = 3.0;

const QColor kLime(0, 255, 0);
const QColor kUnlit(0, 96, 0);
const QString kRestingCounter = QStringLiteral("00:00:00");

// Object names are what the style sheet's selectors, such as QLabel#Label9, match, so a renamed
// widget loses its style.
template <typename Widget>
Widget* named(Widget* widget, const char* objectName) {
    widget->setObjectName(QString::fromLatin1(objectName));
    return widget;
}

QWidget* panel(QWidget* parent, const char* objectName, QRect where) {
    auto* widget = named(new QWidget(parent), objectName);
    // Without this attribute a plain QWidget does not paint the background its style sheet gives
    // it.
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setGeometry(where);
    return widget;
}

Date toDate(const QDate& d) {
    return {d.year(), d.month(), d.day()};
}

QDate toQDate(const Date& d) {
    return {d.year, d.month, d.day};
}

double toDbfs(double fraction) {
    // Peak fraction to dBFS: 1.0 gives 0 and 0.5 about -6.02; zero or less gives -200, the same
    // rest level the meters get when there is no sound.
    return fraction > 0.0 ? 20.0 * std::log10(fraction) : -200.0;
}

// The title that message boxes of operations carry: the application's title as it is now.
QString applicationTitle() {
    // firstShow replaces the display name with the window title, so boxes shown after the first
    // show carry that title.
    const QString title = QGuiApplication::applicationDisplayName();
    return title.isEmpty() ? kPlayerProgramTitle : title;
}

}  // namespace

PlayerMessagePresenter modalPlayerMessages(QWidget* parent) {
    // QPointer becomes null if the window is destroyed first, so the box is then shown without a
    // parent rather than with a dangling one.
    QPointer<QWidget> owner(parent);
    return [owner](PlayerMessageKind kind, const QString& title, const QString& text) {
        const QMessageBox::Icon icon =
            kind == PlayerMessageKind::Error ? QMessageBox::Critical : QMessageBox::Information;
        QMessageBox box(icon, title, text, QMessageBox::Ok, owner.data());
        box.exec();
    };
}

// showMessage_ may be empty here; message() fills it on first use. Order matters: the controls
// exist before connectControls wires them, and loadStations sets languageIndex_ before
// applyLanguage reads it.
FrmPlay::FrmPlay(PlayerWindowOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      folder_(options.programFolder.empty() ? programFolder() : options.programFolder),
      showMessage_(std::move(options.showMessage)),
      transport_(std::move(options.transport)),
      analyser_(std::make_unique<SpectrumAnalyser>()),
      recent_(kRecentFrames),
      skin_(player_artwork::skin(player_artwork::kSkinSize)) {
    setObjectName(QStringLiteral("TFrmPlay"));
    setWindowTitle(kPlayerProgramTitle);
    setFixedSize(player_artwork::kWindowSize);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    // Keeps the skin's transparent pixels transparent instead of filling them with the window
    // background.
    setAttribute(Qt::WA_TranslucentBackground);
    // The skin's transparent corners are cut out of the window.
    setMask(QRegion(player_artwork::skinOutline(size()).toFillPolygon().toPolygon()));
    buildControls();
    connectControls();
    counterTimer_.setObjectName(QStringLiteral("TimerMusica"));
    counterTimer_.setInterval(kCounterIntervalMs);
    displayTimer_.setObjectName(QStringLiteral("TimerMusicas"));
    displayTimer_.setInterval(kDisplayIntervalMs);
    // A precise timer keeps the 30 ms ticks to millisecond accuracy rather than the default coarse
    // timer's looser timing.
    displayTimer_.setTimerType(Qt::PreciseTimer);
    loadStations();
    applyLanguage(options.languageFile.empty() ? translation::ownLanguageFile()
                                               : options.languageFile);
}

FrmPlay::~FrmPlay() = default;

void FrmPlay::buildControls() {
    setStyleSheet(QStringLiteral(
        "QLabel#Label9, QLabel#Label4, QLabel#Label5 { color: white; font-weight: bold; }"
        "QLabel#lblSobre1 { color: #a0a8b4; font-family: Verdana; }"
        "QLabel#Label8, QLabel#LBit, QLabel#LabelL, QLabel#LabelR { color: #00e000;"
        " font-size: 9px; }"
        "QWidget#Panel3, QWidget#PDisplay, QWidget#Panel4 { background: black; }"
        "QWidget#Panel1 { background: #2c3848; }"
        "QSlider::groove:horizontal { height: 4px; background: #004000; border: 1px solid "
        "#006000; }"
        "QSlider::sub-page:horizontal { background: #00a000; }"
        "QSlider::handle:horizontal { background: #00e000; width: 8px; margin: -6px 0; }"));

    auto* logo = named(new QLabel(this), "ImgLogo");
    logo->setPixmap(player_artwork::logo());
    logo->setGeometry(QRect(QPoint(10, 6), player_artwork::kLogoSize));
    logo->setEnabled(false);

    auto imageButton = [this](const char* objectName, const QString& tip,
                              player_artwork::Glyph glyph, QPoint at) {
        auto* button = named(new ClickableLabel(this), objectName);
        button->setPixmap(player_artwork::glyph(glyph));
        button->setToolTip(tip);
        button->setGeometry(QRect(at, player_artwork::kGlyphSize));
        return button;
    };
    auto* minimise = imageButton("BMinimizar", QStringLiteral("Minimizar"),
                                 player_artwork::Glyph::Minimise, {468, 8});
    auto* exit =
        imageButton("BSair", QStringLiteral("Sair"), player_artwork::Glyph::Close, {488, 8});
    connect(minimise, &ClickableLabel::clicked, this, &QWidget::showMinimized);
    connect(exit, &ClickableLabel::clicked, this, &QWidget::close);

    calendar_ = named(new QCalendarWidget(this), "Calendario");
    calendar_->setGeometry(86, 36, 351, 313);
    // Brazilian Portuguese month and day names until applyLanguage sets the chosen language's
    // locale.
    calendar_->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    // firstShow sets the date again when the window is shown.
    calendar_->setSelectedDate(QDate::currentDate());
    QFont calendarFont = calendar_->font();
    calendarFont.setPixelSize(24);
    calendar_->setFont(calendarFont);
    // The day names in a smaller type, so that three letters fit a column.
    QTextCharFormat header = calendar_->headerTextFormat();
    QFont headerFont = calendarFont;
    headerFont.setPixelSize(14);
    headerFont.setBold(true);
    header.setFont(headerFont);
    calendar_->setHeaderTextFormat(header);
    calendar_->setStyleSheet(
        QStringLiteral("QCalendarWidget QWidget#qt_calendar_navigationbar { background: black; }"
                       "QCalendarWidget QToolButton { color: white; font-size: 18px; }"
                       "QCalendarWidget QAbstractItemView { background: white; color: black;"
                       " selection-background-color: #1d5b9a; selection-color: white; }"));

    auto* local = named(new QLabel(QStringLiteral("Local"), this), "Label9");
    local->move(86, 356);
    local->adjustSize();
    stations_ = named(new QComboBox(this), "ComboDiretorio");
    stations_->setEditable(false);
    stations_->setGeometry(86, 370, 352, 22);

    QWidget* timePanel = panel(this, "Panel3", {86, 400, 128, 50});
    auto* hourLabel = named(new QLabel(QStringLiteral("Hora"), timePanel), "Label4");
    hourLabel->setGeometry(8, 1, 50, 14);
    auto* minuteLabel = named(new QLabel(QStringLiteral("Minuto"), timePanel), "Label5");
    minuteLabel->setGeometry(70, 1, 56, 14);
    hour_ = named(new LedSpinNumber(2, kLime, QColor(0, 64, 0), timePanel), "LedHora");
    // One step beyond each end: stepping past 23 or below 0 gives 24 or -1, and likewise 60 or -1
    // for the minute, which the valueChanged handlers pass through wrapHour and wrapMinute.
    hour_->setRange(-1, 24);
    hour_->setValue(0);
    hour_->setGeometry(8, 16, 50, 27);
    minute_ = named(new LedSpinNumber(2, kLime, QColor(0, 64, 0), timePanel), "LedMinuto");
    minute_->setRange(-1, 60);
    minute_->setValue(0);
    minute_->setGeometry(70, 16, 50, 27);

    buildDisplay(panel(this, "PDisplay", {212, 400, 225, 50}));

    QWidget* transportPanel = panel(this, "Panel1", {86, 448, 351, 29});
    playButton_ = named(new QPushButton(QStringLiteral("F10"), transportPanel), "BPlay");
    playButton_->setCheckable(true);  // shown sunken while a segment plays
    playButton_->setToolTip(QStringLiteral("Executa a música selecionada..."));
    playButton_->setIcon(
        player_artwork::transportGlyph(player_artwork::Transport::Play, {14, 14}, kLime));
    playButton_->setGeometry(2, 2, 80, 25);
    stopButton_ = named(new QPushButton(transportPanel), "BStop");
    stopButton_->setToolTip(QStringLiteral("Interrompe a música selecionada..."));
    stopButton_->setIcon(player_artwork::transportGlyph(player_artwork::Transport::Stop, {12, 12},
                                                        QColor(0xe0, 0x40, 0x40)));
    stopButton_->setGeometry(80, 2, 35, 25);
    QWidget* sliderPanel = panel(transportPanel, "Panel4", {116, 2, 233, 25});
    progress_ = named(new QSlider(Qt::Horizontal, sliderPanel), "TBProgress");
    progress_->setRange(0, 100);
    progress_->setPageStep(10);
    progress_->setGeometry(0, 3, 218, 18);
    progress_->setToolTip(QStringLiteral("0%"));
    pauseButton_ = named(new PauseButton(sliderPanel), "BPausePequeno");
    pauseButton_->setGeometry(216, 5, 16, 16);

    about_ = named(new QLabel(kPlayerProgramTitle, this), "lblSobre1");
    about_->setAlignment(Qt::AlignCenter);
    about_->setGeometry(8, 482, 513, 16);

    // Hidden: they hold the texts of the lookup's messages, so that translating the form
    // translates them too.
    auto hiddenLabel = [this](const char* objectName, const char* text) {
        auto* label = named(new QLabel(QString::fromUtf8(text), this), objectName);
        // Off-screen and hidden; play() reads their text for its information boxes.
        label->setGeometry(-2000, -2000, 300, 16);
        label->hide();
        return label;
    };
    folderMissing_ = hiddenLabel("lblLocalArquivosAudioInexistente", kMsgFolderMissing);
    notFound_ = hiddenLabel("lblArquivoAudioNaoEncontrado", kMsgNotFound);
    auto* languages = named(new QComboBox(this), "CBIdiomas");
    languages->setGeometry(-2000, -2000, 100, 20);
    languages->hide();
}

void FrmPlay::buildDisplay(QWidget* display) {
    auto led = [display](const char* objectName, int characters, QPoint at, const QString& text) {
        auto* widget = named(new LedDisplay(characters, kLime, display), objectName);
        QFont font = widget->font();
        font.setPixelSize(12);
        widget->setFont(font);
        widget->setText(text);
        // Each LED takes its size hint for the 12 px font, so later widgets are placed from its
        // right edge: the KHz caption 2 px right of LedRate, the bit-rate LED 23 px right.
        widget->setGeometry(QRect(at, widget->sizeHint()));
        return widget;
    };
    auto caption = [display](const char* objectName, const QString& text, QRect where) {
        auto* label = named(new QLabel(text, display), objectName);
        label->setGeometry(where);
        return label;
    };

    counter_ = led("Contador", 8, {3, 3}, kRestingCounter);
    rate_ = led("LedRate", 2, {3, 27}, QStringLiteral(" 0"));
    caption("Label8", QStringLiteral("KHz"), {rate_->geometry().right() + 2, 30, 20, 14});
    bitRate_ = led("LedBit", 3, {rate_->geometry().right() + 23, 27}, QStringLiteral("  0"));
    bitRateUnit_ =
        caption("LBit", QStringLiteral("KBit/s"), {bitRate_->geometry().right() + 2, 30, 30, 14});
    for (LedDisplay* readout : {rate_, bitRate_}) {
        readout->setColor(kUnlit);  // drawn disabled until a file is loaded
        readout->setEnabled(false);
    }

    caption("LabelL", QStringLiteral("L"), {118, 1, 8, 10})->setAlignment(Qt::AlignCenter);
    caption("LabelR", QStringLiteral("R"), {128, 1, 8, 10})->setAlignment(Qt::AlignCenter);
    // MMLevel2 is the left channel's meter, under "L" at x 118; MMLevel1 is the right one at x
    // 128.
    leftMeter_ = named(new LevelMeter(Qt::Vertical, display), "MMLevel2");
    leftMeter_->setGeometry(118, 12, 8, 35);
    rightMeter_ = named(new LevelMeter(Qt::Vertical, display), "MMLevel1");
    rightMeter_->setGeometry(128, 12, 8, 35);

    // Spectrum and scope share one rectangle; only one is visible at a time, and a double click on
    // either swaps them.
    const QRect view(140, 3, 82, 44);
    spectrum_ = named(new SpectrumDisplay(display), "Spectrum");
    spectrum_->setGeometry(view);
    spectrum_->setRange(-72.0, 0.0);
    // Every band starts at -200, far below the -72 floor, the same rest value toDbfs gives
    // silence.
    spectrum_->setBands(std::vector<double>(SpectrumAnalyser::kBands, -200.0));
    scope_ = named(new OscilloscopeDisplay(display), "Oscope");
    scope_->setGeometry(view);
    scope_->setGain(3.0);
    scope_->hide();
}

void FrmPlay::connectControls() {
    connect(playButton_, &QPushButton::clicked, this, &FrmPlay::play);
    connect(stopButton_, &QPushButton::clicked, this, &FrmPlay::stopPlayback);
    connect(pauseButton_, &PauseButton::clicked, this, &FrmPlay::pauseOrPlay);
    // F10 runs the same lookup as the button labelled F10 but toggles nothing, while a click also
    // flips BPlay's checked state, which play() then sets right again.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this, &FrmPlay::play);

    connect(hour_, &QSpinBox::valueChanged, this, [this](int value) {
        // setValue inside the handler emits valueChanged again with the wrapped value; that value
        // wraps to itself, so the second call sets nothing and the recursion stops.
        const int wrapped = wrapHour(value);
        if (wrapped != value) hour_->setValue(wrapped);
    });
    connect(minute_, &QSpinBox::valueChanged, this, [this](int value) {
        const int wrapped = wrapMinute(value);
        if (wrapped != value) minute_->setValue(wrapped);
    });

    connect(progress_, &QSlider::valueChanged, this,
            [this](int value) { progress_->setToolTip(QStringLiteral("%1%").arg(value)); });
    // While the handle is dragged, displayTick leaves the slider alone; the seek happens once, on
    // release, before the flag is cleared.
    connect(progress_, &QSlider::sliderPressed, this, [this] { draggingSlider_ = true; });
    connect(progress_, &QSlider::sliderReleased, this, [this] {
        seekToSlider();
        draggingSlider_ = false;
    });
    // A click on the groove or a key moves the slider without a drag: seek to where it went.
    connect(progress_, &QSlider::actionTriggered, this, [this](int action) {
        // When actionTriggered fires, sliderPosition already holds the new place but value does
        // not, which is why seekToSlider reads sliderPosition; drags are left to the release
        // handler.
        if (action == QAbstractSlider::SliderMove || draggingSlider_) return;
        seekToSlider();
    });

    connect(spectrum_, &SpectrumDisplay::doubleClicked, this, &FrmPlay::toggleDisplay);
    connect(scope_, &OscilloscopeDisplay::doubleClicked, this, &FrmPlay::toggleDisplay);

    connect(&counterTimer_, &QTimer::timeout, this, &FrmPlay::counterTick);
    connect(&displayTimer_, &QTimer::timeout, this, &FrmPlay::displayTick);
}

void FrmPlay::loadStations() {
    // languageIndex_ comes from the same list, for applyLanguage. Any error is logged and shown
    // after the items are added, so the combo keeps whatever was loaded.
    const StationList list = zvt::loadStations(folder_);
    languageIndex_ = list.languageIndex;
    stations_->clear();
    for (const StationItem& item : list.items)
        stations_->addItem(QString::fromStdString(item.text()));
    if (stations_->count() > 0) stations_->setCurrentIndex(0);
    if (!list.ok()) {
        log::error("player: cfg.ini: " + list.error);
        message(PlayerMessageKind::Error, applicationTitle(), QString::fromStdString(list.error));
    }
}

// The language steps of start-up: the language list CBIdiomas, the stored choice, the form's
// translation. Any failure leaves the built-in texts without a message.
void FrmPlay::applyLanguage(const std::filesystem::path& languageFile) {
    if (!translation::applyStoredLanguage(*this, languageFile, languageIndex_, "player")) return;
    // The calendar names its months and days in the chosen language, as the system would.
    if (const lang::ActiveLanguage* language = lang::processLanguage().active()) {
        const std::string locale = lang::localeOfLcid(language->lcid());
        // An empty locale keeps the Brazilian Portuguese locale set in buildControls.
        if (!locale.empty()) calendar_->setLocale(QLocale(QString::fromStdString(locale)));
    }
}

void FrmPlay::message(PlayerMessageKind kind, const QString& title, const QString& text) {
    // The modal boxes are made only when the options passed no presenter.
    if (!showMessage_) showMessage_ = modalPlayerMessages(this);
    showMessage_(kind, title, text);
}

void FrmPlay::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, such as a restore after minimising;
    // firstShow runs for every show the program itself asks for.
    if (!event->spontaneous()) firstShow();
    // Centred on its screen's available area only once; later shows keep the place the user
    // dragged it to.
    if (!shown_) {
        shown_ = true;
        if (const QScreen* display = screen()) {
            QRect where(QPoint(), size());
            where.moveCenter(display->availableGeometry().center());
            move(where.topLeft());
        }
    }
    QWidget::showEvent(event);
}

void FrmPlay::firstShow() {
    calendar_->setSelectedDate(QDate::currentDate());
    // The display name changes too, so applicationTitle gives later message boxes the same title.
    QGuiApplication::setApplicationDisplayName(kPlayerWindowTitle);
    setWindowTitle(kPlayerWindowTitle);
    about_->setText(kPlayerWindowTitle);
}

void FrmPlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, skin_);
}

// The window has no title bar: it is dragged by any point of its background.
void FrmPlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // When the window system supports it, it moves the window itself and the manual drag below is
    // not used.
    if (QWindow* window = windowHandle(); window && window->startSystemMove()) return;
    dragging_ = true;
    // The cursor's offset from the frame's top-left, kept through the drag so the window moves
    // with the grab point.
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void FrmPlay::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
    }
    QWidget::mouseMoveEvent(event);
}

void FrmPlay::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void FrmPlay::play() {
    // folderOfItem maps the station text to the folder that is searched.
    const std::filesystem::path folder = folderOfItem(stations_->currentText().toStdString());
    SegmentLookup found;
    try {
        found = findForPlay(folder, toDate(calendar_->selectedDate()), hour_->value(),
                            minute_->value());
    } catch (const std::exception& e) {
        log::error(std::string("player: lookup: ") + e.what());
        message(PlayerMessageKind::Error, applicationTitle(), QString::fromUtf8(e.what()));
        // A click has already toggled the checkable BPlay; syncing puts it back to what the
        // transport is doing.
        syncTransportControls();
        return;
    }
    switch (found.status) {
        case LookupStatus::FolderMissing:
            message(PlayerMessageKind::Information, kPlayerProgramTitle, folderMissing_->text());
            break;
        case LookupStatus::NotFound:
            message(PlayerMessageKind::Information, kPlayerProgramTitle,
                    notFound_->text() + QStringLiteral("..."));
            break;
        case LookupStatus::Found:
            startSegment(found);
            break;
    }
    // A lookup that found nothing leaves what was playing as it was; BPlay's own toggle undone.
    syncTransportControls();
}

// Loads and starts a found segment at its start offset. A file that cannot be played (gone,
// unreadable, no audio) is not reported to the operator: playback is then as after a stop.
bool FrmPlay::startSegment(const SegmentLookup& segment) {
    // Cleared first, so nothing queued for the previous segment is adopted and the prefetch is not
    // held back by the one-second spacing.
    queued_.reset();
    lastPrefetch_.invalidate();
    progress_->setValue(0);
    // On failure the state is as after a stop, except that the counter keeps its text.
    if (!transport_.openAndPlay(segment.file, segment.startOffsetMs)) {
        playing_.reset();
        segmentPlaying_ = false;
        counterTimer_.stop();
        resetTransportControls();
        return false;
    }
    playing_ = segment;
    // The counter shows this offset plus the position; it is recomputed whenever the heard segment
    // changes.
    clockOffset_ = segment.clockStart * 60;
    segmentPlaying_ = true;
    showFileInfo();
    counterTimer_.start();
    displayTimer_.start();
    showCounter();
    syncTransportControls();
    // Called at once, so a segment started with 15 s or less to go queues its successor now rather
    // than on the next tick.
    prefetchNext();
    return true;
}

void FrmPlay::stopPlayback() {
    transport_.stop();
    counterTimer_.stop();
    segmentPlaying_ = false;
    playing_.reset();
    queued_.reset();
    resetTransportControls();
    // Only a stop puts the counter back to rest; the failure paths leave it as it was.
    counter_->setText(kRestingCounter);
}

void FrmPlay::pauseOrPlay() {
    switch (transport_.state()) {
        case TransportState::Playing:
            transport_.pause();
            break;
        case TransportState::Paused:
            transport_.resume();
            break;
        case TransportState::Idle:
        case TransportState::Ended:
            // Idle or ended: a fresh lookup, as with BPlay; play syncs the controls itself.
            play();
            return;
    }
    syncTransportControls();
}

void FrmPlay::toggleDisplay() {
    spectrum_->setVisible(!spectrum_->isVisible());
    // Reads the spectrum's new state, so exactly one of the two ends up visible.
    scope_->setVisible(!spectrum_->isVisible());
}

void FrmPlay::counterTick() {
    if (!segmentPlaying_) return;
    // The queued segment is adopted before the counter is drawn, so the counter uses the new
    // segment's offset from its first tick.
    if (transport_.takeAdvance()) adoptQueued();
    showCounter();
    // Once the file has ended nothing more is prefetched; continueAfterEnd looks up the next
    // segment itself.
    if (transport_.state() == TransportState::Ended) {
        segmentPlaying_ = false;
        counterTimer_.stop();
        continueAfterEnd();
        return;
    }
    prefetchNext();
    syncTransportControls();
}

// The heard segment has played to its end and nothing was queued in time: look for the next
// one now. None: playback ends as with the stop button.
void FrmPlay::continueAfterEnd() {
    progress_->setValue(0);
    if (!transport_.lastError().empty())
        log::warning("player: playback ended early: " + transport_.lastError());
    SegmentLookup next;
    try {
        // A lookup that throws is only logged, and next keeps its default value, as it does when
        // nothing is recorded as playing.
        if (playing_) next = findNext(playing_->file.parent_path(), playing_->name);
    } catch (const std::exception& e) {
        log::error(std::string("player: continuation: ") + e.what());
    }
    if (!next.found()) {
        stopPlayback();
        return;
    }
    // The next segment may lie on another day, so the calendar follows it.
    calendar_->setSelectedDate(toQDate(next.date));
    startSegment(next);
}

// Close to the end of the heard segment, find the one after it and hand it to the transport,
// so that it follows without a gap. The continuation always searches the folder of the segment
// that plays, whatever the station list shows now.
void FrmPlay::prefetchNext() {
    // Returns early when nothing plays, when a segment is already queued here or in the transport,
    // or when playback has not started.
    if (!playing_ || queued_ || transport_.hasQueued()) return;
    if (!transport_.started()) return;
    // Example: a length of 600000 ms and a position of 590000 ms leave 10000 ms, within
    // kPrefetchMs, so the lookup runs; at 580000 ms, with 20000 left, it waits.
    if (transport_.lengthMs() - transport_.positionMs() > kPrefetchMs) return;
    if (lastPrefetch_.isValid() && lastPrefetch_.elapsed() < kPrefetchRetryMs) return;
    // Started before the lookup, so a lookup that finds nothing or throws is also spaced a second
    // from the next try.
    lastPrefetch_.start();
    SegmentLookup next;
    try {
        next = findNext(playing_->file.parent_path(), playing_->name);
    } catch (const std::exception& e) {
        log::error(std::string("player: continuation: ") + e.what());
        return;
    }
    // If the transport refuses the file, queued_ stays empty and a later tick tries again.
    if (next.found() && transport_.queueNext(next.file, next.startOffsetMs)) queued_ = next;
}

// The queued segment is now being heard.
void FrmPlay::adoptQueued() {
    if (!queued_) return;
    // Moving from an optional leaves it engaged with a moved-from value, hence the explicit reset.
    playing_ = std::move(queued_);
    queued_.reset();
    // Invalidated so that the new segment's prefetch may run on the next tick.
    lastPrefetch_.invalidate();
    clockOffset_ = playing_->clockStart * 60;
    calendar_->setSelectedDate(toQDate(playing_->date));
    showFileInfo();
}

void FrmPlay::seekToSlider() {
    // With no loaded and started file there is nothing to seek, and the slider stays where the
    // user put it.
    if (!transport_.loaded() || !transport_.started()) return;
    const std::int64_t target = sliderTargetMs(progress_->sliderPosition(), transport_.lengthMs());
    if (!transport_.seek(target)) {
        // The file went away under the player: as after a stop, without touching the counter.
        segmentPlaying_ = false;
        counterTimer_.stop();
        resetTransportControls();
        return;
    }
    // queued_ is dropped and the spacing reset, so the next tick's prefetch decides again from the
    // new position.
    queued_.reset();
    lastPrefetch_.invalidate();
    syncTransportControls();
}

void FrmPlay::resetTransportControls() {
    // Stops only the display timer and leaves the counter text to the caller.
    displayTimer_.stop();
    progress_->setValue(0);
    clearDisplays();
    syncTransportControls();
}

void FrmPlay::syncTransportControls() {
    const TransportState state = transport_.state();
    // Ended with segmentPlaying_ still set is the moment between the file's end and the counter
    // tick that handles it; the button stays down through it.
    playButton_->setChecked(state == TransportState::Playing || state == TransportState::Paused ||
                            (state == TransportState::Ended && segmentPlaying_));
    pauseButton_->setFace(state == TransportState::Playing ? PauseButton::Face::Pause
                                                           : PauseButton::Face::Play);
}

void FrmPlay::showFileInfo() {
    if (!transport_.loaded()) return;
    // Integer division: 44100 Hz shows "44" and 8000 shows " 8" once right-justified to two
    // characters; the bit rate is right-justified to three, so 64 shows " 64".
    rate_->setText(QString::number(transport_.sampleRate() / 1000).rightJustified(2));
    bitRate_->setText(QString::number(transport_.bitRateKbps()).rightJustified(3));
    bitRateUnit_->setText(QStringLiteral("KBit/s"));
    for (LedDisplay* readout : {rate_, bitRate_}) {
        readout->setEnabled(true);
        readout->setColor(kLime);
    }
}

void FrmPlay::showCounter() {
    counter_->setText(QString::fromStdString(counterText(clockOffset_, transport_.positionMs())));
}

void FrmPlay::displayTick() {
    const TransportState state = transport_.state();
    const bool started = state == TransportState::Playing || state == TransportState::Paused;
    // The slider follows the position only while a file has started and the user is not dragging
    // it.
    if (started && !draggingSlider_ && transport_.loaded()) {
        progress_->setValue(sliderPercent(transport_.positionMs(), transport_.lengthMs()));
    }
    if (!transport_.recentFrames(recent_)) {
        // Paused, ended or between files: the displays fall back to rest.
        leftMeter_->setLevel(-200.0);
        rightMeter_->setLevel(-200.0);
        spectrum_->setBands({});
        scope_->setSamples({});
        return;
    }
    const std::span<const pcm::Frame> recent(recent_);
    // The meters take the last kMeterFrames of the recent frames, the spectrum all of them, and
    // the scope the last kScopeFrames.
    const StereoLevels levels = measureLevels(recent.last(kMeterFrames));
    leftMeter_->setLevel(toDbfs(levels.left.peak));
    rightMeter_->setLevel(toDbfs(levels.right.peak));
    // Spectrum and scope are computed only while visible.
    if (spectrum_->isVisible()) {
        std::vector<double> bands = analyser_->analyse(recent);
        for (double& band : bands) band += kSpectrumGainDb;
        spectrum_->setBands(bands);
    }
    if (scope_->isVisible()) {
        std::vector<float> left(kScopeFrames);
        std::vector<float> right(kScopeFrames);
        const auto scope = recent.last(kScopeFrames);
        for (std::size_t i = 0; i < kScopeFrames; ++i) {
            // Dividing by 32768 scales the sample values for the scope, so 16384 becomes 0.5.
            left[i] = static_cast<float>(scope[i].left) / 32768.0f;
            right[i] = static_cast<float>(scope[i].right) / 32768.0f;
        }
        scope_->setSamples(std::move(left), std::move(right));
    }
}

void FrmPlay::clearDisplays() {
    // Uses clear() on the meters and spectrum, where displayTick's rest path sets levels of -200
    // and empty bands instead.
    leftMeter_->clear();
    rightMeter_->clear();
    spectrum_->clear();
    scope_->setSamples({});
}

}  // namespace zvt
