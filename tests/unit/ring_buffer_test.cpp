#include "core/audio/ring_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace zvt {
namespace {

// Frames that carry their own absolute position, so order, loss and duplication show.
pcm::Frame numbered(std::uint32_t n) {
    return {static_cast<std::int16_t>(static_cast<std::uint16_t>(n & 0xFFFF)),
            static_cast<std::int16_t>(static_cast<std::uint16_t>(n >> 16))};
}
std::uint32_t number(const pcm::Frame& f) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(f.left)) |
           (static_cast<std::uint32_t>(static_cast<std::uint16_t>(f.right)) << 16);
}
std::vector<pcm::Frame> numberedRun(std::uint32_t first, std::size_t count) {
    std::vector<pcm::Frame> v(count);
    for (std::size_t i = 0; i < count; ++i) v[i] = numbered(first + static_cast<std::uint32_t>(i));
    return v;
}

TEST(FrameRing, WrapsAroundKeepingOrder) {
    FrameRing ring(5);  // rounded up to 8
    ASSERT_EQ(ring.capacity(), 8u);
    std::vector<pcm::Frame> out(8);
    std::uint32_t next = 0;
    // Runs of 6 move the split point around the end of the buffer on every pass.
    for (int pass = 0; pass < 5; ++pass) {
        const auto in = numberedRun(next, 6);
        ASSERT_EQ(ring.write(in.data(), in.size()), 6u);
        ASSERT_EQ(ring.read(out.data(), out.size()), 6u);
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(number(out[i]), next + i) << "pass " << pass;
        next += 6;
    }
    EXPECT_EQ(ring.writePosition(), 30u);
    EXPECT_EQ(ring.readPosition(), 30u);
    EXPECT_EQ(ring.droppedFrames(), 0u);
}

TEST(FrameRing, ReadStopsAtAbsoluteLimit) {
    FrameRing ring(16);
    const auto in = numberedRun(0, 12);
    ring.write(in.data(), in.size());
    std::vector<pcm::Frame> out(16);
    EXPECT_EQ(ring.read(out.data(), out.size(), 5), 5u);  // a segment cut at frame 5
    EXPECT_EQ(ring.read(out.data(), out.size(), 5), 0u);  // nothing more before the cut
    EXPECT_EQ(ring.read(out.data(), out.size(), 3), 0u);  // a limit already passed
    EXPECT_EQ(ring.read(out.data(), out.size()), 7u);     // the next segment starts at 5
    EXPECT_EQ(number(out[0]), 5u);
}

TEST(FrameRing, CountsWhatDoesNotFitAndKeepsTheRest) {
    FrameRing ring(8);
    const auto in = numberedRun(0, 10);
    EXPECT_EQ(ring.write(in.data(), in.size()), 8u);
    EXPECT_EQ(ring.droppedFrames(), 2u);
    EXPECT_EQ(ring.overrunEvents(), 1u);
    EXPECT_EQ(ring.writeSilence(3), 0u);  // still full
    EXPECT_EQ(ring.droppedFrames(), 5u);
    EXPECT_EQ(ring.overrunEvents(), 2u);

    std::vector<pcm::Frame> out(8);
    ASSERT_EQ(ring.read(out.data(), 3), 3u);
    EXPECT_EQ(ring.freeSpace(), 3u);
    EXPECT_EQ(ring.writeSilence(3), 3u);  // wraps: silence lands at the start of the buffer
    ASSERT_EQ(ring.read(out.data(), 8), 8u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(number(out[i]), 3 + i);
    for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ(number(out[i]), 0u);
    EXPECT_EQ(ring.overrunEvents(), 2u);

    ring.reset();
    EXPECT_EQ(ring.writePosition(), 0u);
    EXPECT_EQ(ring.droppedFrames(), 0u);
    EXPECT_FALSE(ring.waitForData(0));
}

TEST(FrameRing, WaitForDataTimesOutOrWakesOnWrite) {
    FrameRing ring(64);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(ring.waitForData(50));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));

    std::thread producer([&ring] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const pcm::Frame f{1, 2};
        ring.write(&f, 1);
    });
    EXPECT_TRUE(ring.waitForData(5000));
    producer.join();
}

// A producer that waits for space (as the file pump does) and a consumer on another thread:
// every frame arrives once, in order, whatever the chunk sizes and wrap positions.
TEST(FrameRing, TwoThreadsLoseAndRepeatNothing) {
    constexpr std::uint32_t kTotal = 2'000'000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    FrameRing ring(4096);
    std::atomic<bool> giveUp{false};
    std::thread producer([&ring, &giveUp] {
        std::mt19937 rng(1234);
        std::uniform_int_distribution<std::size_t> size(1, 700);
        std::uint32_t next = 0;
        while (next < kTotal && !giveUp) {
            const std::size_t n = std::min<std::size_t>(size(rng), kTotal - next);
            const auto chunk = numberedRun(next, n);
            while (ring.freeSpace() < n && !giveUp) std::this_thread::yield();
            if (ring.write(chunk.data(), n) != n) return;  // shows as a count mismatch
            next += static_cast<std::uint32_t>(n);
        }
    });

    std::vector<pcm::Frame> out(997);  // a size that is not a divisor of the capacity
    std::uint32_t expected = 0;
    std::uint32_t errors = 0;
    while (expected < kTotal && std::chrono::steady_clock::now() < deadline) {
        // False only means "nothing yet" (a timeout or an earlier wake-up); keep waiting.
        if (!ring.waitForData(100)) continue;
        const std::size_t n = ring.read(out.data(), out.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (number(out[i]) != expected && errors++ < 5)
                ADD_FAILURE() << "frame " << expected << " arrived as " << number(out[i]);
            ++expected;
        }
    }
    giveUp = true;
    producer.join();
    EXPECT_EQ(expected, kTotal);
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(ring.droppedFrames(), 0u);
    EXPECT_EQ(ring.writePosition(), kTotal);
}

}  // namespace
}  // namespace zvt
