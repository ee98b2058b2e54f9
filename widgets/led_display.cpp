/*
 * Paints an LED plate with a fixed count of character cells and can scroll its caption. The timer
 * calls step(), which advances offset_. visibleText() then turns text_ and offset_ into the cells'
 * characters, through scrolledWindow while the timer runs and as a left cut of the caption
 * otherwise. paintEvent draws dim "8" cells first and the visible characters over them. setText
 * and setScrollInterval reset offset_ so that the caption restarts from its beginning.
 */
#include "widgets/led_display.h"

#include <algorithm>

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

namespace zvt {

namespace {

constexpr int kPadding = 3;

}  // namespace

QString scrolledWindow(const QString& caption, int width, qsizetype offset) {
    if (width <= 0) return {};
    QString ring = caption + QLatin1Char(' ');
    // For "AB" and width 5, the ring "AB " is padded to "AB   ".
    if (ring.size() < width) ring = ring.leftJustified(width, QLatin1Char(' '));
    // For "HELLO", width 3 and offset 4, the ring "HELLO " gives the slice "O ", and wrapping
    // around adds "H", giving "O H".
    const qsizetype start = offset % ring.size();
    QString window = ring.mid(start, width);
    if (window.size() < width) window += ring.left(width - window.size());
    return window;
}

LedDisplay::LedDisplay(int characters, QColor color, QWidget* parent)
    : QWidget(parent), characters_(characters), color_(color) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setBold(true);
    font.setPixelSize(13);
    setFont(font);
    // The plate is filled black over the whole rect, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // With a fixed policy, layouts use the size from sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&scrollTimer_, &QTimer::timeout, this, &LedDisplay::step);
}

void LedDisplay::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    offset_ = 0;
    update();
}

void LedDisplay::setColor(const QColor& color) {
    color_ = color;
    update();
}

void LedDisplay::setScrollInterval(int intervalMs) {
    offset_ = 0;
    if (intervalMs > 0) {
        scrollTimer_.start(intervalMs);
    } else {
        scrollTimer_.stop();
    }
    update();
}

QString LedDisplay::visibleText() const {
    if (scrollTimer_.isActive()) return scrolledWindow(text_, characters_, offset_);
    return text_.left(characters_);
}

QSize LedDisplay::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QLatin1Char('0')) * characters_ + 2 * kPadding,
            metrics.height() + 2 * kPadding};
}

void LedDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QFontMetrics metrics(font());
    const int advance = metrics.horizontalAdvance(QLatin1Char('0'));
    // This baseline centres the glyph body vertically in the plate.
    const int baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
    const QString shown = visibleText();
    // Unlit cells first, so the plate reads as a row of LED characters even when blank.
    QColor unlit = color_;
    unlit.setAlpha(28);
    painter.setPen(unlit);
    for (int i = 0; i < characters_; ++i) {
        painter.drawText(kPadding + i * advance, baseline, QStringLiteral("8"));
    }
    painter.setPen(color_);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const int x = kPadding + static_cast<int>(i) * advance;
        painter.drawText(x, baseline, QString(shown.at(i)));
    }
}

void LedDisplay::changeEvent(QEvent* event) {
    // A new font changes the cell width and height, so layouts must ask for sizeHint again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

void LedDisplay::step() {
    // The ring length matches scrolledWindow's: the text plus one blank, at least characters_
    // long; "HELLO" on 3 cells cycles through offsets 0 to 5.
    const qsizetype ring = std::max<qsizetype>(text_.size() + 1, characters_);
    offset_ = (offset_ + 1) % ring;
    update();
}

}  // namespace zvt
