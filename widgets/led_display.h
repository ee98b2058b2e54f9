#pragma once
// An LED-style read-out: bright monospace characters on a black plate, sized for a fixed number
// of characters. With scrolling on, the text runs through the plate from right to left, one
// character per step, and starts over after a blank; text() always returns the whole caption.

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace zvt {

class LedDisplay : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)

  public:
    explicit LedDisplay(int characters, QColor color = QColor(0, 255, 0),
                        QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);

    int characters() const { return characters_; }
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    // Runs the caption through the plate, one character every `intervalMs`; 0 stops and shows
    // the caption from its start again.
    void setScrollInterval(int intervalMs);
    int scrollInterval() const { return scrollTimer_.isActive() ? scrollTimer_.interval() : 0; }

    // The characters on the plate right now (at most characters(), blanks included).
    QString visibleText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void step();

    int characters_;
    QColor color_;
    QString text_;
    qsizetype offset_ = 0;
    QTimer scrollTimer_;
};

// The `width` characters of a caption scrolled by `offset` steps: the caption followed by one
// blank (padded with blanks to at least `width`) read as a ring, starting `offset` characters in.
QString scrolledWindow(const QString& caption, int width, qsizetype offset);

}  // namespace zvt
