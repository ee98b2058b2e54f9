// A station's chain around a lost capture source: the hold at the frame where capture stopped,
// cuts posted while it holds, and the resumption into a new segment.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "core/audio/mp3_writer.h"
#include "core/recorder/station_engine.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

namespace fs = std::filesystem;

// Runs `step` on a thread of its own; a step that has not returned after `limit` is a hang,
// which no later check could report, so the test program ends there with the step's name.
void mustReturn(const char* what, const std::function<void()>& step,
                std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([step, done] {
        step();
        done->set_value();
    }).detach();
    if (finished.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "FATAL: %s did not return within %lld s (deadlock)\n", what,
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
}

std::unique_ptr<Mp3Writer> writerFor(const fs::path& path) {
    Mp3Settings mp3;
    mp3.bitrateKbps = 64;
    return std::make_unique<Mp3Writer>(path, mp3);
}

TEST(StationEngineHold, ACutPostedPastTheHoldFallsOnItAndResumeReturns) {
    test::TempDir dir;
    const std::vector<pcm::Frame> tone = test::makeTone(440, 440, -20, 44100);
    StationEngine engine("R1");
    engine.open(writerFor(dir / "a.mp3"), "a", 0);
    engine.feed(tone.data(), tone.size());
    engine.captureLost("a-end");  // held at frame 44,100
    ASSERT_TRUE(engine.isCaptureLost());
    // The reopened source already writes into the ring while the encoder is held...
    engine.feed(tone.data(), 22050);
    // ...when the segment's time is up: the rotation cuts at the frames captured so far.
    mustReturn("cut() while held", [&] { engine.cut(engine.framesCaptured(), nullptr, "b", "b"); });
    mustReturn("resume() after a cut past the hold",
               [&] { engine.resume(writerFor(dir / "c.mp3"), "c"); });
    EXPECT_FALSE(engine.isCaptureLost());
    engine.feed(tone.data(), tone.size());
    mustReturn("close()", [&] { engine.close("c-end"); });

    // Every frame before the hold is in the first file, every frame from the reopening in the
    // new one: none lost, none twice.
    std::vector<ClosedSegment> closed = engine.takeClosed();
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0].file, dir / "a.mp3");
    EXPECT_EQ(closed[0].frames, 44100u);
    EXPECT_EQ(closed[1].file, dir / "c.mp3");
    EXPECT_EQ(closed[1].frames, 22050u + 44100u);
    EXPECT_EQ(engine.framesUnwritten(), 0u);
}

}  // namespace
}  // namespace zvt
