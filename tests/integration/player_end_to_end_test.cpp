// Recorder to player end to end: three minutes of known audio recorded with `zvt record
// --input` into one-minute segments across midnight, then found with the player's lookup and
// played with its transport into the test sink "air", whose monitor is recorded and lined up
// with the source by cross-correlation.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/audio/capture.h"
#include "core/player/lookup.h"
#include "core/player/transport.h"
#include "tests/support/air_monitor.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kSecond = pcm::kRate;
constexpr std::size_t kMinute = 60 * kSecond;

// Minute m of the source: a chirp train, one linear chirp per second, whose band and direction
// differ from minute to minute, so that any 100 ms of it tells both the minute and the exact
// frame. (fa + fb) / 2 is a whole number, so the phase is continuous where the chirps join.
struct Chirp {
    double fa, fb;
};
constexpr Chirp kMinutes[] = {{300, 1500}, {1500, 300}, {700, 2900}};
constexpr std::size_t kMinuteCount = std::size(kMinutes);

pcm::Frame sourceFrame(std::size_t minute, std::size_t n) {
    const Chirp c = kMinutes[minute];
    const double t = static_cast<double>(n % kSecond) / static_cast<double>(kSecond);
    const double phase = 2 * M_PI * (c.fa * t + (c.fb - c.fa) * t * t / 2);
    const double amplitude = 0.25 * 32767;  // -12 dBFS
    return {static_cast<std::int16_t>(std::lround(amplitude * std::sin(phase))),
            static_cast<std::int16_t>(std::lround(amplitude * std::cos(phase)))};
}

// `count` frames of the left channel of source minute `minute` from frame `from`.
std::vector<double> sourceLeft(std::size_t minute, std::size_t from, std::size_t count) {
    std::vector<double> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = sourceFrame(minute, from + i).left;
    return out;
}

// Normalised cross-correlation (left channel) of heard[at, at + reference.size()) with
// `reference`.
double correlation(const std::vector<pcm::Frame>& heard, std::size_t at,
                   const std::vector<double>& reference) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const double x = heard[at + i].left;
        const double y = reference[i];
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}

double correlation(const std::vector<pcm::Frame>& heard, std::size_t at, std::size_t minute,
                   std::size_t from, std::size_t count) {
    return correlation(heard, at, sourceLeft(minute, from, count));
}

// The frame of `heard` within `guess` +- `radius` where source minute `minute` frame `from`
// lies, by the largest correlation over `count` frames.
std::size_t lineUp(const std::vector<pcm::Frame>& heard, std::size_t guess, std::size_t radius,
                   std::size_t minute, std::size_t from, std::size_t count) {
    const std::vector<double> reference = sourceLeft(minute, from, count);
    std::size_t best = guess;
    double bestCorrelation = -2;
    for (std::size_t at = guess - radius; at <= guess + radius; ++at) {
        const double c = correlation(heard, at, reference);
        if (c > bestCorrelation) {
            bestCorrelation = c;
            best = at;
        }
    }
    return best;
}

// The frame of `heard` where source minute `minute` frame `from` lies, given `onset`, where
// sound was first heard after silence. The sound server may swallow the first few
// milliseconds of a stream that starts (it rewinds the sink), so the onset is only a guess:
// the match is made 100 ms on, within +-60 ms.
std::size_t lineUpAfter(const std::vector<pcm::Frame>& heard, std::size_t onset, std::size_t minute,
                        std::size_t from) {
    const std::size_t on = kSecond / 10;
    return lineUp(heard, onset + on, 2600, minute, from + on, kSecond / 10) - on;
}

// SNR (dB, left channel) of heard[at, at + count) against source minute `minute` from `from`.
double snrAt(const std::vector<pcm::Frame>& heard, std::size_t at, std::size_t minute,
             std::size_t from, std::size_t count) {
    std::vector<pcm::Frame> reference(count);
    for (std::size_t i = 0; i < count; ++i) reference[i] = sourceFrame(minute, from + i);
    const std::vector<pcm::Frame> part(heard.begin() + static_cast<std::ptrdiff_t>(at),
                                       heard.begin() + static_cast<std::ptrdiff_t>(at + count));
    return test::snrDb(reference, part, 0);
}

using Monitor = test::AirMonitor;

void waitFor(Transport& transport, TransportState state, std::chrono::milliseconds limit) {
    const auto t0 = Clock::now();
    while (transport.state() != state && Clock::now() - t0 < limit)
        std::this_thread::sleep_for(10ms);
}

// Plays `file` from `startMs` after a moment of silence and returns the frame of the monitor
// recording where source minute `minute`, frame startMs x 44.1, was heard.
std::size_t playFromSilence(Transport& transport, Monitor& monitor, const fs::path& file,
                            std::int64_t startMs, std::size_t minute) {
    transport.stop();
    std::this_thread::sleep_for(300ms);
    const std::size_t before = monitor.collect().size();
    EXPECT_TRUE(transport.openAndPlay(file, startMs)) << transport.lastError();
    std::this_thread::sleep_for(1000ms);
    const auto& heard = monitor.collect();
    const std::size_t onset = test::firstSoundAt(heard, -40.0, before);
    if (onset == SIZE_MAX || onset < 1000 || heard.size() < onset + kSecond / 2) {
        ADD_FAILURE() << "nothing was heard from " << file;
        return SIZE_MAX;
    }
    return lineUpAfter(heard, onset, minute, static_cast<std::size_t>(startMs) * kSecond / 1000);
}

TEST(PlayerEndToEnd, RecordedMinutesPlayBackInOrderAcrossMidnight) {
    test::TempDir home;
    const fs::path station = home / "R1";
    {
        std::ofstream f(home / "cfg.ini");
        f << "[Gravacao]\nFormato=4\n[Geral]\nAutoGravar=N\nMB Livres=0\nDiasRec=30\n"
             "TempoRec=1\nPrioridade=N\nEmissoras=1\n[Local]\nR1="
          << station.string()
          << "\n[Placa]\nR1=0\n[Controle]\nR1=0\n[Canal]\nR1=0\n[Copia]\nR1=N\n"
             "[LocalCopia]\nR1=\n";
    }
    fs::create_directories(station);
    test::writeGeneratedWav(home / "in.wav", kMinuteCount * kMinute, [](std::uint64_t n) {
        return sourceFrame(static_cast<std::size_t>(n / kMinute),
                           static_cast<std::size_t>(n % kMinute));
    });
    test::ProcessResult rec = test::runProcess(
        {test::programPath("zvt"), "record", "--input", (home / "in.wav").string(), "--clock-start",
         "2026-12-09 23:58:00"},
        {{"ZVT_HOME", home.path.string()}, {"TZ", "UTC"}}, std::chrono::minutes(2));
    ASSERT_EQ(rec.exitCode, 0) << rec.err;
    fs::remove(home / "in.wav");
    const std::string names[kMinuteCount] = {
        "0912262358a0912262359.mp3", "0912262359a1012260000.mp3", "1012260000a1012260001.mp3"};
    for (const std::string& name : names) ASSERT_TRUE(fs::exists(station / name)) << name;

    // The operator's choice, 23:58 on 9 December, finds the first minute from its start.
    const SegmentLookup chosen = findForPlay(station, {2026, 12, 9}, 23, 58);
    ASSERT_TRUE(chosen.found());
    EXPECT_EQ(chosen.name, names[0]);
    EXPECT_EQ(chosen.startOffsetMs, 0);
    EXPECT_EQ(findForPlay(station, {2026, 12, 10}, 0, 0).name, names[2]);

    Monitor monitor;
    Transport transport;
    const std::size_t quarter = kSecond / 4;
    {
        SCOPED_TRACE("the chosen minute");
        const std::size_t at =
            playFromSilence(transport, monitor, chosen.file, chosen.startOffsetMs, 0);
        ASSERT_NE(at, SIZE_MAX);
        const auto& heard = monitor.collect();
        // From 50 ms on, past anything the start may have swallowed.
        const std::size_t skip = kSecond / 20;
        EXPECT_GT(correlation(heard, at + skip, 0, skip, kSecond / 2), 0.95);
        EXPECT_GT(snrAt(heard, at + skip, 0, skip, kSecond / 2), 20.0);
        for (std::size_t other = 1; other < kMinuteCount; ++other)
            EXPECT_LT(std::abs(correlation(heard, at + skip, other, skip, kSecond / 2)), 0.3)
                << other;
    }

    // Each segment is played from a few seconds before its end, with what the lookup finds
    // after it queued; the next minute follows from its first frame, without a gap. After
    // the last one nothing is found and the transport ends.
    fs::path playing = chosen.file;
    for (std::size_t minute = 0; minute < kMinuteCount; ++minute) {
        SCOPED_TRACE(playing.filename().string());
        ASSERT_EQ(playing.filename().string(), names[minute]);
        transport.stop();
        const std::int64_t startMs = 60000 - 4000;
        std::this_thread::sleep_for(300ms);
        const std::size_t before = monitor.collect().size();
        ASSERT_TRUE(transport.openAndPlay(playing, startMs)) << transport.lastError();
        EXPECT_EQ(transport.lengthMs(), 60000);
        const SegmentLookup next = findNext(station, playing.string());
        if (minute + 1 == kMinuteCount) {
            EXPECT_EQ(next.status, LookupStatus::NotFound);
            waitFor(transport, TransportState::Ended, 6s);
            EXPECT_EQ(transport.state(), TransportState::Ended);
            EXPECT_EQ(transport.positionMs(), 60000);
            EXPECT_FALSE(transport.takeAdvance().has_value());
            break;
        }
        ASSERT_TRUE(next.found());
        EXPECT_EQ(next.startOffsetMs, 0);
        ASSERT_TRUE(transport.queueNext(next.file, next.startOffsetMs)) << transport.lastError();

        // The end of this minute and the start of the next are heard.
        std::this_thread::sleep_for(5200ms);
        const auto& heard = monitor.collect();
        const std::size_t onset = test::firstSoundAt(heard, -40.0, before);
        ASSERT_NE(onset, SIZE_MAX) << "nothing was heard";
        ASSERT_GT(heard.size(), onset + kSecond);
        const std::size_t from = 56 * kSecond;
        const std::size_t skip = kSecond / 20;
        const std::size_t at = lineUpAfter(heard, onset, minute, from);
        const std::size_t join = at + (kMinute - from);
        ASSERT_GT(heard.size(), join + kSecond / 2);
        EXPECT_GT(correlation(heard, join - quarter, minute, kMinute - quarter, quarter), 0.95)
            << "the end of the minute is missing";
        // Gapless and frame-exact: the next minute lines up right at the join.
        const std::size_t nextAt = lineUp(heard, join + skip, 50, minute + 1, skip, quarter) - skip;
        EXPECT_EQ(nextAt, join);
        EXPECT_GT(correlation(heard, join, minute + 1, 0, kSecond / 2), 0.95);
        EXPECT_GT(snrAt(heard, join, minute + 1, 0, kSecond / 2), 20.0);

        const std::optional<TransportAdvance> advance = transport.takeAdvance();
        ASSERT_TRUE(advance.has_value());
        EXPECT_EQ(advance->finished, playing);
        EXPECT_EQ(advance->next, next.file);
        EXPECT_EQ(transport.file(), next.file);
        playing = next.file;
    }
    transport.stop();
    EXPECT_EQ(transport.state(), TransportState::Idle);
}

}  // namespace
}  // namespace zvt
