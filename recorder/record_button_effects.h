#pragma once
// The press and hover effects of the record and stop images and their captions. Pressing the
// image or its caption sinks the pair: the image takes its pressed picture and moves one pixel
// right and down, the caption's font shrinks by two points and the caption moves two pixels
// down; releasing the button puts both back. The mouse over an image or caption outlines that
// caption in white; the mouse over the rest of the window (the skin, or anything lying on it)
// takes the outlines away.
// Positions are restored to where the pair was built, never undone step by step, so no press
// sequence (a release that never came, a second press) can leave an offset behind.

#include <QObject>
#include <QPixmap>
#include <QPoint>

class QWidget;

namespace zvt {

class ClickableLabel;

class RecordButtonEffects : public QObject {
    Q_OBJECT

  public:
    static constexpr int kCaptionPointSize = 12;

    struct Button {
        ClickableLabel* image;
        ClickableLabel* caption;
        QPixmap normal;
        QPixmap pressed;
    };

    // `skin` is the window the buttons lie on.
    RecordButtonEffects(QWidget* skin, Button record, Button stop);

    bool isPressed(int button) const { return pairs_[button].down; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Pair {
        Button button;
        QPoint imageHome;
        QPoint captionHome;
        bool down = false;
    };

    void press(Pair& pair);
    void release(Pair& pair);
    void connectPair(Pair& pair);
    void clearOutlines();
    static void setCaptionSize(ClickableLabel* caption, int points);

    QWidget* skin_;
    Pair pairs_[2];
};

}  // namespace zvt
