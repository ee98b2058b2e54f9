/*
 * Gives a QLabel push-button signals and an optional outlined caption. A left press sets pressed_
 * and emits pressed(); the matching release clears it, emits released() and, when the cursor is
 * still inside, clicked(). paintEvent strokes and fills the text itself when the outline width is
 * positive and the text is not empty; otherwise QLabel paints it, pictures included.
 */
#include "widgets/clickable_label.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace zvt {

ClickableLabel::ClickableLabel(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    // Tracking delivers move events with no button held, so hovered() follows every move over the
    // label.
    setMouseTracking(true);
}

void ClickableLabel::setOutline(int width, QColor colour) {
    // Setting the same width and colour again causes no repaint.
    if (width == outlineWidth_ && colour == outlineColour_) return;
    outlineWidth_ = width;
    outlineColour_ = colour;
    update();
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    event->accept();
    emit pressed();
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    event->accept();
    // The press effect is undone before the click acts (which may hide this label).
    emit released();
    if (rect().contains(event->position().toPoint())) emit clicked();
}

void ClickableLabel::mouseMoveEvent(QMouseEvent* event) {
    emit hovered();
    QLabel::mouseMoveEvent(event);
}

void ClickableLabel::enterEvent(QEnterEvent* event) {
    emit hovered();
    QLabel::enterEvent(event);
}

void ClickableLabel::paintEvent(QPaintEvent* event) {
    if (outlineWidth_ <= 0 || text().isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    // The letters as a path: stroked in the outline colour, then filled in the text colour.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font());
    const QRectF box = contentsRect();
    const double textWidth = metrics.horizontalAdvance(text());
    double x = box.left();
    // For a box from 0 to 100 with text 40 wide, centred text starts at x 30 and right-aligned
    // text at x 60.
    if (alignment() & Qt::AlignHCenter) x = box.center().x() - textWidth / 2;
    if (alignment() & Qt::AlignRight) x = box.right() - textWidth;
    double y = box.top() + metrics.ascent();
    // With the centre at y 10, ascent 12 and descent 4, the baseline is 10 + (12 - 4) / 2 = 14.
    if (alignment() & Qt::AlignVCenter)
        y = box.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    QPainterPath letters;
    letters.addText(QPointF(x, y), font(), text());
    // The stroke is centred on the letter edges and the fill below covers its inner half, so a pen
    // of twice the width leaves outlineWidth_ pixels outside the letters.
    painter.strokePath(letters, QPen(outlineColour_, 2.0 * outlineWidth_, Qt::SolidLine,
                                     Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(letters, palette().color(foregroundRole()));
}

}  // namespace zvt
