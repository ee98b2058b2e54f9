/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Qt signal terminationRequested. The handler writes the
 * signal number as one byte into one end of a non-blocking socket pair, and a QSocketNotifier on
 * the other end wakes the UI thread, which drains the bytes. The descriptors are process-global
 * because a signal handler gets no object to reach.
 */
#include "recorder/termination_signals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <QSocketNotifier>

namespace zvt {

namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};

// [0] is written by the handler, [1] is read on the UI thread.
int gPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int signalNumber) {
    // write may change errno, and the code the signal interrupted could be about to read it, so it
    // is put back afterwards.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Nothing to do when the pipe is full: a byte is already waiting to end the program.
    [[maybe_unused]] const ssize_t written = ::write(gPipe[0], &byte, 1);
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // Non-blocking, so the handler never waits on a full buffer, and the loop in readPending ends
    // once the socket is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, gPipe) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes the calls a signal interrupts resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kSignals) {
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            error_ = QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    notifier_ = new QSocketNotifier(gPipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
}

TerminationSignals::~TerminationSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // The default actions come back before the descriptors close, so a late signal cannot write to
    // a closed or reused descriptor.
    for (int signalNumber : kSignals) ::sigaction(signalNumber, &action, nullptr);
    delete notifier_;
    for (int& fd : gPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void TerminationSignals::readPending() {
    // Drains every waiting byte and emits one terminationRequested per signal received; the read
    // fails once nothing is left.
    unsigned char byte = 0;
    while (::read(gPipe[1], &byte, 1) == 1) emit terminationRequested(byte);
}

}  // namespace zvt
