#pragma once
// An oscilloscope: traces of the latest samples of one or two channels across the width, with a
// gain, on black; the second channel is drawn dimmer, behind the first. A double click is
// reported (the player swaps it with its spectrum display).

#include <vector>

#include <QColor>
#include <QPainter>
#include <QWidget>

namespace zvt {

class OscilloscopeDisplay : public QWidget {
    Q_OBJECT

  public:
    explicit OscilloscopeDisplay(QWidget* parent = nullptr);

    // Samples in -1..1, oldest first; they are multiplied by the gain and clipped. Empty: a
    // flat line.
    void setSamples(std::vector<float> first, std::vector<float> second = {});
    void setGain(double gain) { gain_ = gain; }
    const std::vector<float>& samples() const { return first_; }

  signals:
    void doubleClicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    void drawTrace(QPainter& painter, const std::vector<float>& samples, const QColor& colour);

    std::vector<float> first_;
    std::vector<float> second_;
    double gain_ = 3.0;
    QColor trace_{0, 255, 0};
    QColor secondTrace_{0, 140, 0};
};

}  // namespace zvt
