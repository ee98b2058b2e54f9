/*
 * Paints the small pause button from its face and its pressed and hover states; the enter and
 * leave events keep the hover flag that picks the colour.
 */
#include "player/pause_button.h"

#include <QPainter>

#include "player/artwork.h"

namespace zvt {

PauseButton::PauseButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
}

void PauseButton::setFace(Face face) {
    // Setting the same face again returns before update(), so repeated calls cause no repaint.
    if (face == face_) return;
    face_ = face;
    update();
}

void PauseButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PauseButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PauseButton::paintEvent(QPaintEvent*) {
    using player_artwork::Transport;
    // Normal and hover show the face's own glyph; pressed shows the other one.
    const bool playGlyph = (face_ == Face::Play) != isDown();
    // Pressed wins over hover: yellow while down, light green on hover, plain green otherwise.
    const QColor colour = isDown() ? QColor(0xff, 0xff, 0x80)
                                   : (hover_ ? QColor(0x80, 0xff, 0x80) : QColor(0x00, 0xe0, 0x00));
    QPainter painter(this);
    painter.drawPixmap(0, 0,
                       player_artwork::transportGlyph(
                           playGlyph ? Transport::Play : Transport::Pause, size(), colour));
}

}  // namespace zvt
