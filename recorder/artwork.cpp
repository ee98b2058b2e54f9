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
    pixmap.fill(Qt::transparent);
    return pixmap;
}

const QColor kGlyphColor(200, 210, 220);

void drawRecordDot(QPainter& painter, const QRectF& box) {
    QRadialGradient fill(box.center() - QPointF(box.width() / 6, box.height() / 6),
                         box.width() / 1.4);
    fill.setColorAt(0, QColor(255, 120, 110));
    fill.setColorAt(0.6, QColor(210, 20, 20));
    fill.setColorAt(1, QColor(120, 0, 0));
    painter.setBrush(fill);
    painter.setPen(QPen(QColor(60, 0, 0), 1.5));
    painter.drawEllipse(box);
}

}  // namespace

QPixmap recordPicture() {
    QPixmap pixmap = blank(kRecordButtonSize);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    drawRecordDot(painter, QRectF(8, 8, 48, 48));
    return pixmap;
}

QPixmap stopPicture() {
    QPixmap pixmap = blank(kRecordButtonSize);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(14, 14, 36, 36);
    QLinearGradient fill(square.topLeft(), square.bottomRight());
    fill.setColorAt(0, QColor(235, 235, 240));
    fill.setColorAt(1, QColor(120, 125, 135));
    painter.setBrush(fill);
    painter.setPen(QPen(QColor(40, 40, 45), 1.5));
    painter.drawRoundedRect(square, 4, 4);
    return pixmap;
}

QPixmap glyph(Glyph which) {
    QPixmap pixmap = blank(kGlyphSize);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(kGlyphColor, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const QPointF centre(11, 11);
    switch (which) {
        case Glyph::Settings: {
            // A cog: eight teeth around a ring.
            for (int i = 0; i < 8; ++i) {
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
        painter.setPen(QPen(QColor(90, 100, 115), s / 16));
        painter.setBrush(QColor(25, 28, 34));
        painter.drawEllipse(QRectF(s / 32, s / 32, s - s / 16, s - s / 16));
        drawRecordDot(painter, QRectF(s * 0.27, s * 0.27, s * 0.46, s * 0.46));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPainterPath skinOutline(QSize size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), size), 18, 18);
    return path;
}

}  // namespace zvt::artwork
