// Ending a recording recorder from outside: SIGTERM, SIGINT and SIGHUP each stop the recording,
// give the segment its archive name and end the program with success.

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "core/archive/stamps.h"
#include "core/settings/profile_file.h"
#include "core/settings/recorder_settings.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace zvt::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> fileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(RecorderInstanceEnd, TerminationSignalsArchiveTheRunningSegment) {
    const struct {
        const char* name;
        int number;
    } signals[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& sig : signals) {
        SCOPED_TRACE(sig.name);
        TempDir home;
        writeDefaultSettings(home.path);  // automatic start on
        const auto folder = home / "Audios" / "Emissora1";
        ChildProcess recorder({programPath("ZarvoVesmoraTandorel")},
                              {{"ZVT_HOME", home.path.string()}, {"QT_QPA_PLATFORM", "offscreen"}});

        // The automatic start, one second after start-up, opens the working file.
        bool working = false;
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             !working && std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(50ms)) {
            const auto names = fileNames(folder);
            working = names.size() == 1 && isWorkingFileName(names[0]);
        }
        ASSERT_TRUE(working) << recorder.currentErr();
        std::this_thread::sleep_for(1s);

        recorder.signal(sig.number);
        const ProcessResult end = recorder.wait(10s);
        EXPECT_FALSE(end.timedOut);
        EXPECT_EQ(end.exitCode, 0) << end.err;
        const auto names = fileNames(folder);
        ASSERT_EQ(names.size(), 1u) << end.err;
        EXPECT_TRUE(isArchiveFileName(names[0])) << names[0];
        EXPECT_GT(std::filesystem::file_size(folder / names[0]), 0u);
    }
}

// A signal that arrives while a start-up message box waits for the operator still ends the
// program at once, with nothing left running.
TEST(RecorderInstanceEnd, SignalDuringAStartupMessageEndsTheProgram) {
    TempDir home;
    writeDefaultSettings(home.path);
    {
        ProfileFile cfg(home / "cfg.ini");
        cfg.writeString("Gravacao", "Formato", "99");  // a start-up warning box
        cfg.writeString("Geral", "AutoGravar", "N");
        cfg.save();
    }
    ChildProcess recorder({programPath("ZarvoVesmoraTandorel")},
                          {{"ZVT_HOME", home.path.string()}, {"QT_QPA_PLATFORM", "offscreen"}});
    bool warned = false;
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !warned && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(50ms)) {
        warned = recorder.currentErr().find("Formato") != std::string::npos;
    }
    ASSERT_TRUE(warned) << recorder.currentErr();
    std::this_thread::sleep_for(500ms);  // the box is up and waits

    recorder.signal(SIGTERM);
    const ProcessResult end = recorder.wait(10s);
    EXPECT_FALSE(end.timedOut) << end.err;
    EXPECT_EQ(end.exitCode, 0) << end.err;
}

}  // namespace
}  // namespace zvt::test
