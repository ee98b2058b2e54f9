/*
 * Shows the recorded signal on four stacked black panels: level bars with a dB scale, a pair of
 * needle meters, a spectrum and an oscilloscope. On each timer tick it asks source_ for the
 * current SignalTap, copies its latest frames when the tap's write count has moved, and feeds only
 * the panel on top. When nothing new arrives, the panel on top is driven to rest for a bounded
 * number of ticks. nextDisplay cycles the panels, and clicks on the spectrum or scope cycle their
 * styles. The timer runs only while the widget is visible and its window is not minimized, tracked
 * through show and hide events and an event filter on the top window.
 */
#include "recorder/signal_displays.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/audio/signal_tap.h"
#include "core/player/display_levels.h"
#include "widgets/level_meter.h"
#include "widgets/needle_meter.h"
#include "widgets/oscilloscope_display.h"
#include "widgets/spectrum_display.h"

namespace zvt {

namespace {

// What one refresh looks at: about 46 ms of the latest audio for the needles and the spectrum
// (32 blocks of 64), the last 35 ms of it for the bars and 12 ms for the oscilloscope.
constexpr std::size_t kCopyFrames = 2048;
constexpr std::size_t kBarFrames = 1536;
constexpr std::size_t kScopeFrames = 512;
// Without new audio the displays fall back to rest for this many refreshes, then stay still.
constexpr int kRestTicks = 45;

// Used for zero level; it lies far below every display floor, so the meters read empty.
constexpr double kSilenceDbfs = -200.0;
constexpr double kBarFloorDbfs = -60.0;
constexpr double kSpectrumFloorDb = -60.0;
constexpr double kScopeGain = 3.0;

const QColor kCaptionColour(0, 200, 0);

// Example: 0.5 gives 20 x log10(0.5), about -6.02 dBFS; zero or negative gives kSilenceDbfs.
double toDbfs(double fraction) {
    return fraction > 0.0 ? 20.0 * std::log10(fraction) : kSilenceDbfs;
}

// Returns the same pointer, so creating and naming a widget fit in one expression.
template <typename Widget>
Widget* named(Widget* widget, const char* objectName) {
    widget->setObjectName(QString::fromLatin1(objectName));
    return widget;
}

// The dB scale between the two level bars: ticks and figures from the floor to 0 dBFS, lined up
// with the bars' extent.
class DbScale : public QWidget {
  public:
    DbScale(double floorDbfs, QWidget* parent) : QWidget(parent), floor_(floorDbfs) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QFont small = font();
        small.setPixelSize(9);
        painter.setFont(small);
        // With a floor of -60 this draws ticks at -60, -50, ..., 0, which is seven ticks.
        for (double db = floor_; db <= 0.0; db += 10.0) {
            // Maps the floor to x 0 and 0 dBFS to width - 1; with width 244, -30 dB lands at 243 x
            // 30 / 60 = 121.5.
            const double x = (width() - 1) * (db - floor_) / -floor_;
            painter.setPen(QColor(0, 140, 0));
            painter.drawLine(QPointF(x, 0), QPointF(x, 3));
            painter.drawLine(QPointF(x, height() - 4), QPointF(x, height() - 1));
            painter.setPen(kCaptionColour);
            // The end figures stay inside the scale; the others centre on their tick.
            QRectF box(x - 14, 3, 28, height() - 6);
            int align = Qt::AlignCenter;
            // The exact comparisons hold because db starts at the floor and moves in whole steps
            // of 10; the box is shifted by half its width so the figure starts or ends at its
            // tick.
            if (db == floor_) {
                box.translate(14, 0);
                align = Qt::AlignLeft | Qt::AlignVCenter;
            } else if (db == 0.0) {
                box.translate(-14, 0);
                align = Qt::AlignRight | Qt::AlignVCenter;
            }
            painter.drawText(box, align, QString::number(static_cast<int>(db)));
        }
    }

  private:
    double floor_;
};

QLabel* caption(const QString& text, QRect where, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(where);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: #00c800; font-size: 11px; font-weight: bold;"));
    return label;
}

}  // namespace

SignalDisplays::SignalDisplays(TapSource source, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), frames_(kCopyFrames) {
    setObjectName(QStringLiteral("SignalDisplays"));
    // The layout is put on the parent, so this widget fills the parent with a 1-pixel margin.
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(this);
    auto* own = new QVBoxLayout(this);
    own->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    own->addWidget(stack_);

    // The order sets the stack indices 0 to 3 that refresh, showLevels and showRest switch on.
    const char* names[kPanels] = {"PLevel", "PVU", "PSpectrum", "POsciloscopio"};
    for (int i = 0; i < kPanels; ++i) {
        auto* panel = named(new QWidget, names[i]);
        panel->setAutoFillBackground(true);
        QPalette black = panel->palette();
        black.setColor(QPalette::Window, Qt::black);
        panel->setPalette(black);
        panels_[static_cast<std::size_t>(i)] = panel;
        stack_->addWidget(panel);
    }
    buildLevelPanel(panels_[0]);
    buildMeterPanel(panels_[1]);

    spectrum_ = named(new SpectrumDisplay(panels_[2]), "MMSpectrum2");
    spectrum_->setRange(kSpectrumFloorDb, 0.0);
    (new QVBoxLayout(panels_[2]))->addWidget(spectrum_);
    panels_[2]->layout()->setContentsMargins(0, 0, 0, 0);
    scope_ = named(new OscilloscopeDisplay(panels_[3]), "MMOscope2");
    scope_->setGain(kScopeGain);
    (new QVBoxLayout(panels_[3]))->addWidget(scope_);
    panels_[3]->layout()->setContentsMargins(0, 0, 0, 0);
    connect(spectrum_, &SpectrumDisplay::clicked, this, &SignalDisplays::nextSpectrumStyle);
    connect(scope_, &OscilloscopeDisplay::clicked, this, &SignalDisplays::nextScopeStyle);

    stack_->setCurrentIndex(0);
    timer_.setObjectName(QStringLiteral("TimerDisplays"));
    timer_.setInterval(kRefreshIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &SignalDisplays::refresh);
}

SignalDisplays::~SignalDisplays() = default;

void SignalDisplays::buildLevelPanel(QWidget* panel) {
    // The panel is 271 x 84 inside PEqualizadores' border: L bar, scale, R bar.
    constexpr int kLeft = 20;
    constexpr int kBarWidth = 244;
    caption(QStringLiteral("L"), {2, 12, 16, 16}, panel);
    leftBar_ = named(new LevelMeter(Qt::Horizontal, panel), "MMLevel1");
    leftBar_->setGeometry(kLeft, 12, kBarWidth, 16);
    auto* scale = new DbScale(kBarFloorDbfs, panel);
    scale->setGeometry(kLeft, 31, kBarWidth, 20);
    caption(QStringLiteral("dB"), {0, 33, 20, 16}, panel);
    caption(QStringLiteral("R"), {2, 54, 16, 16}, panel);
    rightBar_ = named(new LevelMeter(Qt::Horizontal, panel), "MMLevel2");
    rightBar_->setGeometry(kLeft, 54, kBarWidth, 16);
    for (LevelMeter* bar : {leftBar_, rightBar_}) bar->setRange(kBarFloorDbfs, 0.0);
}

void SignalDisplays::buildMeterPanel(QWidget* panel) {
    leftNeedle_ = named(new NeedleMeter(panel), "MMMeter2");
    leftNeedle_->setGeometry(2, 1, 132, 82);
    rightNeedle_ = named(new NeedleMeter(panel), "MMMeter1");
    rightNeedle_->setGeometry(137, 1, 132, 82);
}

QWidget* SignalDisplays::shownPanel() const {
    return stack_->currentWidget();
}

// Each click sends the panel on top to the bottom of the stack: counter 1 sends PLevel, 2 PVU,
// 3 PSpectrum, 4 POsciloscopio, after which the start order is back.
void SignalDisplays::nextDisplay() {
    // The counter runs 1 to 4 and the index is counter % 4: 1 shows PVU, 2 PSpectrum, 3
    // POsciloscopio, and 4 shows PLevel again at index 0.
    displayCounter_ = displayCounter_ % kPanels + 1;
    stack_->setCurrentIndex(displayCounter_ % kPanels);
    restingTicks_ = 0;  // the panel now on top has not been brought to rest yet
}

void SignalDisplays::nextSpectrumStyle() {
    // The counter runs from 1 to kSpectrumStyles and picks kStyles[counter - 1]; after the last
    // style the next click returns to Bars.
    spectrumCounter_ = spectrumCounter_ % kSpectrumStyles + 1;
    using S = SpectrumDisplay::Style;
    constexpr S kStyles[kSpectrumStyles] = {S::Bars,  S::Dots,      S::Lines,
                                            S::Peaks, S::Scrolling, S::VerticalLines};
    spectrum_->setStyle(kStyles[spectrumCounter_ - 1]);
}

void SignalDisplays::nextScopeStyle() {
    // The same cycling applies to the oscilloscope styles, from ConnectedLines back round.
    scopeCounter_ = scopeCounter_ % kScopeStyles + 1;
    using S = OscilloscopeDisplay::Style;
    constexpr S kStyles[kScopeStyles] = {S::ConnectedLines, S::Dots, S::MirroredLines, S::Spikes,
                                         S::VerticalLines};
    scope_->setStyle(kStyles[scopeCounter_ - 1]);
}

void SignalDisplays::refresh() {
    // An empty source function and a null tap both count as having no tap.
    const SignalTap* tap = source_ ? source_() : nullptr;
    const std::uint64_t written = tap ? tap->written() : 0;
    // The tap pointer is compared as well as the count, so a new tap counts as new audio even when
    // its count matches the old one.
    if (!tap || (tap == lastTap_ && written == lastWritten_)) {
        // Nothing new was recorded (idle, or a stalled source): fall back to rest, then stop
        // drawing.
        if (restingTicks_ < kRestTicks) {
            ++restingTicks_;
            showRest();
        }
        return;
    }
    lastTap_ = tap;
    lastWritten_ = written;
    restingTicks_ = 0;
    // latest returns how many frames it copied, which can be fewer than kCopyFrames; recent views
    // only the copied part.
    const std::size_t n = tap->latest(frames_);
    const std::span<const pcm::Frame> recent(frames_.data(), n);

    // Only the panel on top is computed; the hidden panels keep their last picture.
    switch (stack_->currentIndex()) {
        case 0:
        case 1:
            showLevels(recent);
            return;
        case 2:
            spectrum_->setBands(analyser_.analyse(recent));
            return;
        default: {
            // Takes up to the last 512 frames, or all n frames when fewer were copied.
            const std::span<const pcm::Frame> last = recent.last(std::min(n, kScopeFrames));
            std::vector<float> left(last.size());
            std::vector<float> right(last.size());
            for (std::size_t i = 0; i < last.size(); ++i) {
                // Dividing by 32768 scales the integer samples to fractions of full scale for the
                // scope.
                left[i] = static_cast<float>(last[i].left) / 32768.0f;
                right[i] = static_cast<float>(last[i].right) / 32768.0f;
            }
            scope_->setSamples(std::move(left), std::move(right));
            return;
        }
    }
}

void SignalDisplays::showLevels(std::span<const pcm::Frame> frames) {
    if (stack_->currentIndex() == 0) {
        // The bars read the peak of the last 1536 frames at most; the needles below use the whole
        // copy.
        const StereoLevels levels = measureLevels(frames.last(std::min(frames.size(), kBarFrames)));
        leftBar_->setLevel(toDbfs(levels.left.peak));
        rightBar_->setLevel(toDbfs(levels.right.peak));
        return;
    }
    // The needles read RMS, referred to a sine: RMS x sqrt(2).
    const StereoLevels levels = measureLevels(frames);
    // Example: a full-scale sine has an RMS of about 0.707, and 0.707 x 1.414 is about 1, which
    // reads 0 dBFS.
    leftNeedle_->setLevel(toDbfs(levels.left.rms * std::numbers::sqrt2));
    rightNeedle_->setLevel(toDbfs(levels.right.rms * std::numbers::sqrt2));
}

void SignalDisplays::showRest() {
    switch (stack_->currentIndex()) {
        case 0:
            leftBar_->setLevel(kSilenceDbfs);
            rightBar_->setLevel(kSilenceDbfs);
            return;
        case 1:
            leftNeedle_->setLevel(kSilenceDbfs);
            rightNeedle_->setLevel(kSilenceDbfs);
            return;
        case 2:
            spectrum_->setBands({});
            return;
        default:
            // The scope is cleared only when it still holds samples, so later rest ticks set
            // nothing.
            if (!scope_->samples().empty()) scope_->setSamples({}, {});
            return;
    }
}

void SignalDisplays::showEvent(QShowEvent* event) {
    QWidget* top = window();
    // window() changes when the widget is reparented, so the filter moves to the new top window;
    // it is not installed when the widget is its own window.
    if (top != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        if (top && top != this) top->installEventFilter(this);
    }
    QWidget::showEvent(event);
    updateTimer();
}

void SignalDisplays::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateTimer();
}

bool SignalDisplays::eventFilter(QObject* watched, QEvent* event) {
    // Minimizing does not hide this widget, so window state changes must also reach updateTimer;
    // the event is passed on, not consumed.
    if (watched == watchedWindow_ && event->type() == QEvent::WindowStateChange) updateTimer();
    return QWidget::eventFilter(watched, event);
}

// Drawing what nobody can see costs for nothing: the timer runs only while the displays are on
// screen.
void SignalDisplays::updateTimer() {
    const bool seen = isVisible() && !(window() && window()->isMinimized());
    if (seen && !timer_.isActive()) {
        // Resetting the rest count lets the panel fall back to rest again after a restart.
        restingTicks_ = 0;
        timer_.start();
    } else if (!seen) {
        timer_.stop();
    }
}

}  // namespace zvt
