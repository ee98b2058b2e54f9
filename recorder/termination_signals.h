#pragma once
// SIGTERM, SIGINT and SIGHUP as a Qt signal. The handlers only write the signal number to a
// socket pair; a QSocketNotifier reads it on the UI thread, where the program can stop
// recording and archive its segments in an orderly way. One instance per process.

#include <QObject>

class QSocketNotifier;

namespace zvt {

class TerminationSignals : public QObject {
    Q_OBJECT

  public:
    // Installs the handlers; error() says why when that failed (the default actions then stay).
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    bool installed() const { return notifier_ != nullptr; }
    const QString& error() const { return error_; }

  signals:
    void terminationRequested(int signalNumber);

  private:
    void readPending();

    QSocketNotifier* notifier_ = nullptr;
    QString error_;
};

}  // namespace zvt
