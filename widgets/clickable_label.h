#pragma once
// A label that acts as a button: an image button (a picture with a tooltip) or a caption that
// can be clicked. clicked() fires when the left button is released over the label after being
// pressed on it, as with a push button.

#include <QLabel>

namespace zvt {

class ClickableLabel : public QLabel {
    Q_OBJECT

  public:
    explicit ClickableLabel(QWidget* parent = nullptr);

  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool pressed_ = false;
};

}  // namespace zvt
