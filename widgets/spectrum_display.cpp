/*
 * Turns per-band dB levels into falling bars and peak marks and draws them in one of six styles.
 * setBands converts each level to a 0..1 fraction of the range and applies the fall. For the
 * scrolling style it also pushes a column into the spectrogram image, and it requests a repaint
 * only when something moved. paintEvent sends bars and peaks through paintBars, which keeps cached
 * pictures of lit and dark dots; scrolling copies the history image, and the remaining styles are
 * drawn from the band tops. Changing the style, the band count or the widget size discards the
 * matching cached image.
 */
#include "widgets/spectrum_display.h"

#include <algorithm>

#include <QPainter>
#include <QPolygonF>

namespace zvt {

namespace {

constexpr double kFall = 0.06;      // of the height per update
constexpr double kPeakFall = 0.02;  // the peak marks fall slower

// Black through green to yellow for the spectrogram.
QRgb heat(double fraction) {
    // The result is rounded to 0..255. Below three quarters only green follows the level; from
    // there green is full and red is derived from the level.
    const auto level = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 255.0 + 0.5);
    return fraction < 0.75 ? qRgb(0, level, 0) : qRgb((level - 191) * 4, 255, 0);
}

}  // namespace

SpectrumDisplay::SpectrumDisplay(QWidget* parent) : ClickableDisplay(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SpectrumDisplay::setRange(double floorDb, double topDb) {
    floor_ = floorDb;
    top_ = topDb;
    update();
}

void SpectrumDisplay::setStyle(Style style) {
    style_ = style;
    history_ = QImage();
    update();
}

void SpectrumDisplay::setBands(const std::vector<double>& levelsDb) {
    // A new band count restarts all bars, peaks and the spectrogram. An empty list keeps the
    // current count, so every band falls towards zero.
    if (!levelsDb.empty() && levelsDb.size() != bars_.size()) {
        bars_.assign(levelsDb.size(), 0.0);
        peaks_.assign(levelsDb.size(), 0.0);
        history_ = QImage();
    }
    bool changed = false;
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        const double f = i < levelsDb.size()
                             ? std::clamp((levelsDb[i] - floor_) / (top_ - floor_), 0.0, 1.0)
                             : 0.0;
        // Bars rise at once but fall at most kFall per update, and peaks never sit below their
        // bar: a bar at 0.5 given 0.1 falls to 0.44 while its peak falls to 0.48.
        const double bar = std::max(f, bars_[i] - kFall);
        const double peak = std::max(bar, peaks_[i] - kPeakFall);
        changed = changed || bar != bars_[i] || peak != peaks_[i];
        bars_[i] = bar;
        peaks_[i] = peak;
    }
    if (style_ == Style::Scrolling) {
        scrollHistory();
        // The spectrogram moves on every update, even when the bars are still.
        changed = true;
    }
    // A display at rest is not drawn again.
    if (changed) update();
}

void SpectrumDisplay::clear() {
    std::fill(bars_.begin(), bars_.end(), 0.0);
    std::fill(peaks_.begin(), peaks_.end(), 0.0);
    history_ = QImage();
    update();
}

// Moves the spectrogram one pixel to the left and adds the current bars as its right column,
// the lowest band at the bottom.
void SpectrumDisplay::scrollHistory() {
    if (width() <= 0 || height() <= 0 || bars_.empty()) return;
    // A resized widget starts a fresh black spectrogram.
    if (history_.size() != size()) {
        history_ = QImage(size(), QImage::Format_RGB32);
        history_.fill(Qt::black);
    }
    const int w = history_.width();
    const int h = history_.height();
    const auto bands = static_cast<int>(bars_.size());
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(history_.scanLine(y));
        // Shifts the row one pixel left, dropping its oldest column.
        std::move(line + 1, line + w, line);
        // Rows map to bands from the bottom up: with 100 rows and 10 bands, the bottom row shows
        // band 0 and the top row band 9.
        const int band = std::min(bands - 1, (h - 1 - y) * bands / h);
        line[w - 1] = heat(bars_[static_cast<std::size_t>(band)]);
    }
}

void SpectrumDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (bars_.empty()) return;
    switch (style_) {
        case Style::Bars:
            paintBars(painter, true, false);
            return;
        case Style::Peaks:
            paintBars(painter, false, true);
            return;
        case Style::Scrolling:
            if (!history_.isNull()) painter.drawImage(0, 0, history_);
            return;
        default:
            break;
    }
    const auto count = static_cast<int>(bars_.size());
    const double slot = static_cast<double>(width()) / count;
    // Fraction 1 reaches the top row and 0 rests on the bottom row.
    auto yOf = [this](double fraction) { return (height() - 1) * (1.0 - fraction); };
    if (style_ == Style::VerticalLines) {
        painter.setPen(litColour_);
        for (int i = 0; i < count; ++i) {
            // Each band gets an equal slot and is drawn at its centre.
            const double x = (i + 0.5) * slot;
            painter.drawLine(QPointF(x, height() - 1), QPointF(x, yOf(bars_[std::size_t(i)])));
        }
        return;
    }
    QPolygonF tops;
    tops.reserve(count);
    for (int i = 0; i < count; ++i) tops << QPointF((i + 0.5) * slot, yOf(bars_[std::size_t(i)]));
    if (style_ == Style::Dots) {
        for (const QPointF& top : tops)
            painter.fillRect(QRectF(top.x() - 1, top.y() - 1, 3, 3), litColour_);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(litColour_, 1.5));
    painter.drawPolyline(tops);
}

// The dotted bars: the dark field and the lit dots are drawn once into two pictures of the
// whole display; each update copies the lit part of every bar over the field.
void SpectrumDisplay::paintBars(QPainter& painter, bool dotted, bool peaksOnly) {
    const auto count = static_cast<int>(bars_.size());
    const int rows = std::max(1, height() / 2);  // dotted: one lit row in two
    // The dot pictures are rebuilt only when the size or the band count changes; the peaks style
    // never builds them.
    if (dotted && (dots_.size() != size() || dotsBands_ != count)) {
        dots_ = QImage(size(), QImage::Format_RGB32);
        field_ = QImage(size(), QImage::Format_RGB32);
        dots_.fill(Qt::black);
        field_.fill(Qt::black);
        QPainter lit(&dots_);
        QPainter dark(&field_);
        for (int i = 0; i < count; ++i) {
            const int x = i * width() / count;
            const int barWidth = std::max(1, (i + 1) * width() / count - x - 1);
            for (int r = 0; r < rows; ++r) {
                // Row 0 lights the bottom pixel line, row 1 the third from the bottom and so on,
                // leaving a dark line between rows.
                const int y = height() - 2 * (r + 1) + 1;
                lit.fillRect(x, y, barWidth, 1, litColour_);
                dark.fillRect(x, y, barWidth, 1, fieldColour_);
            }
        }
        dotsBands_ = count;
    }
    if (dotted) painter.drawImage(0, 0, field_);
    for (int i = 0; i < count; ++i) {
        const auto bar = static_cast<std::size_t>(i);
        // The bars share the width out evenly, with a one-pixel gap after each.
        const int x = i * width() / count;
        // With 100 pixels and 3 bands, the bars start at 0, 33 and 66 with widths 32, 32 and 33.
        const int barWidth = std::max(1, (i + 1) * width() / count - x - 1);
        // Lit rows are rounded: a bar at 0.5 with 50 rows lights 25, and the peaks style lights
        // none.
        const auto lit = peaksOnly ? 0 : static_cast<int>(bars_[bar] * rows + 0.5);
        const auto peak = static_cast<int>(peaks_[bar] * rows + 0.5);
        if (lit > 0) {
            const QRect column(x, height() - 2 * lit, barWidth, 2 * lit);
            // Copies the same rectangle from the all-lit picture, so lit rows appear over the dark
            // field.
            painter.drawImage(column, dots_, column);
        }
        // The peak mark falls on the pixel line of row peak minus one and is drawn only above the
        // lit part of the bar.
        if (peak > lit) painter.fillRect(x, height() - 2 * peak + 1, barWidth, 1, litColour_);
    }
}

}  // namespace zvt
