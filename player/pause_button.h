#pragma once
// The small pause button under the display: a 16 x 16 image button with a normal, a hover and a
// pressed image. Its play face shows a triangle, normal and on hover, and pause bars while
// pressed; its pause face swaps the roles. The window keeps the pause face in front exactly
// while a segment plays unpaused.

#include <QAbstractButton>

namespace zvt {

class PauseButton : public QAbstractButton {
    Q_OBJECT

  public:
    enum class Face { Play, Pause };

    explicit PauseButton(QWidget* parent = nullptr);

    Face face() const { return face_; }
    void setFace(Face face);

    QSize sizeHint() const override { return {16, 16}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    Face face_ = Face::Play;
    bool hover_ = false;
};

}  // namespace zvt
