#include "widgets/oscilloscope_display.h"

#include <algorithm>
#include <utility>

#include <QMouseEvent>
#include <QPolygonF>

namespace zvt {

OscilloscopeDisplay::OscilloscopeDisplay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void OscilloscopeDisplay::setSamples(std::vector<float> first, std::vector<float> second) {
    first_ = std::move(first);
    second_ = std::move(second);
    update();
}

void OscilloscopeDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const double middle = (height() - 1) / 2.0;
    painter.setPen(QColor(0, 64, 0));
    painter.drawLine(QPointF(0, middle), QPointF(width(), middle));
    painter.setRenderHint(QPainter::Antialiasing);
    drawTrace(painter, second_, secondTrace_);
    drawTrace(painter, first_, trace_);
}

void OscilloscopeDisplay::drawTrace(QPainter& painter, const std::vector<float>& samples,
                                    const QColor& colour) {
    const double middle = (height() - 1) / 2.0;
    painter.setPen(colour);
    if (samples.size() < 2) {
        painter.drawLine(QPointF(0, middle), QPointF(width(), middle));
        return;
    }
    QPolygonF trace;
    trace.reserve(width());
    const double step = static_cast<double>(samples.size() - 1) / std::max(1, width() - 1);
    for (int x = 0; x < width(); ++x) {
        const auto i = std::min(samples.size() - 1, static_cast<std::size_t>(x * step + 0.5));
        const double v = std::clamp(samples[i] * gain_, -1.0, 1.0);
        trace << QPointF(x, middle - v * middle);
    }
    painter.drawPolyline(trace);
}

void OscilloscopeDisplay::mouseDoubleClickEvent(QMouseEvent* event) {
    emit doubleClicked();
    event->accept();
}

}  // namespace zvt
