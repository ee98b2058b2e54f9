/*
 * Styles a QSpinBox as an LED plate and shows its value zero-padded to digits_ characters.
 */
#include "widgets/led_spin_number.h"

#include <QFontDatabase>

namespace zvt {

LedSpinNumber::LedSpinNumber(int digits, QColor digitColour, QColor fieldColour, QWidget* parent)
    : QSpinBox(parent), digits_(digits) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setBold(true);
    font.setPixelSize(18);
    setFont(font);
    setAlignment(Qt::AlignCenter);
    // The selection colours equal the normal ones, so selected digits look the same as the others.
    setStyleSheet(QStringLiteral("QSpinBox { color: %1; background: %2; border: 1px solid %1;"
                                 " selection-background-color: %2; selection-color: %1; }")
                      .arg(digitColour.name(), fieldColour.name()));
}

QString LedSpinNumber::textFromValue(int value) const {
    // The minus sign uses one digit place: with 3 digits, -5 shows as "-05" and 7 as "007"; the
    // width is a minimum, so longer values are not cut.
    if (value < 0) return QStringLiteral("-%1").arg(-value, digits_ - 1, 10, QLatin1Char('0'));
    return QStringLiteral("%1").arg(value, digits_, 10, QLatin1Char('0'));
}

}  // namespace zvt
