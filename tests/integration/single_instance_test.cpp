// One recorder per installation: a second start ends at once with success while the first
// runs on, and a recorder that died (even by SIGKILL) never blocks the next start.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/settings/profile_file.h"
#include "core/settings/recorder_settings.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace zvt::test {
namespace {

using namespace std::chrono_literals;

class RecorderSingleInstance : public ::testing::Test {
  protected:
    // Starts from the default settings and turns AutoGravar off; save() writes the change to
    // cfg.ini before the recorder reads it.
    void SetUp() override {
        writeDefaultSettings(home.path);
        ProfileFile cfg(home / "cfg.ini");
        cfg.writeString("Geral", "AutoGravar", "N");
        cfg.save();
    }

    std::map<std::string, std::string> environment() const {
        // QT_QPA_PLATFORM=offscreen lets the windowed recorder start without a display.
        return {{"ZVT_HOME", home.path.string()}, {"QT_QPA_PLATFORM", "offscreen"}};
    }

    std::unique_ptr<ChildProcess> startRecorder() const {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{programPath("ZarvoVesmoraTandorel")}, environment());
    }

    // True once the recorder with this process id reports that it runs (its window is up).
    bool waitUntilRunning(const ChildProcess& recorder, std::chrono::milliseconds limit = 10s) {
        // The mark carries the process id, so a line from an earlier or another instance in the
        // same log does not count.
        const std::string mark = "recorder running, process " + std::to_string(recorder.pid());
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // Reopens and rereads the whole log on each pass, every 50 ms, until the mark appears
            // or the limit passes.
            std::ifstream log(home / "ZarvoVesmoraTandorel.log");
            const std::string text{std::istreambuf_iterator<char>(log), {}};
            if (text.find(mark) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    TempDir home;
};

TEST_F(RecorderSingleInstance, SecondRecorderEndsAtOnceWhileTheFirstRuns) {
    auto first = startRecorder();
    ASSERT_TRUE(waitUntilRunning(*first)) << first->currentErr();

    const auto startedAt = std::chrono::steady_clock::now();
    const ProcessResult second =
        runProcess({programPath("ZarvoVesmoraTandorel")}, environment(), 10s);
    EXPECT_FALSE(second.timedOut);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    // The second start must end well inside the 10 s limit given to runProcess.
    EXPECT_LT(std::chrono::steady_clock::now() - startedAt, 5s);
    // The second instance must not reach the running state itself.
    EXPECT_EQ(second.err.find("recorder running"), std::string::npos) << second.err;
    EXPECT_FALSE(first->finished());

    // SIGTERM is the normal stop, and exit code 0 means the first instance ends cleanly.
    first->signal(SIGTERM);
    const ProcessResult end = first->wait(10s);
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.exitCode, 0) << end.err;
}

TEST_F(RecorderSingleInstance, AKilledRecorderDoesNotBlockTheNextStart) {
    auto first = startRecorder();
    ASSERT_TRUE(waitUntilRunning(*first)) << first->currentErr();
    // SIGKILL ends the first instance without any handler running, yet the next start must still
    // reach the running state.
    first->signal(SIGKILL);
    first->wait(5s);

    auto next = startRecorder();
    EXPECT_TRUE(waitUntilRunning(*next)) << next->currentErr();
    EXPECT_FALSE(next->finished());
    next->signal(SIGTERM);
    EXPECT_EQ(next->wait(10s).exitCode, 0);
}

}  // namespace
}  // namespace zvt::test
