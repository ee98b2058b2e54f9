#pragma once
// A spectrum display: one bar per frequency band, given in dB over a fixed range, with falling
// peak marks, drawn as lit dots on a dark-green field. It does no analysis itself; the caller
// hands it band levels. A double click is reported (the player swaps it with its oscilloscope).

#include <vector>

#include <QColor>
#include <QWidget>

namespace zvt {

class SpectrumDisplay : public QWidget {
    Q_OBJECT

  public:
    explicit SpectrumDisplay(QWidget* parent = nullptr);

    // One update with the levels of the bands, lowest frequency first, in dB. Bars rise at once
    // and fall by a fixed step per update; an empty list lets everything fall.
    void setBands(const std::vector<double>& levelsDb);
    void clear();
    void setRange(double floorDb, double topDb);

    // The bars as shown, fractions 0..1 of the height.
    const std::vector<double>& bars() const { return bars_; }

  signals:
    void doubleClicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    double floor_ = -72.0;
    double top_ = 0.0;
    std::vector<double> bars_;
    std::vector<double> peaks_;
    QColor lit_{0, 255, 0};
    QColor field_{0, 48, 0};
};

}  // namespace zvt
