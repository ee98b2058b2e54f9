#pragma once
// A spectrum display: the level of each frequency band, given in dB over a fixed range, drawn on
// black in one of six styles (dotted bars with falling peak marks by default). It does no
// analysis itself; the caller hands it band levels. A click and a double click are reported
// (the recorder cycles the style on a click; the player swaps the display with its oscilloscope
// on a double click).

#include <vector>

#include <QColor>
#include <QImage>

#include "widgets/clickable_display.h"

namespace zvt {

class SpectrumDisplay : public ClickableDisplay {
    Q_OBJECT

  public:
    enum class Style {
        Bars,           // dotted bars with falling peak marks
        Dots,           // one dot at the top of each band
        Lines,          // a line through the band tops
        Peaks,          // only the falling peak marks
        Scrolling,      // a spectrogram running from right to left, brighter for louder bands
        VerticalLines,  // one thin line per band, from the bottom up to its level
    };

    explicit SpectrumDisplay(QWidget* parent = nullptr);

    // One update with the levels of the bands, lowest frequency first, in dB. Bars rise at once
    // and fall by a fixed step per update; an empty list lets everything fall.
    void setBands(const std::vector<double>& levelsDb);
    void clear();
    void setRange(double floorDb, double topDb);

    void setStyle(Style style);
    Style style() const { return style_; }

    // The bars as shown, fractions 0..1 of the height.
    const std::vector<double>& bars() const { return bars_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void paintBars(QPainter& painter, bool dotted, bool peaksOnly);
    void scrollHistory();

    double floor_ = -72.0;
    double top_ = 0.0;
    Style style_ = Style::Bars;
    std::vector<double> bars_;
    std::vector<double> peaks_;
    QImage history_;  // the spectrogram of the scrolling style, one column per update
    QImage dots_;     // every dot lit (bars style)
    QImage field_;    // every dot dark
    int dotsBands_ = 0;
    QColor litColour_{0, 255, 0};
    QColor fieldColour_{0, 48, 0};
};

}  // namespace zvt
