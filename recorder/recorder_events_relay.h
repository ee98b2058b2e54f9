#pragma once
// The controller's events as Qt signals. The controller calls these on the UI thread from inside
// its own methods, so the connections are direct and the window sees each event at once.

#include <QObject>
#include <QString>

#include "core/recorder/recorder_controller.h"

namespace zvt {

class RecorderEventsRelay final : public QObject, public RecorderEvents {
    Q_OBJECT

  public:
    using QObject::QObject;

    void captureStarted() override { emit started(); }
    void captureStopped() override { emit stopped(); }
    void segmentArchived(int station, const std::filesystem::path& file) override {
        emit archived(station, QString::fromStdString(file.string()));
    }
    void stationFault(int station, const std::string& cause) override {
        emit fault(station, QString::fromStdString(cause));
    }
    void alarmChanged(int station, AlarmState state) override { emit alarm(station, state); }

  signals:
    void started();
    void stopped();
    void archived(int station, const QString& file);
    void fault(int station, const QString& cause);
    void alarm(int station, AlarmState state);
};

}  // namespace zvt
