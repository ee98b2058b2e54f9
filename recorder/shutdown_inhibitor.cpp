/*
 * Subscribes at construction to logind's PrepareForShutdown and PrepareForSleep signals on the
 * system bus, and holds a shutdown/sleep delay lock as the descriptor returned by the manager's
 * Inhibit call. acquire asks for the lock only when the shutdown subscription succeeded; release
 * drops it; held() reflects whether a valid descriptor is kept.
 */
#include "recorder/shutdown_inhibitor.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

#include "core/platform/log.h"

namespace zvt {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
}  // namespace

ShutdownInhibitor::ShutdownInhibitor(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::systemBus();
    // Without a system bus connected_ stays false, so acquire never asks for a lock.
    if (!bus.isConnected()) return;
    connected_ = bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForShutdown"), this,
                             SLOT(onPrepareForShutdown(bool)));
    // This subscription's result is not checked; only the shutdown one gates acquire.
    bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                SLOT(onPrepareForSleep(bool)));
}

void ShutdownInhibitor::acquire() {
    if (held() || !connected_) return;
    QDBusInterface manager(kService, kPath, kManager, QDBusConnection::systemBus());
    QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call(QStringLiteral("Inhibit"), QStringLiteral("shutdown:sleep"),
                     QStringLiteral("Zarvo Vesmora Tandorel"),
                     QStringLiteral("Recording: the running segments are archived first"),
                     QStringLiteral("delay"));
    // On refusal lock_ stays invalid, so held() is false and a later acquire tries again.
    if (!reply.isValid()) {
        log::warning("logind refused the shutdown delay lock: " +
                     reply.error().message().toStdString());
        return;
    }
    lock_ = reply.value();
}

void ShutdownInhibitor::release() {
    // Assigning an invalid descriptor drops the held lock and turns held() false.
    lock_ = QDBusUnixFileDescriptor();
}

void ShutdownInhibitor::onPrepareForShutdown(bool active) {
    // Only the true value, sent before the shutdown starts, is forwarded.
    if (active) emit shutdownImminent();
}

void ShutdownInhibitor::onPrepareForSleep(bool active) {
    // Capture resumes by itself after sleep; the gap is logged for the operator.
    if (active) log::warning("the machine is going to sleep: recording pauses until it wakes");
}

}  // namespace zvt
