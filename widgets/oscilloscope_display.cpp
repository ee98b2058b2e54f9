/*
 * Draws one or two sample traces across the widget on black. setSamples stores the buffers and
 * requests a repaint. paintEvent clears to black and draws a dim centre line, then calls drawTrace
 * for the second channel before the first, so the brighter first trace lies on top. drawTrace maps
 * each pixel column to a sample and draws it in the current style.
 */
#include "widgets/oscilloscope_display.h"

#include <algorithm>
#include <utility>

#include <QPolygonF>

namespace zvt {

OscilloscopeDisplay::OscilloscopeDisplay(QWidget* parent) : ClickableDisplay(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void OscilloscopeDisplay::setSamples(std::vector<float> first, std::vector<float> second) {
    first_ = std::move(first);
    second_ = std::move(second);
    update();
}

void OscilloscopeDisplay::setStyle(Style style) {
    style_ = style;
    update();
}

void OscilloscopeDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const double middle = (height() - 1) / 2.0;
    painter.setPen(QColor(0, 64, 0));
    painter.drawLine(QPointF(0, middle), QPointF(width(), middle));
    const bool smooth = style_ == Style::ConnectedLines || style_ == Style::MirroredLines;
    // Only the line styles are antialiased; dots, spikes and filled columns stay on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    drawTrace(painter, second_, secondTrace_);
    drawTrace(painter, first_, trace_);
}

void OscilloscopeDisplay::drawTrace(QPainter& painter, const std::vector<float>& samples,
                                    const QColor& colour) {
    const double middle = (height() - 1) / 2.0;
    painter.setPen(colour);
    // Fewer than two samples give no span to spread over the width, so a flat line is drawn
    // instead.
    if (samples.size() < 2) {
        painter.drawLine(QPointF(0, middle), QPointF(width(), middle));
        return;
    }
    auto yOf = [&](float sample) {
        // After gain and clipping, +1 maps to the top row (0) and -1 to 2 * middle, the bottom
        // row.
        return middle - std::clamp(sample * gain_, -1.0, 1.0) * middle;
    };
    // Column 0 shows the first sample and the last column the last: 1001 samples over 501 columns
    // give step 2, so column 250 shows sample 500. The max covers a widget one pixel wide or less.
    const double step = static_cast<double>(samples.size() - 1) / std::max(1, width() - 1);
    auto sampleAt = [&](int x) {
        return samples[std::min(samples.size() - 1, static_cast<std::size_t>(x * step + 0.5))];
    };
    switch (style_) {
        case Style::ConnectedLines:
        case Style::MirroredLines: {
            QPolygonF trace;
            trace.reserve(width());
            for (int x = 0; x < width(); ++x) trace << QPointF(x, yOf(sampleAt(x)));
            painter.drawPolyline(trace);
            if (style_ == Style::MirroredLines) {
                for (QPointF& point : trace) point.setY(2 * middle - point.y());
                painter.drawPolyline(trace);
            }
            return;
        }
        case Style::Dots:
            for (int x = 0; x < width(); ++x) painter.drawPoint(QPointF(x, yOf(sampleAt(x))));
            return;
        case Style::Spikes:
            for (int x = 0; x < width(); x += 2)
                painter.drawLine(QPointF(x, middle), QPointF(x, yOf(sampleAt(x))));
            return;
        case Style::VerticalLines:
            for (int x = 0; x < width(); ++x) {
                // Every sample that falls into this column.
                const auto from = static_cast<std::size_t>(x * step);
                const auto to =
                    std::min(samples.size(), static_cast<std::size_t>((x + 1) * step) + 1);
                const auto [low, high] = std::minmax_element(samples.begin() + std::ptrdiff_t(from),
                                                             samples.begin() + std::ptrdiff_t(to));
                painter.drawLine(QPointF(x, yOf(*low)), QPointF(x, yOf(*high)));
            }
            return;
    }
}

}  // namespace zvt
