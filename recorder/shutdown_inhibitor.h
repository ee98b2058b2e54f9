#pragma once
// While the recorder records, it asks systemd-logind to delay shutdown and sleep; when logind
// announces a shutdown, the window stops and archives the running segments within that delay.
// Where no system bus or logind is reachable (a container, a test) it does nothing.

#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace zvt {

class ShutdownInhibitor : public QObject {
    Q_OBJECT
  public:
    explicit ShutdownInhibitor(QObject* parent = nullptr);

    // Takes the delay lock (idempotent); releases it.
    void acquire();
    void release();
    bool held() const { return lock_.isValid(); }

  signals:
    // logind is about to shut the machine down.
    void shutdownImminent();

  private slots:
    void onPrepareForShutdown(bool active);
    void onPrepareForSleep(bool active);

  private:
    QDBusUnixFileDescriptor lock_;
    bool connected_ = false;
};

}  // namespace zvt
