/*
 * Draws the recorder's pictures in code with QPainter on transparent pixmaps: record and stop
 * images in normal and pressed states, 22 x 22 line glyphs, the program icon at several sizes, the
 * tray menu icons, the eight tray animation frames and the rounded window outline. One helper
 * paints the shaded red record dot, and the record image, program icon, menu record icon and every
 * tray frame reuse it.
 */
#include "recorder/artwork.h"

#include <array>
#include <cmath>
#include <numbers>

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace zvt::artwork {

namespace {

QPixmap blank(QSize size) {
    QPixmap pixmap(size);
    // Starts each picture fully transparent, so only what is painted shows and anti-aliased edges
    // blend into whatever lies behind.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

const QColor kGlyphColor(200, 210, 220);

void drawRecordDot(QPainter& painter, const QRectF& box, bool pressed = false) {
    // The light spot sits a sixth of the box up and left of the centre, and the gradient radius is
    // the width over 1.4, so for a 48-pixel box it is about 34 pixels.
    QRadialGradient fill(box.center() - QPointF(box.width() / 6, box.height() / 6),
                         box.width() / 1.4);
    fill.setColorAt(0, pressed ? QColor(200, 80, 70) : QColor(255, 120, 110));
    fill.setColorAt(0.6, pressed ? QColor(160, 10, 10) : QColor(210, 20, 20));
    fill.setColorAt(1, QColor(120, 0, 0));
    painter.setBrush(fill);
    painter.setPen(QPen(QColor(60, 0, 0), 1.5));
    painter.drawEllipse(box);
}

QPixmap recordImage(bool pressed) {
    QPixmap pixmap = blank(kRecordButtonSize);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressed shrinks the disc by one pixel on each side (46 instead of 48) around the same centre
    // at 32, which with the darker colours makes it look pushed in.
    drawRecordDot(painter, pressed ? QRectF(9, 9, 46, 46) : QRectF(8, 8, 48, 48), pressed);
    return pixmap;
}

QPixmap stopImage(bool pressed) {
    QPixmap pixmap = blank(kRecordButtonSize);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The same sinking as the record image: 34 instead of 36 pixels, still centred at 32.
    const QRectF square = pressed ? QRectF(15, 15, 34, 34) : QRectF(14, 14, 36, 36);
    QLinearGradient fill(square.topLeft(), square.bottomRight());
    fill.setColorAt(0, pressed ? QColor(190, 190, 198) : QColor(235, 235, 240));
    fill.setColorAt(1, pressed ? QColor(95, 100, 110) : QColor(120, 125, 135));
    painter.setBrush(fill);
    painter.setPen(QPen(QColor(40, 40, 45), 1.5));
    painter.drawRoundedRect(square, 4, 4);
    return pixmap;
}

}  // namespace

QPixmap recordPicture() {
    return recordImage(false);
}

QPixmap recordPressedPicture() {
    return recordImage(true);
}

QPixmap stopPicture() {
    return stopImage(false);
}

QPixmap stopPressedPicture() {
    return stopImage(true);
}

QPixmap glyph(Glyph which) {
    QPixmap pixmap = blank(kGlyphSize);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(kGlyphColor, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // The middle of the 22 x 22 glyph canvas.
    const QPointF centre(11, 11);
    switch (which) {
        case Glyph::Settings: {
            // A cog: eight teeth around a ring.
            for (int i = 0; i < 8; ++i) {
                // Teeth every 45 degrees, each a stroke from radius 5.5 to 8.5, so they start just
                // outside the ring of radius 5.
                const double angle = i * std::numbers::pi / 4;
                const QPointF direction(std::cos(angle), std::sin(angle));
                painter.drawLine(centre + direction * 5.5, centre + direction * 8.5);
            }
            painter.drawEllipse(centre, 5.0, 5.0);
            painter.drawEllipse(centre, 1.5, 1.5);
            break;
        }
        case Glyph::Display: {
            // Three level bars of different heights.
            const std::array<double, 3> heights{8, 14, 11};
            for (std::size_t i = 0; i < heights.size(); ++i) {
                // Bars stand at x 6, 11 and 16 on a common base at y 18, so their tops reach y 10,
                // 4 and 7.
                const double x = 6 + 5 * static_cast<double>(i);
                painter.drawLine(QPointF(x, 18), QPointF(x, 18 - heights[i]));
            }
            break;
        }
        case Glyph::Close:
            painter.drawLine(QPointF(6, 6), QPointF(16, 16));
            painter.drawLine(QPointF(16, 6), QPointF(6, 16));
            break;
        case Glyph::Hide:
            // An arrow into a tray.
            painter.drawLine(QPointF(11, 4), QPointF(11, 13));
            painter.drawPolyline(std::array{QPointF(7, 9), QPointF(11, 13), QPointF(15, 9)}.data(),
                                 3);
            painter.drawPolyline(
                std::array{QPointF(4, 14), QPointF(4, 18), QPointF(18, 18), QPointF(18, 14)}.data(),
                4);
            break;
        case Glyph::Minimise:
            painter.drawLine(QPointF(6, 16), QPointF(16, 16));
            break;
    }
    return pixmap;
}

QIcon programIcon() {
    QIcon icon;
    for (int side : {16, 22, 32, 48, 64}) {
        QPixmap pixmap = blank(QSize(side, side));
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const double s = side;
        // Pen width and inset scale with the side: at 32 pixels the pen is 2 wide and the plate is
        // the rectangle (1, 1, 30, 30), so the stroke stays inside the pixmap.
        painter.setPen(QPen(QColor(90, 100, 115), s / 16));
        painter.setBrush(QColor(25, 28, 34));
        painter.drawEllipse(QRectF(s / 32, s / 32, s - s / 16, s - s / 16));
        // 0.27 plus half of 0.46 is 0.5, so the dot is centred on the plate at every size.
        drawRecordDot(painter, QRectF(s * 0.27, s * 0.27, s * 0.46, s * 0.46));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon menuPicture(int index) {
    QPixmap pixmap = blank(QSize(16, 16));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(60, 66, 76), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    switch (index) {
        case 0:  // close: a cross
            painter.drawLine(QPointF(4, 4), QPointF(12, 12));
            painter.drawLine(QPointF(12, 4), QPointF(4, 12));
            break;
        case 1:  // hide: an arrow into a tray
            painter.drawLine(QPointF(8, 2), QPointF(8, 9));
            painter.drawPolyline(std::array{QPointF(5, 6), QPointF(8, 9), QPointF(11, 6)}.data(),
                                 3);
            painter.drawPolyline(
                std::array{QPointF(3, 10), QPointF(3, 13), QPointF(13, 13), QPointF(13, 10)}.data(),
                4);
            break;
        case 2:  // restore: a window
            painter.drawRect(QRectF(2.5, 3.5, 11, 9));
            painter.drawLine(QPointF(2.5, 6), QPointF(13.5, 6));
            break;
        case 3:  // record: the red dot
            drawRecordDot(painter, QRectF(3, 3, 10, 10));
            break;
        // Index 4 and any other index not listed above land here and get the stop square.
        default:  // stop: a square
            painter.setBrush(QColor(90, 96, 106));
            painter.drawRect(QRectF(4, 4, 8, 8));
            break;
    }
    painter.end();
    return QIcon(pixmap);
}

QIcon iconFrame(int frame) {
    // Frames 1 to 8 map to segments 0 to 7; adding kIconFrames before the modulo makes frame 0
    // light segment 7 as well.
    const int lit = (frame - 1 + kIconFrames) % kIconFrames;
    QPixmap pixmap = blank(QSize(32, 32));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(90, 100, 115), 2));
    painter.setBrush(QColor(25, 28, 34));
    painter.drawEllipse(QRectF(1, 1, 30, 30));
    // Eight segments round the rim; the lit one moves on by one each frame.
    const QRectF rim(3.5, 3.5, 25, 25);
    for (int i = 0; i < kIconFrames; ++i) {
        const QColor colour = i == lit ? QColor(255, 90, 80) : QColor(70, 30, 30);
        painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::FlatCap));
        // Clockwise from the top, each segment 45 degrees less a small gap.
        painter.drawArc(rim, (90 - i * 45 - 40) * 16, 35 * 16);
    }
    drawRecordDot(painter, QRectF(10, 10, 12, 12));
    painter.end();
    return QIcon(pixmap);
}

QPainterPath skinOutline(QSize size) {
    QPainterPath path;
    // Corners of radius 18 pixels on a rectangle the full size of the window.
    path.addRoundedRect(QRectF(QPointF(0, 0), size), 18, 18);
    return path;
}

}  // namespace zvt::artwork
