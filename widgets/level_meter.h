#pragma once
// A level meter: a column (or row) of LED dots lit up to the level, bright up to the change
// point and another colour above it, with a falling peak dot. Levels are given as dBFS and shown
// over a fixed range (-60..0 dBFS by default); the bar falls at a steady rate per update instead
// of jumping down, so short peaks stay readable.

#include <utility>

#include <QColor>
#include <QWidget>

namespace zvt {

class LevelMeter : public QWidget {
    Q_OBJECT

  public:
    explicit LevelMeter(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);

    // One update: the bar rises at once to `dbfs` or falls by the decay step, whichever is
    // higher; the peak dot holds for a few updates and then falls.
    void setLevel(double dbfs);
    // Everything dark at once (playback stopped).
    void clear();

    // The shown bar as a fraction 0..1 of the scale.
    double fraction() const { return bar_; }
    double peakFraction() const { return peak_; }
    // The shown bar in dBFS (the range floor when dark).
    double levelDbfs() const { return floor_ + bar_ * (top_ - floor_); }

    void setRange(double floorDbfs, double topDbfs);
    void setChangePoint(double fraction) { change_ = fraction; }
    void setDecayStep(double fraction) { decay_ = fraction; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int dotCount() const;
    // The dots lit by the bar and the position of the peak dot (1-based; 0 = none).
    std::pair<int, int> litDots() const;

    Qt::Orientation orientation_;
    double floor_ = -60.0;
    double top_ = 0.0;
    double change_ = 0.8;
    double decay_ = 0.07;
    double bar_ = 0.0;
    double peak_ = 0.0;
    int peakHold_ = 0;
    QColor low_{0, 255, 0};
    QColor high_{255, 255, 0};
    QColor lowDark_{0, 64, 0};
    QColor highDark_{64, 64, 0};
};

}  // namespace zvt
