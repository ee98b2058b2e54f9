#include "recorder/record_button_effects.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

#include "widgets/clickable_label.h"

namespace zvt {

RecordButtonEffects::RecordButtonEffects(QWidget* skin, Button record, Button stop)
    : QObject(skin), skin_(skin) {
    pairs_[0].button = std::move(record);
    pairs_[1].button = std::move(stop);
    for (Pair& pair : pairs_) {
        pair.imageHome = pair.button.image->pos();
        pair.captionHome = pair.button.caption->pos();
        pair.button.image->setPixmap(pair.button.normal);
        setCaptionSize(pair.button.caption, kCaptionPointSize);
        connectPair(pair);
    }
    // Moves over the bare skin are needed to take the outlines away.
    skin_->setMouseTracking(true);
    skin_->installEventFilter(this);
}

void RecordButtonEffects::connectPair(Pair& pair) {
    for (ClickableLabel* part : {pair.button.image, pair.button.caption}) {
        part->installEventFilter(this);
        connect(part, &ClickableLabel::pressed, this, [this, &pair] { press(pair); });
        connect(part, &ClickableLabel::released, this, [this, &pair] { release(pair); });
        connect(part, &ClickableLabel::hovered, this, [&pair] {
            if (pair.button.caption->outlineWidth() == 0) pair.button.caption->setOutline(1);
        });
    }
}

void RecordButtonEffects::setCaptionSize(ClickableLabel* caption, int points) {
    // The window's style sheet sets the labels' font, so the size is set the same way.
    caption->setStyleSheet(QStringLiteral("font-size: %1pt;").arg(points));
}

void RecordButtonEffects::press(Pair& pair) {
    if (pair.down) return;
    pair.down = true;
    pair.button.image->setPixmap(pair.button.pressed);
    pair.button.image->move(pair.imageHome + QPoint(1, 1));
    setCaptionSize(pair.button.caption, kCaptionPointSize - 2);
    pair.button.caption->move(pair.captionHome + QPoint(0, 2));
}

void RecordButtonEffects::release(Pair& pair) {
    if (!pair.down) return;
    pair.down = false;
    pair.button.image->setPixmap(pair.button.normal);
    pair.button.image->move(pair.imageHome);
    setCaptionSize(pair.button.caption, kCaptionPointSize);
    pair.button.caption->move(pair.captionHome);
}

void RecordButtonEffects::clearOutlines() {
    for (Pair& pair : pairs_) {
        if (pair.button.caption->outlineWidth() != 0) pair.button.caption->setOutline(0);
    }
}

bool RecordButtonEffects::eventFilter(QObject* watched, QEvent* event) {
    // Leaving a button counts as reaching the skin: the labels and read-outs on it do not pass
    // mouse moves on to the skin.
    if (event->type() == QEvent::Leave && watched != skin_) {
        clearOutlines();
        return QObject::eventFilter(watched, event);
    }
    // A pair hidden while pressed (the recording started or stopped meanwhile) never gets its
    // release: it is put back at once.
    if (event->type() == QEvent::Hide && watched != skin_) {
        for (Pair& pair : pairs_) {
            if (watched == pair.button.image || watched == pair.button.caption) release(pair);
        }
        return QObject::eventFilter(watched, event);
    }
    if (watched == skin_ && event->type() == QEvent::MouseMove) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        bool overButton = false;
        for (const Pair& pair : pairs_) {
            for (const ClickableLabel* part : {pair.button.image, pair.button.caption}) {
                overButton = overButton || (part->isVisible() && part->geometry().contains(at));
            }
        }
        if (!overButton) clearOutlines();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zvt
