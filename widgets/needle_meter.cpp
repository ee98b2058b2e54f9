/*
 * Draws an analogue dial and a needle that eases towards each new level. paintFace paints the
 * face, scale arc, marks and caption once into the cached pixmap face_, and paintEvent copies that
 * pixmap before drawing only the needle over it. setRange, setCaption and resizeEvent drop the
 * cache, and a change of device pixel ratio does the same, so the next paint rebuilds it. setLevel
 * moves needle_ and asks for a repaint only when the needle is far enough from where paintEvent
 * last drew it (painted_).
 */
#include "widgets/needle_meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <QPainter>
#include <QPainterPath>

namespace zvt {

namespace {

// The dial sweeps 100 degrees, symmetric about the vertical.
constexpr double kSweep = 100.0 * std::numbers::pi / 180.0;
// Scale marks in dBFS; marks outside the current range are skipped when the face is drawn, and
// each is labelled with its absolute value.
constexpr std::array kMarks{-40.0, -30.0, -20.0, -10.0, -6.0, -3.0, 0.0, 3.0};
constexpr double kRedFrom = 0.0;       // dBFS: the red zone
constexpr double kRedrawStep = 0.002;  // of the scale: about a third of a pixel at the tip

}  // namespace

NeedleMeter::NeedleMeter(QWidget* parent) : QWidget(parent) {
    // The cached face covers the whole widget, so Qt need not clear the background before
    // painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void NeedleMeter::setRange(double floorDbfs, double topDbfs) {
    floor_ = floorDbfs;
    top_ = topDbfs;
    face_ = QPixmap();
    update();
}

void NeedleMeter::setCaption(const QString& caption) {
    caption_ = caption;
    face_ = QPixmap();
    update();
}

void NeedleMeter::setLevel(double dbfs) {
    // Anything below the floor rests the needle at 0 and anything above the top pins it at 1.
    const double target = std::clamp((dbfs - floor_) / (top_ - floor_), 0.0, 1.0);
    const double before = needle_;
    // Exponential easing: with response 0.4 and a jump from 0 to 1, the needle reads 0.4, 0.64 and
    // 0.784 after three updates. Holding the response to 0.01..1 keeps the needle moving and stops
    // it overshooting.
    needle_ += (target - needle_) * std::clamp(response_, 0.01, 1.0);
    // Snapping the last tiny remainder lets the needle reach the target exactly.
    if (std::abs(target - needle_) < 1e-4) needle_ = target;
    // A move smaller than a fraction of a pixel at the tip is not drawn.
    if (needle_ != before && std::abs(needle_ - painted_) > kRedrawStep) update();
}

void NeedleMeter::clear() {
    needle_ = 0.0;
    update();
}

void NeedleMeter::resizeEvent(QResizeEvent* event) {
    face_ = QPixmap();
    QWidget::resizeEvent(event);
}

void NeedleMeter::paintEvent(QPaintEvent*) {
    // The dial is drawn once into a picture; each update draws only the needle over it.
    const qreal ratio = devicePixelRatioF();
    if (face_.isNull() || face_.devicePixelRatio() != ratio) {
        face_ = QPixmap(size() * ratio);
        face_.setDevicePixelRatio(ratio);
        QPainter facePainter(&face_);
        paintFace(facePainter);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, face_);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Pivot and radius match paintFace, so the needle lines up with the scale.
    const QPointF pivot(face.center().x(), face.bottom() + face.height() * 0.15);
    const double radius = face.height() * 0.95;
    // Fraction 0 points 50 degrees left of vertical, 0.5 straight up and 1 50 degrees right; sin
    // and minus cos give x and y because screen y grows downwards.
    const double angle = -kSweep / 2 + needle_ * kSweep;
    auto pointAt = [&](double r) {
        return QPointF(pivot.x() + r * std::sin(angle), pivot.y() - r * std::cos(angle));
    };
    QPainterPath clip;
    clip.addRoundedRect(face, 4, 4);
    // The pivot lies below the bottom edge, so the clip keeps every part of the needle inside the
    // rounded face.
    painter.setClipPath(clip);
    painter.setPen(QPen(QColor(30, 30, 30), 1.4));
    painter.drawLine(pointAt(radius * 0.2), pointAt(radius * 0.98));
    // setLevel compares new positions with this value.
    painted_ = needle_;
}

void NeedleMeter::paintFace(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.fillRect(rect(), Qt::black);
    painter.setPen(QPen(QColor(90, 80, 50), 1));
    painter.setBrush(QColor(238, 226, 190));
    painter.drawRoundedRect(face, 4, 4);

    // The needle turns about a pivot just below the bottom edge.
    const QPointF pivot(face.center().x(), face.bottom() + face.height() * 0.15);
    const double radius = face.height() * 0.95;
    auto angleOf = [this](double fraction) { return -kSweep / 2 + fraction * kSweep; };
    auto pointAt = [&](double angle, double r) {
        return QPointF(pivot.x() + r * std::sin(angle), pivot.y() - r * std::cos(angle));
    };
    auto fractionOf = [this](double db) {
        return std::clamp((db - floor_) / (top_ - floor_), 0.0, 1.0);
    };

    // Scale arc, black up to the red zone and red after it.
    const double scaleR = radius * 0.78;
    const QRectF arc(pivot.x() - scaleR, pivot.y() - scaleR, 2 * scaleR, 2 * scaleR);
    const double redAt = fractionOf(kRedFrom);
    auto arcDeg = [&](double fraction) {
        // QPainter arcs count degrees anticlockwise from three o'clock, so an angle measured
        // clockwise from vertical becomes 90 minus it: fraction 0 gives 140 degrees and fraction 1
        // gives 40.
        return 90.0 - angleOf(fraction) * 180.0 / std::numbers::pi;
    };
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1.2));
    // Spans are in sixteenths of a degree and come out negative, so the arcs run clockwise. With
    // the default -40..+3 range the red zone starts at 40/43 of the scale, at about 47 degrees.
    painter.drawArc(arc, int(arcDeg(0.0) * 16), int((arcDeg(redAt) - arcDeg(0.0)) * 16));
    painter.setPen(QPen(QColor(200, 0, 0), 3));
    painter.drawArc(arc, int(arcDeg(redAt) * 16), int((arcDeg(1.0) - arcDeg(redAt)) * 16));

    QFont small = font();
    small.setPixelSize(8);
    painter.setFont(small);
    for (const double mark : kMarks) {
        if (mark < floor_ || mark > top_) continue;
        const double angle = angleOf(fractionOf(mark));
        // Marks from kRedFrom upwards are red like the arc above that level.
        painter.setPen(QPen(mark >= kRedFrom ? QColor(200, 0, 0) : Qt::black, 1));
        painter.drawLine(pointAt(angle, scaleR), pointAt(angle, scaleR + 4));
        const QPointF at = pointAt(angle, scaleR + 10);
        // The label sits in a 20 by 10 box centred just outside its tick.
        painter.drawText(QRectF(at.x() - 10, at.y() - 5, 20, 10), Qt::AlignCenter,
                         QString::number(std::abs(mark)));
    }
    QFont caption = font();
    caption.setPixelSize(11);
    caption.setBold(true);
    painter.setFont(caption);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(face.left(), face.bottom() - 22, face.width(), 14), Qt::AlignCenter,
                     caption_);
}

}  // namespace zvt
