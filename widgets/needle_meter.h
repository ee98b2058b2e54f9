#pragma once
// A needle meter: an analogue-style dial with a dB scale, a red zone at its top end and a needle
// that swings towards the level it is given, smoothly (a few updates to settle) rather than
// jumping, as a moving-coil meter does. Levels are dBFS over a fixed range (-40..+3 by default);
// anything below the range rests the needle on its stop.

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QPainter;

namespace zvt {

class NeedleMeter : public QWidget {
    Q_OBJECT

  public:
    explicit NeedleMeter(QWidget* parent = nullptr);

    // One update: the needle covers `response` of its way to `dbfs`.
    void setLevel(double dbfs);
    // The needle back on its stop at once.
    void clear();

    // Where the needle points, in dBFS (the range floor when resting).
    double levelDbfs() const { return floor_ + needle_ * (top_ - floor_); }

    void setRange(double floorDbfs, double topDbfs);
    // The part of the way to a new level that one update covers (0..1].
    void setResponse(double response) { response_ = response; }
    void setCaption(const QString& caption);

    QSize sizeHint() const override { return {130, 86}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void paintFace(QPainter& painter);

    double floor_ = -40.0;
    double top_ = 3.0;
    double needle_ = 0.0;   // fraction 0..1 of the scale
    double painted_ = 0.0;  // where the needle was last drawn
    QPixmap face_;          // the dial without the needle
    double response_ = 0.4;
    QString caption_ = QStringLiteral("dB");
};

}  // namespace zvt
