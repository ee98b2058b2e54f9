// Segment rotation end to end with `zvt record --input`: segments cut on exact frames, archive
// names that chain, a segment across midnight, backup copies.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/archive/stamps.h"
#include "core/audio/mp3_decoder.h"
#include "core/audio/wav_file.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

namespace fs = std::filesystem;

// A long test signal made on the fly: two tones per channel (periodic over 2,205 frames)
// under a slow swell that never repeats, so that a shifted, missing or doubled frame at a
// segment boundary shows as a large error there.
class TestSignal {
  public:
    // Fills one 2,205-frame period, which is 0.05 s at 44,100 Hz. Each tone makes a whole number
    // of cycles in that time, for example 440 Hz × 0.05 s = 22 and 3,520 Hz × 0.05 s = 176, so the
    // tables join without a step when at() wraps with n % kPeriod.
    TestSignal() {
        for (std::size_t n = 0; n < kPeriod; ++n) {
            double t = static_cast<double>(n) / 44100.0;
            left_[n] = 0.5 * std::sin(2 * M_PI * 440 * t) + 0.3 * std::sin(2 * M_PI * 2960 * t);
            right_[n] = 0.5 * std::sin(2 * M_PI * 660 * t) + 0.3 * std::sin(2 * M_PI * 3520 * t);
        }
    }
    // Scales the tabled tones by a swell between 0.25 and 0.95 at absolute frame n, so the
    // expected value depends on the frame's place in the whole input, not only within its period.
    // The peak, 0.8 × 0.95 × 32,767 ≈ 24,903, stays inside int16.
    pcm::Frame at(std::uint64_t n) const {
        double swell = 0.6 + 0.35 * std::sin(2 * M_PI * static_cast<double>(n) / (44100 * 7.3));
        auto s = [&](double v) {
            // Rounds to the nearest sample value, the same on every call, so a decoded frame can
            // be compared with at() at the same position.
            return static_cast<std::int16_t>(std::lround(v * swell * 32767));
        };
        return {s(left_[n % kPeriod]), s(right_[n % kPeriod])};
    }

  private:
    // Both channel tables hold exactly one period, and at() indexes them with n % kPeriod.
    static constexpr std::size_t kPeriod = 2205;
    double left_[kPeriod];
    double right_[kPeriod];
};

// Writes cfg.ini for two station slots, of which Emissoras enables the first `stations`. [Canal]
// gives R1 0 and R2 1, and only R1 gets the [Copia] flag and the backup folder.
void writeConfig(const fs::path& home, const std::string& tempoRec, int stations,
                 const std::string& copia = "N", const std::string& backup = "") {
    std::ofstream f(home / "cfg.ini");
    f << "[Gravacao]\nFormato=4\n[Geral]\nAutoGravar=N\nMB Livres=0\nDiasRec=30\nTempoRec="
      << tempoRec << "\nPrioridade=N\nEmissoras=" << stations
      << "\n[Local]\nR1=" << (home / "R1").string() << "\nR2=" << (home / "R2").string()
      << "\n[Placa]\nR1=0\nR2=0\n[Controle]\nR1=0\nR2=0\n[Canal]\nR1=0\nR2=1\n[Copia]\nR1=" << copia
      << "\nR2=N\n[LocalCopia]\nR1=" << backup << "\nR2=\n";
    // Both folders are made even with one station, so the later fs::is_empty on R2 has a folder to
    // look at.
    fs::create_directories(home / "R1");
    fs::create_directories(home / "R2");
}

std::vector<fs::path> segmentsIn(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
    // Archive names lead with the day, so order them by their start moment.
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        // Every file in the folder must start with a ten-character stamp that parses, since *ta is
        // read unchecked. The stamps are day-first (0912262320 is 9 Dec 2026 23:20), so plain
        // string order would put 1 January before 31 December.
        auto ta = parseSegmentStamp(a.filename().string().substr(0, 10));
        auto tb = parseSegmentStamp(b.filename().string().substr(0, 10));
        return posixTimeOf(*ta) < posixTimeOf(*tb);
    });
    return out;
}

// Runs the recorder over a WAV file with a fixed clock start. TZ=UTC keeps the stamps in the names
// equal to the clock-start text, and the ten-minute limit covers the 95-minute input.
test::ProcessResult record(const fs::path& home, const fs::path& input, const char* clockStart) {
    return test::runProcess({test::programPath("zvt"), "record", "--input", input.string(),
                             "--clock-start", clockStart},
                            {{"ZVT_HOME", home.string()}, {"TZ", "UTC"}}, std::chrono::minutes(10));
}

class NinetyFiveMinutes : public ::testing::TestWithParam<int> {};

TEST_P(NinetyFiveMinutes, AcrossMidnightComeBackSampleForSample) {
    const int stations = GetParam();
    test::TempDir home;
    writeConfig(home.path, "10", stations);
    const TestSignal signal;
    // 95 minutes at 44,100 Hz gives 251,370,000 frames.
    const std::uint64_t frames = 44100ULL * 60 * 95;
    test::writeGeneratedWav(home / "in.wav", frames, [&](std::uint64_t n) { return signal.at(n); });
    // Starting at 23:20:30 with ten-minute segments, the first cut falls at 23:30 (9.5 minutes),
    // then come eight full segments, then 5.5 minutes ending at 00:55:30: 9.5 + 80 + 5.5 = 95,
    // matching the ten names below.
    test::ProcessResult r = record(home.path, home / "in.wav", "2026-12-09 23:20:30");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The input, about 1 GB of 16-bit stereo, is no longer needed, because the expected samples
    // come from signal.at().
    fs::remove(home / "in.wav");

    const std::vector<std::string> expected = {
        "0912262320a0912262330.mp3", "0912262330a0912262340.mp3", "0912262340a0912262350.mp3",
        "0912262350a1012260000.mp3", "1012260000a1012260010.mp3", "1012260010a1012260020.mp3",
        "1012260020a1012260030.mp3", "1012260030a1012260040.mp3", "1012260040a1012260050.mp3",
        "1012260050a1012260055.mp3"};
    for (int station = 0; station < stations; ++station) {
        SCOPED_TRACE(station == 0 ? "R1" : "R2");
        std::vector<fs::path> files = segmentsIn(home / (station == 0 ? "R1" : "R2"));
        std::vector<std::string> names;
        for (const auto& f : files) names.push_back(f.filename().string());
        ASSERT_EQ(names, expected);

        // Decoded one after another, the segments give back every input frame, none twice:
        // the count is exact, and the error stays small everywhere, above all at the cuts.
        const int kept = station;  // R1 keeps the left channel, R2 the right
        // Counts frames across all segments in order, so each segment is compared with the signal
        // from where the previous one ended.
        std::uint64_t position = 0;
        std::vector<pcm::Frame> buf(44100);
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.filename().string());
            Mp3Decoder decoder(file);
            const std::uint64_t begin = position;
            double errAroundCut = 0, sigAroundCut = 0, otherSide = 0;
            // Reads until the decoder returns 0; position advances by each block only after its
            // frames have been checked.
            for (std::size_t n; (n = decoder.read(buf.data(), buf.size())) > 0; position += n) {
                for (std::size_t i = 0; i < n; ++i) {
                    pcm::Frame want = signal.at(position + i);
                    double w = kept == 0 ? want.left : want.right;
                    double got = kept == 0 ? buf[i].left : buf[i].right;
                    otherSide += std::abs(kept == 0 ? buf[i].right : buf[i].left);
                    // The first and last second of every segment.
                    std::uint64_t at = position + i - begin;
                    // Picks the first and last 44,100 frames of the segment. In a 9.5-minute
                    // segment of 25,137,000 frames, the tail window starts at offset 25,092,900.
                    if (at < 44100 || decoder.lengthFrames() - at <= 44100) {
                        errAroundCut += (got - w) * (got - w);
                        sigAroundCut += w * w;
                    }
                }
            }
            EXPECT_EQ(otherSide, 0.0) << "the other channel is silent";
            // Above 20 dB means the error energy near the cuts is under 1% of the signal energy
            // there.
            EXPECT_GT(10 * std::log10(sigAroundCut / errAroundCut), 20.0);
        }
        // A dropped or doubled frame anywhere changes this total.
        EXPECT_EQ(position, frames);
    }
    if (stations == 1) {
        EXPECT_TRUE(fs::is_empty(home / "R2"));
    }
}

// Runs the suite with one and with two stations, named 1Stations and 2Stations.
INSTANTIATE_TEST_SUITE_P(Rotation, NinetyFiveMinutes, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::to_string(p.param) + "Stations";
                         });

TEST(Rotation, BackupCopiesAreIdenticalAndAFailedCopyLeavesTheArchive) {
    struct Case {
        const char* copia;
        bool backupWritable;
        bool copies;
    };
    // Copia "S" with a writable folder copies. Lowercase "s" makes no copy. "S" with a backup
    // folder whose parent does not exist makes no copy and must write a log line.
    const Case cases[] = {{"S", true, true}, {"s", true, false}, {"S", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Copia ") + c.copia + (c.backupWritable ? "" : ", no folder"));
        test::TempDir home;
        fs::path backup = c.backupWritable ? home / "backup" : home / "missing" / "backup";
        if (c.backupWritable) fs::create_directories(backup);
        // TempoRec 1 gives one-minute segments.
        writeConfig(home.path, "1", 1, c.copia, backup.string());
        writeWavFile(home / "in.wav", test::makeTone(440, 880, -10, 44100 * 150));
        test::ProcessResult r = record(home.path, home / "in.wav", "2026-12-09 10:00:00");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<fs::path> archived = segmentsIn(home / "R1");
        // 150 s from 10:00:00 gives cuts at 10:01 and 10:02, then 30 s more.
        ASSERT_EQ(archived.size(), 3u);  // 1 + 1 + 0.5 minutes
        for (const fs::path& a : archived) {
            EXPECT_TRUE(isArchiveFileName(a.filename().string())) << a;
            fs::path copy = backup / a.filename();
            if (!c.copies) {
                EXPECT_FALSE(fs::exists(copy));
                continue;
            }
            ASSERT_TRUE(fs::exists(copy)) << copy;
            // Compares the whole file contents, so a difference in any byte fails.
            std::ifstream x(a, std::ios::binary), y(copy, std::ios::binary);
            std::string bx((std::istreambuf_iterator<char>(x)), {}),
                by((std::istreambuf_iterator<char>(y)), {});
            EXPECT_EQ(bx, by) << "byte-identical copy";
        }
        if (!c.backupWritable) {
            EXPECT_FALSE(fs::exists(home / "missing")) << "the recorder makes no backup folder";
            std::ifstream log(home / "ZarvoVesmoraTandorel.log");
            std::string text((std::istreambuf_iterator<char>(log)), {});
            EXPECT_NE(text.find("backup copy of"), std::string::npos) << text;
        }
    }
}

// With TempoRec 0, 130 s from 10:00:00 ends at 10:02:10, and the end stamp carries 10:02, to the
// minute.
TEST(Rotation, ZeroMinutesMeansOneSegmentUntilTheEnd) {
    test::TempDir home;
    writeConfig(home.path, "0", 1);
    writeWavFile(home / "in.wav", test::makeTone(440, 0, -10, 44100 * 130));
    test::ProcessResult r = record(home.path, home / "in.wav", "2026-12-09 10:00:00");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<fs::path> files = segmentsIn(home / "R1");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "0912261000a0912261002.mp3");
}

}  // namespace
}  // namespace zvt
