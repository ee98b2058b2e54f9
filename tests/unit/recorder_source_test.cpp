// The recorder watching its live capture sources: a source that stops delivering without an
// error, and the sound server's overrun count of a reopened source. A small capture backend
// stands in for the sound system, because no real one can be made to stall on demand.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/audio/mp3_decoder.h"
#include "core/platform/log.h"
#include "core/recorder/recorder_controller.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What one started stream does, shared with the test.
struct FakeStreamState {
    std::atomic<bool> failed{false};
    std::atomic<std::uint64_t> overflows{0};
};

// Writes a tone into the ring in real time, about 23 ms at a time, while the backend's
// `flowing` is set; with it cleared the stream stays open and silent at the driver: no frame,
// no error.
class FakeStream final : public CaptureStream {
  public:
    FakeStream(FrameRing& ring, std::shared_ptr<FakeStreamState> state,
               const std::atomic<bool>& flowing)
        : state_(std::move(state)) {
        thread_ = std::thread([this, &ring, &flowing] {
            const std::vector<pcm::Frame> tone = test::makeTone(440, 440, -20, 1024);
            while (running_) {
                if (flowing && !state_->failed) ring.write(tone.data(), tone.size());
                std::this_thread::sleep_for(23ms);
            }
        });
    }
    ~FakeStream() override { stop(); }
    void stop() noexcept override {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    bool failed() const noexcept override { return state_->failed; }
    std::string failure() const override { return "the fake device went away"; }
    std::uint64_t overflows() const noexcept override { return state_->overflows; }

  private:
    std::shared_ptr<FakeStreamState> state_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

class FakeBackend final : public CaptureBackend {
  public:
    std::vector<CaptureDevice> listDevices() override { return {{"fake", "Fake input", -1}}; }
    std::unique_ptr<CaptureStream> start(const CaptureDevice&, FrameRing& ring) override {
        auto state = std::make_shared<FakeStreamState>();
        {
            std::lock_guard lock(mutex_);
            states_.push_back(state);
        }
        return std::make_unique<FakeStream>(ring, state, flowing);
    }
    std::size_t started() const {
        std::lock_guard lock(mutex_);
        return states_.size();
    }
    std::shared_ptr<FakeStreamState> stream(std::size_t i) const {
        std::lock_guard lock(mutex_);
        return states_.at(i);
    }
    std::atomic<bool> flowing{true};

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<FakeStreamState>> states_;
};

struct Events final : RecorderEvents {
    void segmentArchived(int, const fs::path& file) override { archived.push_back(file); }
    void alarmChanged(int, AlarmState state) override { alarms.push_back(state); }
    std::vector<fs::path> archived;
    std::vector<AlarmState> alarms;
};

// A recorder with one station on the fake backend, its log in the program folder.
struct Fixture {
    test::TempDir home;
    FakeBackend backend;
    SystemClock clock;
    Events events;
    std::unique_ptr<RecorderController> recorder;

    explicit Fixture(const std::string& comando = "") {
        fs::create_directories(home / "R1");
        std::ofstream(home / "cfg.ini")
            << "[Gravacao]\nFormato=4\n[Geral]\nAutoGravar=N\nMB Livres=0\nDiasRec=30\n"
            << "TempoRec=60\nPrioridade=N\nEmissoras=1\n[System]\niIdioma=-1\nsVersao=\n"
            << "sGuid=\n[Local]\nR1=" << (home / "R1").string() << "\nR2=\n[Placa]\nR1=0\nR2=0\n"
            << "[Controle]\nR1=0\nR2=0\n[Canal]\nR1=0\nR2=1\n[Copia]\nR1=N\nR2=N\n"
            << "[LocalCopia]\nR1=\nR2=\n[Emissoras]\nR1=Um\nR2=Dois\n"
            << "[Alarme]\nNivelSilencio=-50\nTempoSilencio=600\nComando=" << comando << "\n";
        log::openFile(home / "test.log");
        recorder = std::make_unique<RecorderController>(home.path, clock, &backend, events);
        EXPECT_TRUE(recorder->loadSettings().ok());
        recorder->fillCardList();
        recorder->startRecording();
    }
    ~Fixture() {
        recorder.reset();
        log::closeFile();
    }
    // Polls the recorder as the program's tick does until `done` holds; false after `limit`.
    bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return test::pollUntil(
            [&] {
                recorder->poll();
                return done();
            },
            limit);
    }
    bool logged(const std::string& text) {
        return test::readFile(home / "test.log").find(text) != std::string::npos;
    }
};

TEST(StalledSource, RaisesSourceLostEndsTheSegmentAndClearsWhenFramesFlowAgain) {
    Fixture f;
    ASSERT_TRUE(
        f.pollUntil([&] { return f.recorder->stationStatus(0).framesCaptured > 44100; }, 20s));
    // The device stops delivering, without any error.
    f.backend.flowing = false;
    const auto stalledAt = std::chrono::steady_clock::now();
    const std::uint64_t captured = f.recorder->stationStatus(0).framesCaptured;
    ASSERT_TRUE(f.pollUntil([&] { return !f.events.alarms.empty(); }, 30s));
    EXPECT_GE(std::chrono::steady_clock::now() - stalledAt, 4s);
    EXPECT_EQ(f.events.alarms, std::vector<AlarmState>{AlarmState::SourceLost});
    EXPECT_EQ(f.recorder->stationStatus(0).alarm, AlarmState::SourceLost);
    EXPECT_TRUE(f.logged("R1: capture source delivers no audio"))
        << test::readFile(f.home / "test.log");
    EXPECT_TRUE(f.logged("R1: alarm: capture source lost"));

    // The segment ends where the audio stopped and is archived with every frame captured.
    ASSERT_TRUE(f.pollUntil([&] { return f.events.archived.size() == 1; }, 10s));
    EXPECT_NEAR(static_cast<double>(decodeMp3File(f.events.archived[0]).size()),
                static_cast<double>(captured), 2048.0);

    // Reopening is tried; a reopened source that still delivers nothing keeps the alarm raised.
    ASSERT_TRUE(f.pollUntil([&] { return f.backend.started() >= 2; }, 20s));
    const auto until = std::chrono::steady_clock::now() + 2s;
    f.pollUntil([&] { return std::chrono::steady_clock::now() >= until; }, 5s);
    EXPECT_EQ(f.events.alarms, std::vector<AlarmState>{AlarmState::SourceLost});

    // Frames flow again: the alarm clears and a new segment records them.
    f.backend.flowing = true;
    ASSERT_TRUE(f.pollUntil([&] { return f.events.alarms.size() == 2; }, 30s));
    EXPECT_EQ(f.events.alarms.back(), AlarmState::Clear);
    ASSERT_TRUE(
        f.pollUntil([&] { return !f.recorder->stationStatus(0).workingFile.empty(); }, 20s));
    EXPECT_FALSE(f.recorder->stationStatus(0).sourceLost);
    f.recorder->stopRecording();
}

TEST(SourceOverruns, AReopenedSourceReportsItsOwnOverrunsFromZero) {
    Fixture f;
    ASSERT_TRUE(f.pollUntil([&] { return f.backend.started() == 1; }, 5s));
    f.backend.stream(0)->overflows = 3;
    ASSERT_TRUE(f.pollUntil([&] { return f.logged("(3 times since the source was opened)"); }, 5s));

    f.backend.stream(0)->failed = true;
    ASSERT_TRUE(f.pollUntil([&] { return f.backend.started() == 2; }, 20s));
    ASSERT_TRUE(f.pollUntil([&] { return !f.recorder->stationStatus(0).sourceLost; }, 20s));
    // The new stream's first overrun is reported, though its count is below the old one's.
    f.backend.stream(1)->overflows = 1;
    EXPECT_TRUE(f.pollUntil([&] { return f.logged("(1 times since the source was opened)"); }, 5s))
        << test::readFile(f.home / "test.log");
    f.recorder->stopRecording();
}

// Fails the current stream and waits until the recorder has reopened the source.
bool loseAndReopen(Fixture& f) {
    const std::size_t n = f.backend.started();
    f.backend.stream(n - 1)->failed = true;
    return f.pollUntil([&] { return f.recorder->stationStatus(0).sourceLost; }, 10s) &&
           f.pollUntil(
               [&] { return f.backend.started() > n && !f.recorder->stationStatus(0).sourceLost; },
               20s);
}

TEST(AlarmCommands, AFlappingAlarmRunsAtMostFourAtOnce) {
    // Each command outlives the changes that follow it (its output goes nowhere, so that the
    // test's own output ends with the test).
    Fixture f("/bin/sh -c \"exec >/dev/null 2>&1; sleep 15\"");
    ASSERT_TRUE(f.pollUntil([&] { return f.backend.started() == 1; }, 5s));
    ASSERT_TRUE(loseAndReopen(f));
    ASSERT_TRUE(loseAndReopen(f));
    EXPECT_FALSE(f.logged("alarm commands are still running"));
    f.backend.stream(f.backend.started() - 1)->failed = true;
    ASSERT_TRUE(f.pollUntil([&] { return f.events.alarms.size() == 5; }, 10s));
    // The fifth change is still reported everywhere else; only its command is not run.
    EXPECT_TRUE(
        f.logged("R1: alarm command /bin/sh not run for source-lost: 4 alarm commands "
                 "are still running"))
        << test::readFile(f.home / "test.log");
    EXPECT_TRUE(f.logged("R1: alarm: capture source lost"));
    f.recorder->stopRecording();
}

TEST(AlarmCommands, ACommandEndedByASignalIsLogged) {
    Fixture f("/bin/sh -c \"kill -KILL $$\"");
    ASSERT_TRUE(f.pollUntil([&] { return f.backend.started() == 1; }, 5s));
    f.backend.stream(0)->failed = true;
    EXPECT_TRUE(f.pollUntil([&] { return f.logged("alarm command ended by signal 9"); }, 10s))
        << test::readFile(f.home / "test.log");
    f.recorder->stopRecording();
}

}  // namespace
}  // namespace zvt
