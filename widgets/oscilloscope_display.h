#pragma once
// An oscilloscope: traces of the latest samples of one or two channels across the width, with a
// gain, on black, in one of five styles (connected lines by default); the second channel is
// drawn dimmer, behind the first. A click and a double click are reported (the recorder cycles
// the style on a click; the player swaps the display with its spectrum on a double click).

#include <vector>

#include <QColor>
#include <QPainter>

#include "widgets/clickable_display.h"

namespace zvt {

class OscilloscopeDisplay : public ClickableDisplay {
    Q_OBJECT

  public:
    enum class Style {
        ConnectedLines,  // one line through the samples
        Dots,            // one dot per column
        MirroredLines,   // the trace and its mirror image about the centre line
        Spikes,          // a line from the centre to the sample, every other column
        VerticalLines,   // each column filled between the lowest and highest sample it covers
    };

    explicit OscilloscopeDisplay(QWidget* parent = nullptr);

    // Samples in -1..1, oldest first; they are multiplied by the gain and clipped. Empty: a
    // flat line.
    void setSamples(std::vector<float> first, std::vector<float> second = {});
    void setGain(double gain) { gain_ = gain; }
    const std::vector<float>& samples() const { return first_; }

    void setStyle(Style style);
    Style style() const { return style_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void drawTrace(QPainter& painter, const std::vector<float>& samples, const QColor& colour);

    std::vector<float> first_;
    std::vector<float> second_;
    double gain_ = 3.0;
    Style style_ = Style::ConnectedLines;
    QColor trace_{0, 255, 0};
    QColor secondTrace_{0, 140, 0};
};

}  // namespace zvt
