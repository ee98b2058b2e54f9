/*
 * These tests cover the signal tap, a fixed ring of kCapacity frames. push() appends frames,
 * written() counts every frame ever pushed, latest() copies the newest frames oldest first into a
 * span, and clear() forgets everything. Each frame carries a 15-bit number on the left and its
 * negation on the right, so order, position and mixed-up frames all show.
 */
#include "core/audio/signal_tap.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zvt {
namespace {

pcm::Frame numbered(std::uint32_t n) {
    // The mask keeps both values within int16 and wraps every 32768 frames. The expected frames
    // use the same mask, so wrapped numbers still compare equal.
    return {static_cast<std::int16_t>(n & 0x7FFF), static_cast<std::int16_t>(-(n & 0x7FFF))};
}

std::vector<pcm::Frame> run(std::uint32_t first, std::size_t count) {
    std::vector<pcm::Frame> frames(count);
    for (std::size_t i = 0; i < count; ++i)
        frames[i] = numbered(first + static_cast<std::uint32_t>(i));
    return frames;
}

// The reader always gets the newest frames, oldest first, however the pushes were cut up and
// however far the ring has wrapped.
TEST(SignalTap, LatestFramesInOrderAcrossWrapsAndBlockSizes) {
    struct Case {
        const char* what;
        std::vector<std::size_t> pushes;
        std::size_t asked;
    };
    const Case cases[] = {
        {"fewer written than asked", {100}, 1000},
        {"exactly the capacity", {SignalTap::kCapacity}, SignalTap::kCapacity},
        {"wrapped by small blocks", {4000, 4000, 4000, 4000, 4000, 777}, 5000},
        {"one block longer than the ring", {3 * SignalTap::kCapacity + 5}, SignalTap::kCapacity},
        {"asked for more than the ring holds",
         {SignalTap::kCapacity * 2},
         SignalTap::kCapacity * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SignalTap tap;
        std::uint32_t next = 0;
        for (std::size_t count : c.pushes) {
            const auto block = run(next, count);
            tap.push(block.data(), block.size());
            next += static_cast<std::uint32_t>(count);
        }
        EXPECT_EQ(tap.written(), next);
        std::vector<pcm::Frame> out(c.asked);
        const std::size_t got = tap.latest(out);
        // The reader gets at most what was asked, what the ring holds and what was ever pushed,
        // whichever is least.
        const std::size_t expected = std::min<std::size_t>({c.asked, SignalTap::kCapacity, next});
        ASSERT_EQ(got, expected);
        for (std::size_t i = 0; i < got; ++i) {
            // Frame i must be the one pushed got-i frames before the end.
            const pcm::Frame want = numbered(next - static_cast<std::uint32_t>(got - i));
            ASSERT_EQ(out[i].left, want.left) << "frame " << i;
            ASSERT_EQ(out[i].right, want.right) << "frame " << i;
        }
    }
}

TEST(SignalTap, ClearForgetsEverything) {
    SignalTap tap;
    const auto block = run(1, 500);
    tap.push(block.data(), block.size());
    // After clear, written() and latest() start again from nothing.
    tap.clear();
    std::vector<pcm::Frame> out(10);
    EXPECT_EQ(tap.written(), 0u);
    EXPECT_EQ(tap.latest(out), 0u);
}

// A reader racing the writer never blocks it and only ever sees frames that were pushed.
TEST(SignalTap, ReaderRacingTheWriterSeesOnlyPushedFrames) {
    SignalTap tap;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::uint32_t next = 1;
        for (int i = 0; i < 2000; ++i) {
            const auto block = run(next, 441);
            tap.push(block.data(), block.size());
            next += 441;
        }
        done = true;
    });
    std::vector<pcm::Frame> out(2048);
    while (!done) {
        const std::size_t got = tap.latest(out);
        // The writer numbers from 1, so each real frame has left equal to minus right. A frame
        // torn between two pushes fails.
        for (std::size_t i = 0; i < got; ++i) ASSERT_EQ(out[i].left, -out[i].right);
    }
    writer.join();
}

}  // namespace
}  // namespace zvt
