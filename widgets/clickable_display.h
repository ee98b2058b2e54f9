#pragma once
// The base of the signal displays that answer the mouse: a left click (pressed and released
// inside the display) and a double click are reported as signals. The recorder cycles a
// display's style on a click; the player swaps its displays on a double click.

#include <QWidget>

namespace zvt {

class ClickableDisplay : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;

  signals:
    void clicked();
    void doubleClicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    bool pressed_ = false;
};

}  // namespace zvt
