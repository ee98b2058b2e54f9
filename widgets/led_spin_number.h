#pragma once
// An LED spin number: a spin box drawn as a small LED plate (bright digits on a dark field),
// showing its value with a fixed number of digits and leading zeros.

#include <QColor>
#include <QSpinBox>

namespace zvt {

class LedSpinNumber : public QSpinBox {
    Q_OBJECT

  public:
    explicit LedSpinNumber(int digits, QColor digitColour = QColor(0, 255, 0),
                           QColor fieldColour = QColor(0, 64, 0), QWidget* parent = nullptr);

    int digits() const { return digits_; }

  protected:
    QString textFromValue(int value) const override;

  private:
    int digits_;
};

}  // namespace zvt
