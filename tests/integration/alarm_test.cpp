// The dead-air alarm, a capture source that vanishes and returns, and `zvt status`, with
// `zvt record` capturing the null sink's monitor of the test sound server.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "core/archive/stamps.h"
#include "core/audio/mp3_decoder.h"
#include "core/audio/wav_file.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::mp3FilesIn;
using test::pollUntil;
using test::readFile;
using SteadyClock = std::chrono::steady_clock;

// One station recording the null sink's monitor (left channel) into home/R1 at 64 kbps, with
// the alarm's keys and a command that appends its two arguments to home/alarms.txt.
void writeConfig(const fs::path& home, const std::string& silenceSeconds) {
    fs::create_directories(home / "R1");
    const fs::path script = home / "alarm.sh";
    {
        std::ofstream s(script);
        s << "#!/bin/sh\necho \"$1 $2\" >> '" << (home / "alarms.txt").string() << "'\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream f(home / "cfg.ini");
    f << "[Gravacao]\nFormato=4\n[Geral]\nAutoGravar=N\nMB Livres=200\nDiasRec=30\n"
      << "TempoRec=10\nPrioridade=N\nEmissoras=1\n[System]\niIdioma=-1\nsVersao=\nsGuid=\n"
      << "[Local]\nR1=" << (home / "R1").string() << "\nR2=\n[Placa]\nR1=0\nR2=0\n"
      << "[Controle]\nR1=0\nR2=0\n[Canal]\nR1=0\nR2=1\n[Copia]\nR1=N\nR2=N\n"
      << "[LocalCopia]\nR1=\nR2=\n[Emissoras]\nR1=Um\nR2=Dois\n"
      << "[Alarme]\nNivelSilencio=-50\nTempoSilencio=" << silenceSeconds << "\nComando=\""
      << script.string() << "\"\n";
}

// Waits until `done` holds; false after `limit`.

std::map<std::string, std::string> envFor(const fs::path& home) {
    return {{"ZVT_HOME", home.string()}};
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(DeadAirAlarm, RaisedAfterTheSilenceTimeAndClearedWhenAToneLasts) {
    test::TempDir home;
    writeConfig(home.path, "3");
    writeWavFile(home / "tone.wav", test::makeTone(440, 440, -20, 44100 * 8));
    test::ChildProcess rec({test::programPath("zvt"), "record", "--for", "60s"}, envFor(home.path));
    const auto started = SteadyClock::now();
    const fs::path alarms = home / "alarms.txt";

    // The null sink plays nothing: after three seconds of silence (and the capture's start-up)
    // the alarm is raised, and not before.
    ASSERT_TRUE(pollUntil([&] { return contains(readFile(alarms), "R1 silence"); }, 30s))
        << rec.currentErr();
    EXPECT_GE(SteadyClock::now() - started, 3s);
    EXPECT_EQ(readFile(alarms), "R1 silence\n");
    EXPECT_TRUE(contains(readFile(home / "ZarvoVesmoraTandorel.log"),
                         "R1: alarm: silence below -50 dBFS for more than 3 s"));

    test::ChildProcess play({"/usr/bin/paplay", "--device=air", (home / "tone.wav").string()});
    ASSERT_TRUE(pollUntil([&] { return contains(readFile(alarms), "R1 clear"); }, 20s))
        << rec.currentErr();
    EXPECT_EQ(readFile(alarms), "R1 silence\nR1 clear\n");
    EXPECT_TRUE(contains(readFile(home / "ZarvoVesmoraTandorel.log"), "R1: alarm cleared"));
    rec.signal(SIGTERM);
    test::ProcessResult r = rec.wait(30s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(DeadAirAlarm, AVanishedSourceIsReopenedAndTheSegmentsAroundTheOutageStayWhole) {
    test::TempDir home;
    writeConfig(home.path, "120");
    writeWavFile(home / "a.wav", test::makeTone(440, 440, -12, 44100 * 60));
    writeWavFile(home / "b.wav", test::makeTone(1000, 1000, -12, 44100 * 60));
    const fs::path alarms = home / "alarms.txt";
    struct Reload {
        bool needed = false;
        ~Reload() {
            if (!needed) return;
            test::runCommand("pactl load-module module-null-sink sink_name=air rate=44100");
            test::runCommand("pactl set-default-sink air");
        }
    } reload;

    test::ChildProcess rec({test::programPath("zvt"), "record"}, envFor(home.path));
    auto play = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{"/usr/bin/paplay", "--device=air", (home / "a.wav").string()});
    // Some seconds of the first tone in the working file.
    ASSERT_TRUE(pollUntil(
        [&] {
            auto files = mp3FilesIn(home / "R1");
            return files.size() == 1 && fs::file_size(files[0]) > 40000;
        },
        30s))
        << rec.currentErr();

    reload.needed = true;
    ASSERT_EQ(test::runCommand("pactl unload-module module-null-sink"), 0);
    ASSERT_TRUE(pollUntil([&] { return contains(readFile(alarms), "R1 source-lost"); }, 15s))
        << rec.currentErr();
    // The segment ends where the audio stopped and is archived at once.
    ASSERT_TRUE(pollUntil(
        [&] {
            auto files = mp3FilesIn(home / "R1");
            return files.size() == 1 && isArchiveFileName(files[0].filename().string());
        },
        10s));
    play.reset();
    std::this_thread::sleep_for(5s);  // at least one attempt to reopen fails meanwhile

    ASSERT_EQ(test::runCommand("pactl load-module module-null-sink sink_name=air rate=44100"), 0);
    ASSERT_EQ(test::runCommand("pactl set-default-sink air"), 0);
    reload.needed = false;
    play = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{"/usr/bin/paplay", "--device=air", (home / "b.wav").string()});
    ASSERT_TRUE(pollUntil([&] { return contains(readFile(alarms), "R1 clear"); }, 20s))
        << rec.currentErr();
    // A new working file (named after the minute of the reopening, which may be the minute
    // the first segment began) with some seconds of the second tone.
    ASSERT_TRUE(pollUntil(
        [&] {
            for (const fs::path& f : mp3FilesIn(home / "R1"))
                if (isWorkingFileName(f.filename().string()) && fs::file_size(f) > 60000)
                    return true;
            return false;
        },
        30s))
        << rec.currentErr();
    rec.signal(SIGTERM);
    test::ProcessResult r = rec.wait(30s);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.signal, 0);
    EXPECT_EQ(readFile(alarms), "R1 source-lost\nR1 clear\n");
    const std::string log = readFile(home / "ZarvoVesmoraTandorel.log");
    EXPECT_TRUE(contains(log, "R1: alarm: capture source lost")) << log;
    EXPECT_TRUE(contains(log, "reopened")) << log;

    // Two valid segments: the first tone before the outage, the second after it.
    auto files = mp3FilesIn(home / "R1");
    ASSERT_EQ(files.size(), 2u);
    const double expected[2] = {440, 1000};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(files[static_cast<std::size_t>(i)].string());
        EXPECT_TRUE(isArchiveFileName(files[static_cast<std::size_t>(i)].filename().string()));
        Mp3StreamInfo info;
        std::vector<pcm::Frame> audio = decodeMp3File(files[static_cast<std::size_t>(i)], &info);
        EXPECT_EQ(info.bitrateKbps, 64);
        ASSERT_GT(audio.size(), 44100u * 3);
        // The tone fills the file up to where it ends: no gap filled with made-up audio.
        std::size_t from = test::firstSoundAt(audio);
        ASSERT_LT(from, audio.size() - 44100 * 2);
        EXPECT_NEAR(test::dominantFrequency(audio, 0, from + 4410, audio.size() - 4410),
                    expected[i], 3);
        EXPECT_NEAR(test::toneLevelDbfs(audio, 0, expected[i], from + 4410, audio.size() - 4410),
                    -12, 1.0);
    }
}

TEST(DeadAirAlarm, StoppingWhileTheSourceIsGoneArchivesWhatWasRecorded) {
    test::TempDir home;
    writeConfig(home.path, "120");
    struct Reload {
        ~Reload() {
            test::runCommand("pactl load-module module-null-sink sink_name=air rate=44100");
            test::runCommand("pactl set-default-sink air");
        }
    } reload;
    test::ChildProcess rec({test::programPath("zvt"), "record"}, envFor(home.path));
    ASSERT_TRUE(pollUntil(
        [&] {
            auto files = mp3FilesIn(home / "R1");
            return files.size() == 1 && fs::file_size(files[0]) > 20000;
        },
        30s))
        << rec.currentErr();
    ASSERT_EQ(test::runCommand("pactl unload-module module-null-sink"), 0);
    ASSERT_TRUE(
        pollUntil([&] { return contains(readFile(home / "alarms.txt"), "source-lost"); }, 15s));
    std::this_thread::sleep_for(3500ms);  // an attempt to reopen is under way or has failed
    rec.signal(SIGTERM);
    test::ProcessResult r = rec.wait(30s);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(readFile(home / "alarms.txt"), "R1 source-lost\nR1 clear\n");
    auto files = mp3FilesIn(home / "R1");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(isArchiveFileName(files[0].filename().string()));
    EXPECT_GT(decodeMp3File(files[0]).size(), 44100u);
}

TEST(ZvtStatus, ReportsALiveRecordingAndARecorderThatIsGone) {
    test::TempDir home;
    writeConfig(home.path, "30");
    test::ChildProcess rec({test::programPath("zvt"), "record", "--for", "60s"}, envFor(home.path));
    test::ProcessResult st;
    ASSERT_TRUE(pollUntil(
        [&] {
            st = test::runProcess({test::programPath("zvt"), "status"}, envFor(home.path));
            return st.exitCode == 0 && contains(st.out, "\"level_dbfs\": -200.0");
        },
        30s))
        << st.out << st.err << rec.currentErr();
    auto files = mp3FilesIn(home / "R1");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(contains(st.out, "\"recorder\": \"running\"")) << st.out;
    EXPECT_TRUE(contains(st.out, "\"pid\": " + std::to_string(rec.pid()))) << st.out;
    EXPECT_TRUE(contains(st.out, "\"id\": \"R1\", \"name\": \"Um\", \"recording\": true"))
        << st.out;
    EXPECT_TRUE(contains(st.out, "\"file\": \"" + files[0].string() + "\"")) << st.out;
    EXPECT_TRUE(contains(st.out, "\"alarm\": \"clear\"")) << st.out;
    EXPECT_TRUE(contains(st.out, "\"last_overrun\": null")) << st.out;
    EXPECT_TRUE(contains(st.out, "\"bitrate_kbps\": 64")) << st.out;
    EXPECT_TRUE(contains(st.out, "\"free_mb\": ")) << st.out;
    EXPECT_FALSE(contains(st.out, "\"days_left\": null")) << st.out;
    const std::string published = readFile(home / "ZarvoVesmoraTandorel.status");

    rec.signal(SIGTERM);
    ASSERT_EQ(rec.wait(30s).exitCode, 0);
    st = test::runProcess({test::programPath("zvt"), "status"}, envFor(home.path));
    EXPECT_EQ(st.exitCode, 3);
    EXPECT_TRUE(contains(st.out, "\"recorder\": \"stopped\"")) << st.out;
    EXPECT_TRUE(contains(st.out, "\"recording\": false")) << st.out;

    // A recorder killed without a chance to clean up leaves its file behind: its process is
    // gone, so the file is recognised as stale.
    {
        std::ofstream f(home / "ZarvoVesmoraTandorel.status");
        f << published;
    }
    st = test::runProcess({test::programPath("zvt"), "status"}, envFor(home.path));
    EXPECT_EQ(st.exitCode, 3);
    EXPECT_TRUE(contains(st.out, "\"recorder\": \"stale\"")) << st.out;
    EXPECT_TRUE(contains(st.out, "\"alarm\": null")) << st.out;
}

}  // namespace
}  // namespace zvt
