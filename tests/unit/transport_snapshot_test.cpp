// The display side of the transport: the history that the meters read and the levels they show.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "core/player/display_levels.h"
#include "core/player/transport_history.h"

namespace zvt {
namespace {

// Frames that carry their own absolute position, so a torn or stale copy shows.
pcm::Frame numbered(std::uint64_t n) {
    return {static_cast<std::int16_t>(static_cast<std::uint16_t>(n & 0xFFFF)),
            static_cast<std::int16_t>(static_cast<std::uint16_t>((n >> 16) & 0xFFFF))};
}
std::uint64_t number(const pcm::Frame& f) {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(f.left)) |
           (static_cast<std::uint64_t>(static_cast<std::uint16_t>(f.right)) << 16);
}
void writeNumbered(SampleHistory& history, std::uint64_t first, std::size_t count) {
    std::vector<pcm::Frame> run(count);
    for (std::size_t i = 0; i < count; ++i) run[i] = numbered(first + i);
    history.write(run.data(), run.size());
}

TEST(SampleHistory, HandsOutOnlyFramesItStillHolds) {
    SampleHistory history(10);  // rounded up to 16
    ASSERT_EQ(history.capacity(), 16u);
    writeNumbered(history, 0, 12);
    writeNumbered(history, 12, 12);  // wraps; positions 0..7 are gone
    ASSERT_EQ(history.writePosition(), 24u);

    std::vector<pcm::Frame> window(6);
    const struct {
        std::uint64_t end;
        bool held;
    } cases[] = {{24, true}, {14, true}, {13, false}, {25, false}, {5, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(history.read(c.end, window), c.held) << "window ending at " << c.end;
        if (!c.held) continue;
        for (std::size_t i = 0; i < window.size(); ++i)
            EXPECT_EQ(number(window[i]), c.end - window.size() + i);
    }
    std::vector<pcm::Frame> tooWide(17);
    EXPECT_FALSE(history.read(24, tooWide));

    history.reset();
    EXPECT_EQ(history.writePosition(), 0u);
    EXPECT_FALSE(history.read(6, window));
}

// A reader racing a writer that laps the history many times: every window it accepts holds
// exactly the frames of its positions, never a mix of old and new ones.
TEST(SampleHistory, ConcurrentReaderNeverAcceptsATornWindow) {
    SampleHistory history(1024);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::uint64_t next = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
            writeNumbered(history, next, 300);
            next += 300;
        }
        done = true;
    });
    std::vector<pcm::Frame> window(700);
    std::size_t accepted = 0;
    std::size_t refused = 0;
    std::size_t torn = 0;
    while (!done) {
        // Ask for the oldest frames still held: the ones the writer is about to reuse.
        const std::uint64_t end = history.writePosition();
        const std::uint64_t oldestEnd = end > 1024 ? end - 1024 + window.size() : end;
        for (const std::uint64_t e : {end, oldestEnd}) {
            if (e < window.size()) continue;
            if (!history.read(e, window)) {
                ++refused;
                continue;
            }
            ++accepted;
            for (std::size_t i = 0; i < window.size(); ++i) {
                if (number(window[i]) != ((e - window.size() + i) & 0xFFFFFFFFu)) {
                    ++torn;
                    break;
                }
            }
        }
    }
    writer.join();
    EXPECT_EQ(torn, 0u) << "of " << accepted << " accepted windows";
    EXPECT_GT(accepted, 0u);
    RecordProperty("refused", static_cast<int>(refused));
}

TEST(DisplayLevels, PeakAndRmsPerChannel) {
    EXPECT_EQ(measureLevels({}).left.peak, 0.0);

    // A -6 dBFS sine on the left, a full-scale square on the right.
    std::vector<pcm::Frame> frames(44100);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const double phase = 2.0 * 3.141592653589793 * 1000.0 * static_cast<double>(i) / 44100.0;
        frames[i] = {static_cast<std::int16_t>(std::lround(16384.0 * std::sin(phase))),
                     static_cast<std::int16_t>((i / 22) % 2 ? -32768 : 32767)};
    }
    const StereoLevels levels = measureLevels(frames);
    EXPECT_NEAR(levels.left.peak, 0.5, 0.001);
    EXPECT_NEAR(levels.left.rms, 0.5 / std::sqrt(2.0), 0.001);
    EXPECT_DOUBLE_EQ(levels.right.peak, 1.0);
    EXPECT_NEAR(levels.right.rms, 1.0, 0.001);
}

}  // namespace
}  // namespace zvt
