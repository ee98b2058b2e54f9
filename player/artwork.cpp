/*
 * Paints each of the player's pictures into a fresh transparent pixmap with antialiasing, from
 * fixed coordinates and colours. Nothing is cached, so each call draws anew. skin fills the same
 * rounded outline that skinOutline returns, so the painted panel matches the window's mask.
 */
#include "player/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace zvt::player_artwork {

namespace {

// Shared by the outline and the skin's fill, so the painted panel and the cut-out window agree;
// the title band uses it less 4.
constexpr qreal kCorner = 22.0;

QPixmap transparentPixmap(QSize size) {
    QPixmap pixmap(size);
    // A QPixmap made from a size holds undefined pixels until it is filled.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

QPainterPath skinOutline(QSize size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), kCorner, kCorner);
    return path;
}

QPixmap skin(QSize size) {
    QPixmap pixmap = transparentPixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = skinOutline(size);

    QLinearGradient body(0, 0, 0, size.height());
    body.setColorAt(0.0, QColor(0x3b, 0x4a, 0x5e));
    body.setColorAt(0.5, QColor(0x22, 0x2c, 0x3a));
    body.setColorAt(1.0, QColor(0x14, 0x1a, 0x23));
    painter.fillPath(outline, body);

    // Title band.
    QPainterPath band;
    // Inset 4 px on each side with a radius 4 smaller, so the band follows the panel's curved
    // corners.
    band.addRoundedRect(QRectF(4, 4, size.width() - 8, 40), kCorner - 4, kCorner - 4);
    QLinearGradient bandFill(0, 4, 0, 44);
    bandFill.setColorAt(0.0, QColor(0x5d, 0x71, 0x8c));
    bandFill.setColorAt(1.0, QColor(0x2c, 0x38, 0x48));
    painter.fillPath(band, bandFill);

    // Recessed field behind the controls.
    const QRectF field(74, 28, 376, 458);
    painter.setPen(QPen(QColor(0x0b, 0x0f, 0x14), 2));
    painter.setBrush(QColor(0x1a, 0x22, 0x2d));
    painter.drawRoundedRect(field, 10, 10);

    painter.setPen(QPen(QColor(0x8a, 0x9b, 0xb3), 1.5));
    painter.setBrush(Qt::NoBrush);
    // Drawn last, so the border lies over the band and the field.
    painter.drawPath(outline.translated(0.5, 0.5));
    return pixmap;
}

QPixmap logo() {
    QPixmap pixmap = transparentPixmap(kLogoSize);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred up and to the left of the plate's middle at (18, 18), so the light part sits at the
    // top left.
    QRadialGradient plate(12, 10, 30);
    plate.setColorAt(0.0, QColor(0x9f, 0xd7, 0xff));
    plate.setColorAt(1.0, QColor(0x1d, 0x5b, 0x9a));
    painter.setPen(QPen(QColor(0x0e, 0x2a, 0x47), 1.5));
    painter.setBrush(plate);
    painter.drawEllipse(QRectF(1.5, 1.5, 33, 33));
    // Speaker cone.
    QPainterPath cone;
    // A box from x 8 to 13 and y 14 to 22, flaring to x 19 from y 9 to 27, centred on the plate's
    // middle row 18.
    cone.moveTo(8, 14);
    cone.lineTo(13, 14);
    cone.lineTo(19, 9);
    cone.lineTo(19, 27);
    cone.lineTo(13, 22);
    cone.lineTo(8, 22);
    cone.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(cone);
    // Waves.
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree: each arc starts at -50° and sweeps 100°, the
    // right-facing part of its ellipse; the second, larger one is the outer wave.
    painter.drawArc(QRectF(15, 12, 10, 12), -50 * 16, 100 * 16);
    painter.drawArc(QRectF(14, 8, 16, 20), -50 * 16, 100 * 16);
    return pixmap;
}

QPixmap glyph(Glyph which) {
    QPixmap pixmap = transparentPixmap(kGlyphSize);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor plate =
        which == Glyph::Close ? QColor(0xb0, 0x30, 0x30) : QColor(0x44, 0x55, 0x6b);
    painter.setPen(QPen(QColor(0x10, 0x14, 0x1a), 1));
    painter.setBrush(plate);
    painter.drawEllipse(QRectF(1.5, 1.5, 19, 19));
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    if (which == Glyph::Close) {
        // The arms run from 7.5 to 14.5 on both axes, symmetric about the plate's centre at 11.
        painter.drawLine(QPointF(7.5, 7.5), QPointF(14.5, 14.5));
        painter.drawLine(QPointF(14.5, 7.5), QPointF(7.5, 14.5));
    } else {
        painter.drawLine(QPointF(6.5, 14.5), QPointF(15.5, 14.5));
    }
    return pixmap;
}

QPixmap transportGlyph(Transport which, QSize size, const QColor& colour) {
    QPixmap pixmap = transparentPixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // With size 14 the box is 9 by 9, from 2.5 to 11.5 on each axis.
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(2.5, 2.5, -2.5, -2.5);
    switch (which) {
        case Transport::Play: {
            QPainterPath triangle;
            triangle.moveTo(box.left() + box.width() * 0.15, box.top());
            triangle.lineTo(box.right(), box.center().y());
            triangle.lineTo(box.left() + box.width() * 0.15, box.bottom());
            triangle.closeSubpath();
            painter.drawPath(triangle);
            break;
        }
        case Transport::Pause: {
            // Two bars of 34% each leave a 32% gap; in a 9 px box each bar is about 3.06 px.
            const qreal bar = box.width() * 0.34;
            painter.drawRect(QRectF(box.left(), box.top(), bar, box.height()));
            painter.drawRect(QRectF(box.right() - bar, box.top(), bar, box.height()));
            break;
        }
        case Transport::Stop:
            painter.drawRect(box);
            break;
    }
    return pixmap;
}

}  // namespace zvt::player_artwork
