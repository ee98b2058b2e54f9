/*
 * Draws a dotted level bar with a peak dot from readings in dBFS. setLevel maps each reading onto
 * 0..1 between floor_ and top_ and lets the bar fall by at most decay_ per call. The peak holds
 * for kPeakHold calls and then sinks at half that rate, never below the bar. Both bar_ and peak_
 * become lit-dot counts through litDots(), which both repaint decisions and paintEvent use. Decay
 * counts calls, not time, so the fall speed follows how often readings arrive.
 */
#include "widgets/level_meter.h"

#include <algorithm>
#include <utility>

#include <QPainter>

namespace zvt {

namespace {

constexpr int kDot = 2;        // pixels of one dot along the bar
constexpr int kGap = 1;        // pixels between dots
constexpr int kPeakHold = 12;  // updates the peak dot stays before it falls

}  // namespace

LevelMeter::LevelMeter(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), orientation_(orientation) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LevelMeter::setRange(double floorDbfs, double topDbfs) {
    floor_ = floorDbfs;
    top_ = topDbfs;
    update();
}

void LevelMeter::setLevel(double dbfs) {
    const std::pair<int, int> before = litDots();
    // With a floor of -60 and a top of 0, -15 dBFS gives 0.75; -70 clamps to 0 and +3 to 1.
    const double f = std::clamp((dbfs - floor_) / (top_ - floor_), 0.0, 1.0);
    // With bar 0.8 and decay 0.05, a reading of 0.2 leaves the bar at 0.75.
    bar_ = std::max(f, bar_ - decay_);
    if (f >= peak_) {
        peak_ = f;
        peakHold_ = kPeakHold;
    } else if (peakHold_ > 0) {
        --peakHold_;
    } else {
        // Once the hold is over, the peak falls by half the decay per call but never below the
        // bar.
        peak_ = std::max(bar_, peak_ - decay_ / 2);
    }
    // Repainting only when a dot changes keeps a steady level nearly free.
    if (litDots() != before) update();
}

int LevelMeter::dotCount() const {
    const int length = orientation_ == Qt::Vertical ? height() : width();
    // The dot pitch is 3 pixels, so a length of 40 gives (40 + 1) / 3 = 13 dots; there is at least
    // one.
    return std::max(1, (length + kGap) / (kDot + kGap));
}

std::pair<int, int> LevelMeter::litDots() const {
    const int dots = dotCount();
    // Values are rounded: a bar of 0.5 on 13 dots lights 7.
    return {static_cast<int>(bar_ * dots + 0.5), static_cast<int>(peak_ * dots + 0.5)};
}

void LevelMeter::clear() {
    bar_ = 0.0;
    peak_ = 0.0;
    peakHold_ = 0;
    update();
}

QSize LevelMeter::sizeHint() const {
    return orientation_ == Qt::Vertical ? QSize(8, 40) : QSize(40, 8);
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const bool vertical = orientation_ == Qt::Vertical;
    const int length = vertical ? height() : width();
    const int dots = dotCount();
    const auto [lit, peakLit] = litDots();
    // The peak dot is the highest dot within the rounded peak; it is drawn only while peak_ is
    // above 0.
    const int peakDot = peakLit - 1;
    for (int i = 0; i < dots; ++i) {
        // With change_ 0.75 and 13 dots, the boundary is 9, so dots 9 to 12 use the high colours.
        const bool high = i >= static_cast<int>(change_ * dots);
        const bool on = i < lit || (i == peakDot && peak_ > 0.0);
        const QColor colour = on ? (high ? high_ : low_) : (high ? highDark_ : lowDark_);
        const int at = i * (kDot + kGap);
        // Vertical bars grow from the bottom, because dot 0 sits at the bottom edge; a one-pixel
        // margin stays on each side across the bar.
        const QRect dot = vertical ? QRect(1, length - at - kDot, width() - 2, kDot)
                                   : QRect(at, 1, kDot, height() - 2);
        painter.fillRect(dot, colour);
    }
}

}  // namespace zvt
