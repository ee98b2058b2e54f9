// Live capture against the test PulseAudio daemon (null sink "air", its monitor is the
// source "air.monitor", described as "Monitor of Null Output").

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "core/audio/capture.h"
#include "core/audio/pulse_playback.h"
#include "core/audio/wav_file.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const CaptureDevice kAirMonitor{"air.monitor", "Monitor of Null Output"};

// Drains the ring into `into` until `until` passes.
void drain(FrameRing& ring, std::vector<pcm::Frame>& into, Clock::time_point until) {
    std::vector<pcm::Frame> chunk(8192);
    while (Clock::now() < until) {
        if (!ring.waitForData(50)) continue;
        const std::size_t n = ring.read(chunk.data(), chunk.size());
        into.insert(into.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    }
}

// Sets an environment variable for a scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
            hadOld_ = true;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (hadOld_) {
            ::setenv(name_, old_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::string old_;
    bool hadOld_ = false;
};

TEST(PulseCapture, ListsTheSourcesWithTheirDescriptions) {
    auto backend = makePulseCaptureBackend("zvt-tests");
    const auto devices = backend->listDevices();
    const auto air = std::find_if(devices.begin(), devices.end(), [](const CaptureDevice& d) {
        return d.description == kAirMonitor.description;
    });
    ASSERT_NE(air, devices.end()) << "sources: " << devices.size();
    EXPECT_EQ(air->id, kAirMonitor.id);
}

// A tone played into the sink comes back through its monitor: right frequencies on the right
// channels, right level, nothing dropped, and at the real-time rate.
TEST(PulseCapture, CapturesWhatIsPlayedIntoTheSink) {
    test::TempDir dir;
    const auto wav = dir / "tone.wav";
    writeWavFile(wav, test::makeTone(440.0, 1000.0, -12.0, 44100 * 3));

    auto backend = makePulseCaptureBackend("zvt-tests");
    FrameRing ring(1 << 20);  // 23 s: the test reads it only now and then
    const auto started = Clock::now();
    auto stream = backend->start(kAirMonitor, ring);

    // The first buffer takes a moment: the design notes say 0.5-2 s; keep the measurement.
    while (ring.writePosition() == 0 && Clock::now() - started < 5s)
        std::this_thread::sleep_for(5ms);
    const auto firstAudio = Clock::now() - started;
    ASSERT_GT(ring.writePosition(), 0u) << "no audio within 5 s";
    RecordProperty("first_audio_ms",
                   static_cast<int>(
                       std::chrono::duration_cast<std::chrono::milliseconds>(firstAudio).count()));

    const auto flowing = Clock::now();
    const std::uint64_t atFlowing = ring.writePosition();
    std::string out;
    ASSERT_EQ(test::runCommand("paplay --device=air '" + wav.string() + "' 2>&1", &out), 0) << out;
    std::this_thread::sleep_for(500ms);
    const auto elapsed = std::chrono::duration<double>(Clock::now() - flowing).count();
    const double frames = static_cast<double>(ring.writePosition() - atFlowing);
    stream->stop();
    EXPECT_FALSE(stream->failed()) << stream->failure();

    // Real-time rate: no stretch lost or invented (tolerance for the fragment granularity).
    EXPECT_NEAR(frames / elapsed, 44100.0, 44100.0 * 0.05);

    std::vector<pcm::Frame> captured;
    drain(ring, captured, Clock::now() + 100ms);
    EXPECT_EQ(ring.droppedFrames(), 0u);
    const std::size_t onset = test::firstSoundAt(captured);
    ASSERT_NE(onset, SIZE_MAX) << "the tone never arrived";
    ASSERT_GT(captured.size(), onset + 88200);
    const std::size_t from = onset + 22050;  // a second of steady tone
    const std::size_t to = from + 44100;
    EXPECT_NEAR(test::dominantFrequency(captured, 0, from, to), 440.0, 2.0);
    EXPECT_NEAR(test::dominantFrequency(captured, 1, from, to), 1000.0, 2.0);
    EXPECT_NEAR(test::toneLevelDbfs(captured, 0, 440.0, from, to), -12.0, 1.0);
    EXPECT_NEAR(test::toneLevelDbfs(captured, 1, 1000.0, from, to), -12.0, 1.0);
    EXPECT_LT(test::toneLevelDbfs(captured, 0, 1000.0, from, to), -60.0);

    // Once stop() has returned the ring receives nothing more.
    const std::uint64_t after = ring.writePosition();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(ring.writePosition(), after);
    stream->stop();  // idempotent
}

TEST(PulseCapture, AMissingSourceCannotBeOpened) {
    auto backend = makePulseCaptureBackend("zvt-tests");
    FrameRing ring(4096);
    try {
        backend->start({"no-such-source", "Nothing"}, ring);
        ADD_FAILURE() << "opened a source that does not exist";
    } catch (const CaptureError& e) {
        EXPECT_NE(std::string(e.what()).find("capture source 'no-such-source' cannot be opened"),
                  std::string::npos)
            << e.what();
    }
}

// The source disappears while recording (a USB card unplugged; here its module unloaded): the
// stream reports it instead of going quiet or moving to another source.
TEST(PulseCapture, LosingTheSourceMarksTheStreamFailed) {
    auto backend = makePulseCaptureBackend("zvt-tests");
    FrameRing ring(1 << 18);
    auto stream = backend->start(kAirMonitor, ring);
    EXPECT_FALSE(stream->failed());

    struct Reload {
        ~Reload() {
            test::runCommand("pactl load-module module-null-sink sink_name=air rate=44100");
            test::runCommand("pactl set-default-sink air");
        }
    } reload;
    ASSERT_EQ(test::runCommand("pactl unload-module module-null-sink"), 0);

    const auto t0 = Clock::now();
    while (!stream->failed() && Clock::now() - t0 < 5s) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(stream->failed());
    EXPECT_NE(stream->failure().find("air.monitor"), std::string::npos) << stream->failure();
    RecordProperty("failure", stream->failure());
    stream->stop();
}

// The sound server goes away (crash, restart of the user's session): a second private
// daemon, so the shared one stays up for the other tests.
TEST(PulseCapture, LosingTheServerMarksTheStreamFailed) {
    test::TempDir dir;
    const std::string script = std::string(ZVT_SOURCE_DIR) + "/tests/pulse.sh";
    ASSERT_EQ(test::runCommand(script + " start '" + dir.path.string() + "' 2>&1"), 0);
    struct Stop {
        std::string command;
        ~Stop() { test::runCommand(command); }
    } stop{script + " stop '" + dir.path.string() + "'"};

    const ScopedEnv server("PULSE_SERVER", "unix:" + (dir / "native").string());
    auto backend = makePulseCaptureBackend("zvt-tests");
    FrameRing ring(1 << 18);
    auto stream = backend->start(kAirMonitor, ring);
    ASSERT_EQ(test::runCommand(stop.command), 0);

    const auto t0 = Clock::now();
    while (!stream->failed() && Clock::now() - t0 < 5s) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(stream->failed());
    EXPECT_NE(stream->failure().find("connection to the sound server lost"), std::string::npos)
        << stream->failure();
    stream->stop();
}

TEST(PulseCapture, UnreachableServerIsAClearError) {
    test::TempDir dir;
    const ScopedEnv server("PULSE_SERVER", "unix:" + (dir / "absent").string());
    auto backend = makePulseCaptureBackend("zvt-tests");
    try {
        backend->listDevices();
        ADD_FAILURE() << "listed devices without a server";
    } catch (const CaptureError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot connect to the sound server"),
                  std::string::npos)
            << e.what();
    }
    FrameRing ring(4096);
    EXPECT_THROW(backend->start(kAirMonitor, ring), CaptureError);
}

// The text a call throws as `Error`; "no error" when it returns.
template <class Error, class Call>
std::string errorOf(Call call) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

// A server that accepts the connection and then never answers must not hang the recorder or the
// player: every way in gives up after the answer time-out, with the same text.
TEST(PulseCapture, StuckServerTimesOut) {
    test::TempDir dir;
    const auto socketPath = dir / "stuck";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    socketPath.string().copy(addr.sun_path, sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 16), 0);  // never accepted: the kernel completes the connect

    const ScopedEnv server("PULSE_SERVER", "unix:" + socketPath.string());
    auto backend = makePulseCaptureBackend("zvt-tests");
    FrameRing ring(4096);
    const struct {
        const char* what;
        std::function<std::string()> error;
    } cases[] = {
        {"listing the sources",
         [&] { return errorOf<CaptureError>([&] { backend->listDevices(); }); }},
        {"starting a capture",
         [&] { return errorOf<CaptureError>([&] { backend->start(kAirMonitor, ring); }); }},
        {"connecting the player",
         [] { return errorOf<PlaybackError>([] { PulsePlayback playback("zvt-tests"); }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t0 = Clock::now();
        EXPECT_EQ(c.error(), "cannot connect to the sound server: no answer within 5 s");
        const auto took = Clock::now() - t0;
        EXPECT_GE(took, 4s);
        EXPECT_LT(took, 10s);
    }
    ::close(listener);
}

}  // namespace
}  // namespace zvt
