#pragma once
// An oscilloscope: a trace of the latest samples across the width, with a gain, on black. A
// double click is reported (the player swaps it with its spectrum display).

#include <vector>

#include <QColor>
#include <QWidget>

namespace zvt {

class OscilloscopeDisplay : public QWidget {
    Q_OBJECT

  public:
    explicit OscilloscopeDisplay(QWidget* parent = nullptr);

    // Samples in -1..1, oldest first; they are multiplied by the gain and clipped. Empty: a
    // flat line.
    void setSamples(std::vector<float> samples);
    void setGain(double gain) { gain_ = gain; }
    const std::vector<float>& samples() const { return samples_; }

  signals:
    void doubleClicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    std::vector<float> samples_;
    double gain_ = 3.0;
    QColor trace_{0, 255, 0};
};

}  // namespace zvt
