// `zvt record` end to end: cfg.ini in a temporary program folder, live capture from the null
// sink's monitor of the test sound server, file mode, and an orderly stop on SIGTERM.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>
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

// A cfg.ini of `stations` stations recording into home/R1 and home/R2 from the first capture
// source (the null sink's monitor), R1 keeping the left channel and R2 the right.
void writeConfig(const fs::path& home, int stations, const std::string& formato = "4",
                 const std::string& tempoRec = "10") {
    std::ofstream f(home / "cfg.ini");
    // Writes cfg.ini as the program reads it: Formato is passed in as text so callers can pick any
    // stored code, Emissoras sets how many of the two stations are used, both stations take
    // capture source 0 through [Placa], and [Canal] makes R1 keep channel 0 (left) and R2 channel
    // 1 (right).
    f << "[Gravacao]\nFormato=" << formato << "\n[Geral]\nAutoGravar=N\nMB Livres=200\n"
      << "DiasRec=30\nTempoRec=" << tempoRec << "\nPrioridade=N\nEmissoras=" << stations << "\n"
      << "[System]\niIdioma=-1\nsVersao=\nsGuid=\n"
      << "[Local]\nR1=" << (home / "R1").string() << "\nR2=" << (home / "R2").string() << "\n"
      << "[Placa]\nR1=0\nR2=0\n[Controle]\nR1=0\nR2=0\n[Canal]\nR1=0\nR2=1\n"
      << "[Copia]\nR1=N\nR2=N\n[LocalCopia]\nR1=\nR2=\n[Emissoras]\nR1=Um\nR2=Dois\n";
    // Both station folders are created even when only one station is configured, so every test can
    // list R1 and R2 without checking that they exist.
    fs::create_directories(home / "R1");
    fs::create_directories(home / "R2");
}

// The only variable the tests set for the child: ZVT_HOME makes the program read cfg.ini from the
// temporary folder.
std::map<std::string, std::string> envFor(const fs::path& home) {
    return {{"ZVT_HOME", home.string()}};
}

TEST(ZvtRecord, LiveRecordsTheToneOfTheSourceOnTheKeptChannel) {
    test::TempDir home;
    writeConfig(home.path, 1);
    // 440 Hz left, 1 kHz right at -12 dBFS played into the null sink while recording from its
    // monitor; station 1 keeps the left channel only.
    writeWavFile(home / "tone.wav", test::makeTone(440, 1000, -12, 44100 * 25));
    // The recorder starts before the player, and the tone (25 s) outlasts the 20 s recording, so
    // the captured audio should hold tone from shortly after the start right to the end.
    test::ChildProcess rec({test::programPath("zvt"), "record", "--for", "20s"}, envFor(home.path));
    test::ChildProcess play({"/usr/bin/paplay", "--device=air", (home / "tone.wav").string()});
    // The 60 s wait gives the 20 s run room for start-up and the final encode; a slower run fails
    // here rather than hanging.
    test::ProcessResult r = rec.wait(60s);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // Exactly one file means the segment was archived once and nothing was left under a working
    // name.
    auto files = mp3FilesIn(home / "R1");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(isArchiveFileName(files[0].filename().string())) << files[0];
    EXPECT_NE(r.out.find("archived R1 " + files[0].string()), std::string::npos) << r.out;

    Mp3StreamInfo info;
    std::vector<pcm::Frame> audio = decodeMp3File(files[0], &info);
    // Formato "4" yields constant-rate MPEG-1 Layer III at 64 kbps and 44.1 kHz with no CRC, the
    // same mapping the bitrate test checks.
    EXPECT_EQ(info.mpegVersion, 1);
    EXPECT_EQ(info.layer, 3);
    EXPECT_EQ(info.rate, 44100);
    EXPECT_EQ(info.bitrateKbps, 64);
    EXPECT_FALSE(info.vbr);
    EXPECT_FALSE(info.crc);
    // About twenty seconds were captured; the tone fills most of them.
    EXPECT_GT(audio.size(), 44100u * 18);
    EXPECT_LT(audio.size(), 44100u * 22);
    std::size_t from = test::firstSoundAt(audio);
    // At least 10 s must follow the onset so that the 8 s window ends inside the file: with an
    // onset at frame 44100, the window runs to 44100 + 352800 = 396900.
    ASSERT_LT(from, audio.size() - 44100 * 10) << "the tone never arrived";
    std::size_t to = from + 44100 * 8;
    EXPECT_NEAR(test::dominantFrequency(audio, 0, from, to), 440, 3);
    EXPECT_NEAR(test::toneLevelDbfs(audio, 0, 440, from, to), -12, 1.0);
    // R1 keeps only the left channel, so the 1 kHz tone on the right must not leak into it.
    EXPECT_LT(test::rmsDbfs(audio, 1, from, to), -80) << "the right channel must be silent";
}

TEST(ZvtRecord, TwoStationsOnOneStereoSourceKeepOneSideEach) {
    test::TempDir home;
    writeConfig(home.path, 2);  // both on source 0; R1 Canal 0 (left), R2 Canal 1 (right)
    writeWavFile(home / "tone.wav", test::makeTone(440, 1000, -12, 44100 * 25));
    test::ChildProcess rec({test::programPath("zvt"), "record", "--for", "20s"}, envFor(home.path));
    test::ChildProcess play({"/usr/bin/paplay", "--device=air", (home / "tone.wav").string()});
    test::ProcessResult r = rec.wait(60s);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    struct Case {
        const char* station;
        int kept;
        double frequency;
    };
    // The kept channel and its frequency follow the [Canal] values that writeConfig writes.
    for (const Case& c : {Case{"R1", 0, 440}, Case{"R2", 1, 1000}}) {
        SCOPED_TRACE(c.station);
        auto files = mp3FilesIn(home / c.station);
        ASSERT_EQ(files.size(), 1u);
        std::vector<pcm::Frame> audio = decodeMp3File(files[0]);
        std::size_t from = test::firstSoundAt(audio);
        ASSERT_LT(from + 44100 * 10, audio.size()) << "the tone never arrived";
        std::size_t to = from + 44100 * 8;
        EXPECT_NEAR(test::dominantFrequency(audio, c.kept, from, to), c.frequency, 3);
        EXPECT_NEAR(test::toneLevelDbfs(audio, c.kept, c.frequency, from, to), -12, 1.0);
        // 1 - kept picks the discarded side: 0 for R2 and 1 for R1.
        EXPECT_LT(test::rmsDbfs(audio, 1 - c.kept, from, to), -80) << "the other side is silent";
    }
}

TEST(ZvtRecord, StoredFormatSetsTheEncodedBitrate) {
    struct Case {
        const char* formato;
        int kbps;
    };
    // "0" is listed as 32 kbps but records at 40, as it always has.
    for (const Case& c : {Case{"0", 40}, Case{"1", 40}, Case{"4", 64}, Case{"13", 320}}) {
        SCOPED_TRACE(c.formato);
        test::TempDir home;
        writeConfig(home.path, 1, c.formato);
        // A 3 s file is enough to read the header; file mode needs --clock-start because no live
        // clock drives the file names.
        writeWavFile(home / "in.wav", test::makeTone(440, 1000, -12, 44100 * 3));
        test::ProcessResult r =
            test::runProcess({test::programPath("zvt"), "record", "--input",
                              (home / "in.wav").string(), "--clock-start", "2026-12-09 10:00:00"},
                             envFor(home.path));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto files = mp3FilesIn(home / "R1");
        ASSERT_EQ(files.size(), 1u);
        Mp3StreamInfo info;
        decodeMp3File(files[0], &info);
        EXPECT_EQ(info.bitrateKbps, c.kbps);
        EXPECT_FALSE(info.vbr);
        EXPECT_EQ(info.rate, 44100);
    }
}

TEST(ZvtRecord, FileModeDecodesToExactlyTheInputLength) {
    test::TempDir home;
    writeConfig(home.path, 2, "13");
    // 95 s plus 12345 frames gives 4201845 frames, which is not a whole number of 1152-sample
    // Layer III frames, so an exact length shows that the encoder padding is trimmed.
    const std::size_t frames = 44100 * 95 + 12345;
    std::vector<pcm::Frame> input = test::makeSweep(50, 15000, -6, frames);
    writeWavFile(home / "in.wav", input);
    // The run starts 90 s before midnight and lasts past it, so the single file name has to span
    // the change of date.
    test::ProcessResult r =
        test::runProcess({test::programPath("zvt"), "record", "--input", (home / "in.wav").string(),
                          "--clock-start", "2026-12-09 23:58:30"},
                         envFor(home.path));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* station : {"R1", "R2"}) {
        SCOPED_TRACE(station);
        auto files = mp3FilesIn(home / station);
        ASSERT_EQ(files.size(), 1u);
        // Started 23:58 on the 9th; 95 s later the simulated clock reads 00:00 on the 10th.
        EXPECT_EQ(files[0].filename(), "0912262358a1012260000.mp3");
        Mp3StreamInfo info;
        std::vector<pcm::Frame> audio = decodeMp3File(files[0], &info);
        EXPECT_EQ(info.bitrateKbps, 320);
        ASSERT_EQ(audio.size(), frames);
        // Gapless: the decoded audio lines up with the input sample for sample.
        int kept = station[1] == '1' ? 0 : 1;
        // The SNR skips the first and last second, and a gapless decode scores well above 20 dB
        // there, while a shift of even a few samples on a sweep would not.
        EXPECT_GT(test::snrDb(input, audio, kept, 44100, frames - 44100), 20);
        EXPECT_LT(test::rmsDbfs(audio, 1 - kept), -80);
    }
}

TEST(ZvtRecord, SigtermArchivesTheRunningSegment) {
    test::TempDir home;
    writeConfig(home.path, 1);
    // Without --for the recorder runs until it is signalled.
    test::ChildProcess rec({test::programPath("zvt"), "record"}, envFor(home.path));
    // Wait until the working file has some audio in it.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    fs::path working;
    while (std::chrono::steady_clock::now() < deadline) {
        auto files = mp3FilesIn(home / "R1");
        // At the 64 kbps of Formato 4 the encoder writes about 8000 bytes a second, so 20000 bytes
        // means roughly 2.5 s of audio has been written.
        if (!files.empty() && fs::file_size(files[0]) > 20000) {
            working = files[0];
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(working.empty()) << rec.currentErr();
    EXPECT_TRUE(isWorkingFileName(working.filename().string()));
    rec.signal(SIGTERM);
    test::ProcessResult r = rec.wait(20s);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto files = mp3FilesIn(home / "R1");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(isArchiveFileName(files[0].filename().string())) << files[0];
    // The archive name keeps the working file's stem as its first ten characters, so the start
    // stamp survives the rename.
    EXPECT_EQ(files[0].filename().string().substr(0, 10), working.stem().string());
    Mp3Decoder decoder(files[0]);
    // The length the decoder reports must equal the number of frames a full decode yields, so the
    // stop left a file that is complete to its end.
    std::uint64_t frames = decoder.lengthFrames();
    EXPECT_GT(frames, 44100u);
    std::vector<pcm::Frame> audio = decodeMp3File(files[0]);
    EXPECT_EQ(audio.size(), frames) << "the file decodes to its end";
}

TEST(ZvtRecord, BadInputIsRefusedWithExitStatus2) {
    test::TempDir home;
    writeConfig(home.path, 1);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Each case is one bad argument: a --for that is not a duration, a missing input file, --input
    // without --clock-start, and a date that does not exist.
    const Case cases[] = {
        {{"record", "--for", "ten"}, "--for"},
        {{"record", "--input", "/nonexistent.wav", "--clock-start", "2026-12-09 10:00:00"},
         "nonexistent"},
        {{"record", "--input", "x.wav"}, "--clock-start"},
        {{"record", "--input", "x.wav", "--clock-start", "2026-02-30 10:00:00"}, "clock-start"},
    };
    for (const Case& c : cases) {
        // argv[0] is the program path, followed by the case's arguments.
        std::vector<std::string> argv{test::programPath("zvt")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        test::ProcessResult r = test::runProcess(argv, envFor(home.path));
        // The last argument of each case is printed with a failure to show which case exited with
        // another status.
        EXPECT_EQ(r.exitCode, 2) << c.args.back();
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace zvt
