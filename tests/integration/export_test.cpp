// `zvt export` on an archive that `zvt record` wrote in file mode: one-minute segments around
// midnight, a clip across three of them, decoded back and compared with the segments.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

#include "core/archive/mp3_splice.h"
#include "core/audio/mp3_decoder.h"
#include "core/audio/wav_file.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kRate = 44100;
constexpr std::size_t kFrame = 1152;

// An archive recorded once per format: one station, one-minute segments, 3 min 10 s of a sweep
// from 23:59:00 on; with the archive as the recorder decodes it, one segment after another.
struct Archive {
    test::TempDir home;
    std::vector<pcm::Frame> audio;
    int kbps = 0;
};

const Archive& archiveFor(const std::string& formato) {
    static std::map<std::string, std::unique_ptr<Archive>> archives;
    auto& slot = archives[formato];
    if (slot) return *slot;
    slot = std::make_unique<Archive>();
    const fs::path home = slot->home.path;
    fs::create_directories(home / "R1");
    std::ofstream(home / "cfg.ini")
        << "[Gravacao]\nFormato=" << formato << "\n[Geral]\nAutoGravar=N\nMB Livres=200\n"
        << "DiasRec=30\nTempoRec=1\nPrioridade=N\nEmissoras=1\n[System]\niIdioma=-1\n"
        << "sVersao=\nsGuid=\n[Local]\nR1=" << (home / "R1").string() << "\nR2=\n"
        << "[Placa]\nR1=0\nR2=0\n[Controle]\nR1=0\nR2=0\n[Canal]\nR1=2\nR2=2\n"
        << "[Copia]\nR1=N\nR2=N\n[LocalCopia]\nR1=\nR2=\n[Emissoras]\nR1=Um\nR2=Dois\n";
    writeWavFile(home / "in.wav", test::makeSweep(40, 16000, -6, kRate * 190));
    test::ProcessResult r =
        test::runProcess({test::programPath("zvt"), "record", "--input", (home / "in.wav").string(),
                          "--clock-start", "2026-12-09 23:59:00"},
                         {{"ZVT_HOME", home.string()}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* name : {"0912262359a1012260000.mp3", "1012260000a1012260001.mp3",
                             "1012260001a1012260002.mp3", "1012260002a1012260002.mp3"}) {
        if (!fs::exists(home / "R1" / name)) break;
        Mp3StreamInfo info;
        std::vector<pcm::Frame> audio = decodeMp3File(home / "R1" / name, &info);
        slot->kbps = info.bitrateKbps;
        slot->audio.insert(slot->audio.end(), audio.begin(), audio.end());
    }
    return *slot;
}

test::ProcessResult exportClip(const Archive& archive, const std::string& from,
                               const std::string& to, const fs::path& out,
                               const std::string& folder = "") {
    return test::runProcess({test::programPath("zvt"), "export", "--folder",
                             folder.empty() ? (archive.home / "R1").string() : folder, "--from",
                             from, "--to", to, "-o", out.string()},
                            {{"ZVT_HOME", archive.home.path.string()}});
}

// The largest sample difference between the clip from `clipFrom` and the archive from
// `archiveFrom`, over `count` frames, both channels.
int maxDifference(const std::vector<pcm::Frame>& clip, std::size_t clipFrom,
                  const std::vector<pcm::Frame>& archive, std::size_t archiveFrom,
                  std::size_t count) {
    int worst = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const pcm::Frame a = clip[clipFrom + i], b = archive[archiveFrom + i];
        worst = std::max({worst, std::abs(a.left - b.left), std::abs(a.right - b.right)});
    }
    return worst;
}

// Formats: 48 kbps (its Info tag sits in a 64 kbps frame), 64 and 320 kbps.
class ZvtExportClip : public ::testing::TestWithParam<const char*> {};

TEST_P(ZvtExportClip, AcrossThreeSegmentsAndMidnightDecodesToTheSpanAndMatchesTheSource) {
    const Archive& archive = archiveFor(GetParam());
    const std::vector<pcm::Frame>* archive_ = &archive.audio;
    ASSERT_EQ(archive_->size(), kRate * 190) << "the archive was not recorded";
    const fs::path out = archive.home / ("clip" + std::string(GetParam()) + ".mp3");
    test::ProcessResult r = exportClip(archive, "2026-12-09 23:59:30", "2026-12-10 00:01:45", out);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // The digest printed is the file's, as sha256sum has it.
    std::string sum;
    ASSERT_EQ(test::runCommand("sha256sum '" + out.string() + "'", &sum), 0);
    EXPECT_EQ(r.out, sum);

    Mp3StreamInfo info;
    std::vector<pcm::Frame> clip = decodeMp3File(out, &info);
    EXPECT_EQ(info.bitrateKbps, archive.kbps);
    const std::size_t wanted = kRate * 135;
    EXPECT_LE(clip.size() > wanted ? clip.size() - wanted : wanted - clip.size(), kFrame)
        << clip.size() << " frames decoded, " << wanted << " wanted";
    RecordProperty("decoded_minus_wanted", std::to_string(static_cast<long long>(clip.size()) -
                                                          static_cast<long long>(wanted)));
    ASSERT_GE(clip.size(), wanted - kFrame);

    // Up to the first join (midnight, 30 s in) the clip is the archive, sample for sample.
    const std::size_t start = kRate * 30;  // 23:59:30 in the archive
    EXPECT_EQ(maxDifference(clip, 0, *archive_, start, kRate * 30 - 2 * kFrame), 0);

    // After each join (00:00:00 and 00:01:00) the next segment's audio follows within half a
    // frame of its place, then again sample for sample.
    for (std::size_t join : {kRate * 30, kRate * 90}) {
        SCOPED_TRACE(join);
        const std::size_t probe = join + kRate;  // a second after the join
        long bestLag = 0;
        int best = INT32_MAX;
        for (long lag = -static_cast<long>(kFrame); lag <= static_cast<long>(kFrame); ++lag) {
            int d = maxDifference(clip, probe, *archive_,
                                  static_cast<std::size_t>(static_cast<long>(start + probe) - lag),
                                  256);
            if (d < best) {
                best = d;
                bestLag = lag;
            }
        }
        EXPECT_EQ(best, 0);
        EXPECT_LE(std::abs(bestLag), static_cast<long>(kFrame / 2));
        const std::size_t from = join + 2 * kFrame;
        const std::size_t count = std::min<std::size_t>(kRate * 40, clip.size() - from - kFrame);
        EXPECT_EQ(maxDifference(clip, from, *archive_,
                                static_cast<std::size_t>(static_cast<long>(start + from) - bestLag),
                                count),
                  0);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ZvtExportClip, ::testing::Values("2", "4", "13"));

// The clip is streamed to OUTPUT.part and renamed: the same bytes as the splice of the same
// stretches in memory, and no temporary file left.
TEST(ZvtExport, TheWrittenFileIsTheSpliceOfTheSameStretchesByteForByte) {
    for (const char* formato : {"2", "13"}) {
        SCOPED_TRACE(formato);
        const Archive& archive = archiveFor(formato);
        ASSERT_EQ(archive.audio.size(), kRate * 190) << "the archive was not recorded";
        const fs::path r1 = archive.home / "R1";
        const Mp3FrameIndex s0 = indexMp3File(r1 / "0912262359a1012260000.mp3");
        const Mp3FrameIndex s1 = indexMp3File(r1 / "1012260000a1012260001.mp3");
        const Mp3FrameIndex s2 = indexMp3File(r1 / "1012260001a1012260002.mp3");
        // 23:59:30 to 00:01:45: each segment from where the one before ends (segments start
        // at their minute, 60 s apart), the last up to 45 s in.
        const std::uint64_t minute = kRate * 60;
        ASSERT_GE(s0.samples(), minute);
        ASSERT_GE(s1.samples(), minute);
        const std::uint64_t in1 = s0.samples() - minute, in2 = s1.samples() - minute;
        ASSERT_LT(in1, s1.samples());
        ASSERT_LT(in2, kRate * 45);
        const std::vector<SplicePiece> pieces = {
            {&s0, kRate * 30, s0.samples()},
            {&s1, in1, s1.samples()},
            {&s2, in2, kRate * 45},
        };
        const fs::path out = archive.home / ("same" + std::string(formato) + ".mp3");
        test::ProcessResult r =
            exportClip(archive, "2026-12-09 23:59:30", "2026-12-10 00:01:45", out);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string written = test::readFile(out);
        const std::vector<unsigned char> memory = spliceMp3(pieces);
        EXPECT_TRUE(
            written.size() == memory.size() &&
            std::equal(memory.begin(), memory.end(), written.begin(),
                       [](unsigned char m, char w) { return m == static_cast<unsigned char>(w); }))
            << written.size() << " bytes written, " << memory.size() << " in memory";
        EXPECT_FALSE(fs::exists(fs::path(out.string() + ".part")));
    }
}

// A failure while writing (a folder that does not exist; the file size limit reached midway)
// exits 1 and leaves neither the output nor its temporary file.
TEST(ZvtExport, AFailedWriteLeavesNothingBehind) {
    const Archive& archive = archiveFor("13");
    ASSERT_EQ(archive.audio.size(), kRate * 190) << "the archive was not recorded";
    const fs::path missing = archive.home / "no-such-folder" / "clip.mp3";
    test::ProcessResult r =
        exportClip(archive, "2026-12-09 23:59:30", "2026-12-10 00:01:45", missing);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;

    // At most 2 MB allowed (the shell's blocks), a 5 MB clip; SIGXFSZ ignored so that the write
    // fails with EFBIG.
    const fs::path big = archive.home / "too-big.mp3";
    const std::string command = "ulimit -f 2048; trap '' XFSZ; ZVT_HOME='" +
                                archive.home.path.string() + "' '" + test::programPath("zvt") +
                                "' export --folder '" + (archive.home / "R1").string() +
                                "' --from '2026-12-09 23:59:30' --to '2026-12-10 00:01:45' -o '" +
                                big.string() + "' 2>/dev/null";
    EXPECT_EQ(test::runCommand(command), 1);
    EXPECT_FALSE(fs::exists(big));
    EXPECT_FALSE(fs::exists(fs::path(big.string() + ".part")));
}

// The peak resident memory, in kB, of one `zvt export` run from the archive of `home`, as
// GNU time measures it (from its own small process: a child forked from this test would count
// the test's memory too); -1 when the export does not exit with 0.
long exportPeakRssKb(const fs::path& home, const std::string& from, const std::string& to,
                     const fs::path& out) {
    const fs::path figure = out.string() + ".rss";
    test::ProcessResult r = test::runProcess(
        {"/usr/bin/time", "-f", "%M", "-o", figure.string(), test::programPath("zvt"), "export",
         "--folder", (home / "R1").string(), "--from", from, "--to", to, "-o", out.string()},
        {{"ZVT_HOME", home.string()}});
    if (r.exitCode != 0) {
        ADD_FAILURE() << r.err;
        return -1;
    }
    return std::atol(test::readFile(figure).c_str());
}

// Memory does not grow with the length of the clip: a 30-minute segment (one recorded minute
// at 320 kbps repeated), exported for one minute and for 29; the long run's peak resident
// memory stays within a few MB of the short one's, far below the 70 MB it writes.
TEST(ZvtExport, MemoryStaysFlatOverALongClip) {
    const Archive& archive = archiveFor("13");
    ASSERT_EQ(archive.audio.size(), kRate * 190) << "the archive was not recorded";
    const Mp3FrameIndex minute = indexMp3File(archive.home / "R1" / "1012260000a1012260001.mp3");
    ASSERT_FALSE(minute.frames.empty());
    const auto* b = reinterpret_cast<const char*>(minute.bytes.data());
    const std::size_t audioAt = minute.frames.front().at;
    const std::size_t audioEnd = minute.frames.back().at + minute.frames.back().length;
    test::TempDir home;
    fs::create_directories(home / "R1");
    {
        std::ofstream seg(home / "R1" / "1012261000a1012261030.mp3", std::ios::binary);
        seg.write(b, static_cast<std::streamsize>(audioAt));
        for (int i = 0; i < 30; ++i)
            seg.write(b + audioAt, static_cast<std::streamsize>(audioEnd - audioAt));
        ASSERT_TRUE(seg.good());
    }
    std::ofstream(home / "cfg.ini") << test::readFile(archive.home / "cfg.ini");

    const long shortKb =
        exportPeakRssKb(home.path, "2026-12-10 10:00:00", "2026-12-10 10:01:00", home / "s.mp3");
    const long longKb =
        exportPeakRssKb(home.path, "2026-12-10 10:00:00", "2026-12-10 10:29:00", home / "l.mp3");
    ASSERT_GT(shortKb, 0);
    ASSERT_GT(longKb, 0);
    const auto written = fs::file_size(home / "l.mp3");
    EXPECT_GT(written, 60u << 20);
    RecordProperty("peak_rss_kb_1min", std::to_string(shortKb));
    RecordProperty("peak_rss_kb_29min", std::to_string(longKb));
    EXPECT_LT(longKb - shortKb, 16 * 1024)
        << shortKb << " kB for one minute, " << longKb << " kB for " << written << " bytes";
}

TEST(ZvtExport, RefusesAStretchTheArchiveDoesNotCoverNamingTheMissingPart) {
    const Archive& archive = archiveFor("4");
    ASSERT_EQ(archive.audio.size(), kRate * 190) << "the archive was not recorded";
    const test::TempDir* home_ = &archive.home;
    // The archive without its midnight segment.
    test::TempDir holed;
    for (const auto& e : fs::directory_iterator(home_->path / "R1"))
        if (e.path().filename() != "1012260000a1012260001.mp3")
            fs::copy_file(e.path(), holed / e.path().filename());
    struct Case {
        std::string folder, from, to, missing;
    };
    const std::vector<Case> cases = {
        {"", "2026-12-10 00:02:00", "2026-12-10 00:05:00",
         "2026-12-10 00:02:10 to 2026-12-10 00:05:00"},
        {"", "2026-12-09 23:58:00", "2026-12-09 23:59:30",
         "2026-12-09 23:58:00 to 2026-12-09 23:59:00"},
        {holed.path.string(), "2026-12-09 23:59:30", "2026-12-10 00:01:45",
         "2026-12-10 00:00:00 to 2026-12-10 00:01:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " " + c.to);
        const fs::path out = home_->path / "refused.mp3";
        test::ProcessResult r = exportClip(archive, c.from, c.to, out, c.folder);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_NE(r.err.find("does not cover " + c.missing), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }

    // Bad usage and an existing output file, which is never overwritten.
    const fs::path taken = home_->path / "taken.mp3";
    std::ofstream(taken) << "keep me";
    test::ProcessResult r =
        exportClip(archive, "2026-12-09 23:59:30", "2026-12-10 00:00:30", taken);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    r = exportClip(archive, "2026-12-10 00:00:30", "2026-12-10 00:00:30", home_->path / "x.mp3");
    EXPECT_EQ(r.exitCode, 2);
    r = exportClip(archive, "2026-12-10 24:00", "2026-12-10 00:00:30", home_->path / "x.mp3");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--from"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zvt
