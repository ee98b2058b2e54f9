#pragma once
// Waiting in window tests: the event loop keeps running (timers, queued signals, repaints)
// while a condition is polled.

#include <functional>

#include <QElapsedTimer>
#include <QTest>

namespace zvt::test {

inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > timeoutMs) return false;
        QTest::qWait(10);
    }
    return true;
}

}  // namespace zvt::test
