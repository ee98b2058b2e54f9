// The player's transport against the test PulseAudio daemon: segments are played into the
// default sink "air" and what was heard is recorded from its monitor.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/audio/capture.h"
#include "core/audio/mp3_writer.h"
#include "core/player/transport.h"
#include "tests/support/air_monitor.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kSecond = pcm::kRate;
constexpr double kLow = 440.0;
constexpr double kHigh = 1000.0;

// Writes an MP3 segment made of consecutive tones (Hz, seconds) at -12 dBFS on both channels.
void writeSegment(const std::filesystem::path& path,
                  std::initializer_list<std::pair<double, double>> tones) {
    Mp3Writer writer(path, Mp3Settings{128, 7});
    for (const auto& [freq, seconds] : tones) {
        const auto tone =
            test::makeTone(freq, freq, -12.0, static_cast<std::size_t>(seconds * kSecond));
        writer.encode(tone.data(), tone.size());
    }
    writer.finish();
}

using Monitor = test::AirMonitor;

// The frames of `heard` from `from` whose 10 ms blocks are all sound, up to the first silent
// block: the length of the unbroken sound starting at `from`.
std::size_t soundRunFrom(const std::vector<pcm::Frame>& heard, std::size_t from) {
    constexpr std::size_t kBlock = kSecond / 100;
    std::size_t at = from;
    while (at + kBlock <= heard.size() && test::rmsDbfs(heard, 0, at, at + kBlock) > -40.0)
        at += kBlock;
    return at - from;
}

void waitFor(Transport& transport, TransportState state, std::chrono::milliseconds limit) {
    const auto t0 = Clock::now();
    while (transport.state() != state && Clock::now() - t0 < limit)
        std::this_thread::sleep_for(10ms);
}

// Playback begins exactly at the start offset: a file of 3 s at 440 Hz then 3 s at 1000 Hz,
// started at 3000 ms, sounds only the second tone, from its first block on. The position,
// the read-outs and the display snapshots follow what is heard.
TEST(PlayerTransport, StartsAtTheOffsetAndReportsWhatIsHeard) {
    test::TempDir dir;
    const auto file = dir / "1012261000a1012261010.mp3";
    writeSegment(file, {{kLow, 3.0}, {kHigh, 3.0}});

    Monitor monitor;
    Transport transport;
    ASSERT_TRUE(transport.openAndPlay(file, 3000)) << transport.lastError();
    const auto started = Clock::now();
    EXPECT_EQ(transport.state(), TransportState::Playing);
    EXPECT_EQ(transport.sampleRate(), 44100);
    EXPECT_EQ(transport.bitRateKbps(), 128);
    EXPECT_EQ(transport.lengthMs(), 6000);

    std::this_thread::sleep_for(1500ms);
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    const std::int64_t position = transport.positionMs();
    // Heard, not decoded: behind the wall clock by no more than the output latency.
    EXPECT_GT(static_cast<double>(position), 3000.0 + wall - 500.0);
    EXPECT_LE(static_cast<double>(position), 3000.0 + wall + 50.0);

    const StereoLevels levels = transport.levels(2048);
    EXPECT_NEAR(levels.left.peak, 0.25, 0.03);  // -12 dBFS
    EXPECT_NEAR(levels.right.rms, 0.25 / std::sqrt(2.0), 0.03);
    std::vector<pcm::Frame> recent(4096);
    ASSERT_TRUE(transport.recentFrames(recent));
    EXPECT_NEAR(test::dominantFrequency(recent, 0), kHigh, 15.0);

    const auto& heard = monitor.collect();
    const std::size_t onset = test::firstSoundAt(heard);
    ASSERT_NE(onset, SIZE_MAX) << "nothing was heard";
    ASSERT_GT(heard.size(), onset + kSecond / 2);
    EXPECT_LT(test::toneLevelDbfs(heard, 0, kLow, onset, onset + kSecond / 20), -45.0)
        << "the part before the offset was played";
    EXPECT_NEAR(test::toneLevelDbfs(heard, 0, kHigh, onset + kSecond / 20, onset + kSecond / 2),
                -12.0, 1.5);
    transport.stop();
    EXPECT_EQ(transport.state(), TransportState::Idle);
    EXPECT_EQ(transport.positionMs(), 0);
    EXPECT_TRUE(transport.loaded());  // the read-outs keep the last file
}

// Pause silences the sink at once and freezes the position; resume carries on from there; a
// seek while paused plays again from the new place.
TEST(PlayerTransport, PauseResumeAndSeek) {
    test::TempDir dir;
    const auto file = dir / "a.mp3";
    writeSegment(file, {{kLow, 4.0}, {kHigh, 4.0}});

    Monitor monitor;
    Transport transport;
    ASSERT_TRUE(transport.openAndPlay(file, 0)) << transport.lastError();
    std::this_thread::sleep_for(800ms);
    transport.pause();
    EXPECT_EQ(transport.state(), TransportState::Paused);
    const std::int64_t pausedAt = transport.positionMs();
    const std::size_t pauseMark = monitor.size();
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(transport.positionMs(), pausedAt);
    EXPECT_EQ(transport.levels(1024).left.peak, 0.0);
    const auto& paused = monitor.collect();
    // The sink's own buffer may still sound briefly after the cork; then silence.
    EXPECT_LT(test::rmsDbfs(paused, 0, pauseMark + kSecond / 5, paused.size()), -80.0);

    transport.resume();
    EXPECT_EQ(transport.state(), TransportState::Playing);
    std::this_thread::sleep_for(500ms);
    EXPECT_GT(transport.positionMs(), pausedAt + 200);
    EXPECT_LT(transport.positionMs(), 4000);

    transport.pause();
    ASSERT_TRUE(transport.seek(5000));
    EXPECT_EQ(transport.state(), TransportState::Playing);
    const std::size_t seekMark = monitor.size();
    std::this_thread::sleep_for(800ms);
    EXPECT_GE(transport.positionMs(), 5000);
    const auto& after = monitor.collect();
    const std::size_t onset = test::firstSoundAt(after, -40.0, seekMark);
    ASSERT_NE(onset, SIZE_MAX);
    EXPECT_NEAR(test::toneLevelDbfs(after, 1, kHigh, onset, onset + kSecond / 4), -12.0, 1.5);
    EXPECT_LT(test::toneLevelDbfs(after, 1, kLow, onset, onset + kSecond / 4), -45.0);
}

// A queued segment follows the playing one without a gap, the position restarts in the new
// file at the moment the join is heard, and the last file ends in Ended with the position at
// its length.
TEST(PlayerTransport, QueuedSegmentFollowsWithoutAGap) {
    test::TempDir dir;
    const auto first = dir / "1012261000a1012261010.mp3";
    const auto second = dir / "1012261010a1012261020.mp3";
    writeSegment(first, {{kLow, 1.5}});
    writeSegment(second, {{kHigh, 1.5}});

    Monitor monitor;
    Transport transport;
    ASSERT_TRUE(transport.openAndPlay(first, 0)) << transport.lastError();
    ASSERT_TRUE(transport.queueNext(second, 0)) << transport.lastError();
    EXPECT_TRUE(transport.hasQueued());
    EXPECT_FALSE(transport.queueNext(second, 0)) << "only one file can wait";

    std::optional<TransportAdvance> advance;
    const auto t0 = Clock::now();
    while (!advance && Clock::now() - t0 < 4s) {
        advance = transport.takeAdvance();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(advance) << "never moved on to the queued file";
    EXPECT_EQ(advance->finished, first);
    EXPECT_EQ(advance->finishedLengthMs, 1500);
    EXPECT_EQ(advance->next, second);
    EXPECT_EQ(transport.file(), second);
    EXPECT_LT(transport.positionMs(), 300);
    EXPECT_FALSE(transport.hasQueued());

    waitFor(transport, TransportState::Ended, 4s);
    EXPECT_EQ(transport.state(), TransportState::Ended);
    EXPECT_EQ(transport.positionMs(), 1500);
    EXPECT_FALSE(transport.queueNext(first, 0)) << "nothing can follow once decoding has ended";
    EXPECT_EQ(transport.underruns(), 0u);

    std::this_thread::sleep_for(200ms);
    const auto& heard = monitor.collect();
    const std::size_t onset = test::firstSoundAt(heard);
    ASSERT_NE(onset, SIZE_MAX);
    // One unbroken sound of 3 s: the low tone, then the high one.
    EXPECT_NEAR(static_cast<double>(soundRunFrom(heard, onset)), 3.0 * kSecond, kSecond / 50.0);
    EXPECT_NEAR(test::toneLevelDbfs(heard, 0, kLow, onset + kSecond / 10, onset + kSecond), -12.0,
                1.5);
    EXPECT_NEAR(test::toneLevelDbfs(heard, 0, kHigh, onset + 2 * kSecond,
                                    onset + 2 * kSecond + kSecond / 2),
                -12.0, 1.5);
}

// A file that cannot be played leaves nothing playing and says why; the transport still plays
// the next good file.
TEST(PlayerTransport, FilesThatCannotBePlayed) {
    test::TempDir dir;
    const auto good = dir / "good.mp3";
    writeSegment(good, {{kLow, 1.0}});
    {
        std::FILE* f = std::fopen((dir / "text.mp3").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("not audio at all\n", f);
        std::fclose(f);
    }
    Transport transport;
    ASSERT_TRUE(transport.openAndPlay(good, 0));
    for (const auto& bad : {dir / "missing.mp3", dir / "text.mp3", dir.path}) {
        SCOPED_TRACE(bad.string());
        EXPECT_FALSE(transport.openAndPlay(bad, 0));
        EXPECT_EQ(transport.state(), TransportState::Idle);
        EXPECT_FALSE(transport.loaded());
        EXPECT_FALSE(transport.lastError().empty());
    }
    // A start at or past the end is no error: the file is over at once.
    ASSERT_TRUE(transport.openAndPlay(good, 60000)) << transport.lastError();
    waitFor(transport, TransportState::Ended, 2s);
    EXPECT_EQ(transport.state(), TransportState::Ended);
}

// Without a sound server the open fails at once with the cause; once the server is back the
// next open connects again.
TEST(PlayerTransport, NoSoundServerIsAClearErrorAndTheNextOpenReconnects) {
    test::TempDir dir;
    const auto file = dir / "a.mp3";
    writeSegment(file, {{kLow, 1.0}});
    const std::string server = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
    Transport transport;
    ::setenv("PULSE_SERVER", ("unix:" + (dir / "absent").string()).c_str(), 1);
    const auto t0 = Clock::now();
    const bool opened = transport.openAndPlay(file, 0);
    const auto took = Clock::now() - t0;
    ::setenv("PULSE_SERVER", server.c_str(), 1);
    EXPECT_FALSE(opened);
    EXPECT_LT(took, 2s);
    EXPECT_NE(transport.lastError().find("cannot connect to the sound server"), std::string::npos)
        << transport.lastError();
    EXPECT_EQ(transport.state(), TransportState::Idle);

    EXPECT_TRUE(transport.openAndPlay(file, 0)) << transport.lastError();
    EXPECT_EQ(transport.state(), TransportState::Playing);
}

}  // namespace
}  // namespace zvt
