/*
 * Reports a left press followed by a release inside the display as clicked(), and any double click
 * as doubleClicked(); everything else goes to QWidget's handling.
 */
#include "widgets/clickable_display.h"

#include <QMouseEvent>

namespace zvt {

void ClickableDisplay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    event->accept();
}

void ClickableDisplay::mouseReleaseEvent(QMouseEvent* event) {
    // A release with no matching left press on this display is passed on and emits nothing.
    if (event->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    event->accept();
    if (rect().contains(event->position().toPoint())) emit clicked();
}

// Emitted for whichever button double-clicked.
void ClickableDisplay::mouseDoubleClickEvent(QMouseEvent* event) {
    emit doubleClicked();
    event->accept();
}

}  // namespace zvt
