#pragma once
// A label that acts as a button: an image button (a picture with a tooltip) or a caption that
// can be clicked. clicked() fires when the left button is released over the label after being
// pressed on it, as with a push button; pressed() and released() report the left button going
// down on the label and up again (wherever the mouse then is), hovered() the mouse moving over
// it. A caption can carry an outline drawn around its letters.

#include <QColor>
#include <QLabel>

namespace zvt {

class ClickableLabel : public QLabel {
    Q_OBJECT

  public:
    explicit ClickableLabel(QWidget* parent = nullptr);

    // An outline of `width` pixels in `colour` around the text; width 0 takes it away.
    void setOutline(int width, QColor colour = Qt::white);
    int outlineWidth() const { return outlineWidth_; }

  signals:
    void clicked();
    void pressed();
    void released();
    void hovered();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    bool pressed_ = false;
    int outlineWidth_ = 0;
    QColor outlineColour_ = Qt::white;
};

}  // namespace zvt
