#include "widgets/oscilloscope_display.h"

#include <algorithm>
#include <utility>

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

namespace zvt {

OscilloscopeDisplay::OscilloscopeDisplay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void OscilloscopeDisplay::setSamples(std::vector<float> samples) {
    samples_ = std::move(samples);
    update();
}

void OscilloscopeDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const double middle = (height() - 1) / 2.0;
    painter.setPen(QColor(0, 64, 0));
    painter.drawLine(QPointF(0, middle), QPointF(width(), middle));
    painter.setPen(trace_);
    if (samples_.size() < 2) {
        painter.drawLine(QPointF(0, middle), QPointF(width(), middle));
        return;
    }
    QPolygonF trace;
    trace.reserve(width());
    const double step = static_cast<double>(samples_.size() - 1) / std::max(1, width() - 1);
    for (int x = 0; x < width(); ++x) {
        const auto i = std::min(samples_.size() - 1, static_cast<std::size_t>(x * step + 0.5));
        const double v = std::clamp(samples_[i] * gain_, -1.0, 1.0);
        trace << QPointF(x, middle - v * middle);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPolyline(trace);
}

void OscilloscopeDisplay::mouseDoubleClickEvent(QMouseEvent* event) {
    emit doubleClicked();
    event->accept();
}

}  // namespace zvt
