/*
 * Starts capturing the sink monitor into a 2^21-frame ring and waits up to five seconds for the
 * first frames. It then drains and discards the start-up audio, so later collect calls return only
 * what arrives afterwards.
 */
#include "tests/support/air_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zvt::test {

AirMonitor::AirMonitor() : backend_(makePulseCaptureBackend("zvt-tests")), ring_(1 << 21) {
    using namespace std::chrono_literals;
    stream_ = backend_->start({"air.monitor", "Monitor of Null Output"}, ring_);
    const auto t0 = std::chrono::steady_clock::now();
    while (ring_.writePosition() == 0 && std::chrono::steady_clock::now() - t0 < 5s)
        std::this_thread::sleep_for(5ms);
    if (ring_.writePosition() == 0) ADD_FAILURE() << "the monitor delivers nothing";
    collect();
    // Clearing right after the drain drops the start-up audio while keeping the ring empty.
    heard_.clear();
}

const std::vector<pcm::Frame>& AirMonitor::collect() {
    std::vector<pcm::Frame> chunk(16384);
    for (;;) {
        // Reads in 16384-frame chunks until the ring reports zero, so one call takes everything
        // already buffered.
        const std::size_t n = ring_.read(chunk.data(), chunk.size());
        if (n == 0) break;
        heard_.insert(heard_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return heard_;
}

}  // namespace zvt::test
