// Low space and a full disk, on a small tmpfs mounted by the test (needs root; skipped
// otherwise): the oldest archived segments go first and nothing else is touched; the file
// being written when the disk fills stays a valid MP3; recording resumes once space returns.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "core/archive/stamps.h"
#include "core/audio/mp3_decoder.h"
#include "core/audio/wav_file.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

namespace fs = std::filesystem;

class SmallDisk : public ::testing::Test {
  protected:
    void mountDisk(const char* size) {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
        disk = home / "disk";
        fs::create_directories(disk);
        std::string options = std::string("size=") + size;
        ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()), 0)
            << std::strerror(errno);
        mounted = true;
        fs::create_directories(disk / "R1");
    }
    void TearDown() override {
        if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
    }
    void writeConfig(const char* formato, const char* tempoRec, const char* mbLivres) {
        std::ofstream f(home / "cfg.ini");
        f << "[Gravacao]\nFormato=" << formato << "\n[Geral]\nAutoGravar=N\nMB Livres=" << mbLivres
          << "\nDiasRec=30\nTempoRec=" << tempoRec
          << "\nPrioridade=N\nEmissoras=1\n[Local]\nR1=" << (disk / "R1").string()
          << "\n[Placa]\nR1=0\n[Controle]\nR1=0\n[Canal]\nR1=2\n";
    }
    // A file of `bytes` bytes last written `daysAgo` days ago.
    static void makeFile(const fs::path& p, std::size_t bytes, int daysAgo) {
        std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - daysAgo * 86400;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ::utimensat(AT_FDCWD, p.c_str(), times, 0);
    }
    test::ProcessResult record(const fs::path& input) {
        return test::runProcess({test::programPath("zvt"), "record", "--input", input.string(),
                                 "--clock-start", "2026-12-09 10:00:00"},
                                {{"ZVT_HOME", home.path.string()}, {"TZ", "UTC"}},
                                std::chrono::minutes(5));
    }
    std::string logText() const {
        std::ifstream in(home / "ZarvoVesmoraTandorel.log");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    test::TempDir home;
    fs::path disk;
    bool mounted = false;
};

TEST_F(SmallDisk, OldestArchivedSegmentsGoFirstAndNothingElseIsTouched) {
    mountDisk("6m");
    // Old segments whose name order is not their age order, a file that is not a segment,
    // and a backup folder on the same disk.
    const std::vector<std::pair<std::string, int>> old = {{"0512260000a0512260010.mp3", 4},
                                                          {"0112260000a0112260010.mp3", 3},
                                                          {"0812260000a0812260010.mp3", 2},
                                                          {"0212260000a0212260010.mp3", 1}};
    for (const auto& [name, age] : old) makeFile(disk / "R1" / name, 1u << 20, age);
    makeFile(disk / "R1" / "notes.mp3", 1u << 19, 5);
    fs::create_directories(disk / "backup");
    makeFile(disk / "backup" / "0101260000a0101260010.mp3", 1u << 18, 9);
    writeConfig("4", "0", "2");
    writeWavFile(home / "in.wav", test::makeTone(440, 660, -10, 44100 * 60));

    test::ProcessResult r = record(home / "in.wav");
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // The oldest went first: what is left of the old ones is the newest part of them.
    std::size_t kept = 0;
    for (const auto& entry : old) kept += fs::exists(disk / "R1" / entry.first) ? 1u : 0u;
    ASSERT_LT(kept, old.size()) << "nothing was deleted\n" << logText();
    for (std::size_t i = 0; i < old.size(); ++i)
        EXPECT_EQ(fs::exists(disk / "R1" / old[i].first), i >= old.size() - kept) << old[i].first;
    EXPECT_TRUE(fs::exists(disk / "R1" / "notes.mp3")) << "not a segment: never a victim";
    EXPECT_TRUE(fs::exists(disk / "backup" / "0101260000a0101260010.mp3"));
    EXPECT_NE(logText().find("low space: deleted"), std::string::npos);

    // The recording itself is whole.
    fs::path recorded = disk / "R1" / "0912261000a0912261001.mp3";
    ASSERT_TRUE(fs::exists(recorded));
    EXPECT_EQ(decodeMp3File(recorded).size(), 44100u * 60);
}

TEST_F(SmallDisk, AFullDiskClosesAValidFileAndRecordingResumesWhenSpaceReturns) {
    mountDisk("1536k");
    writeConfig("13", "1", "1");  // 320 kbps: the disk holds about 37 s
    writeWavFile(home / "in.wav", test::makeTone(440, 660, -10, 44100 * 180));

    test::ProcessResult r = record(home / "in.wav");
    EXPECT_EQ(r.exitCode, 1) << "a full disk is a runtime failure\n" << r.err;
    EXPECT_NE(r.err.find("disk full"), std::string::npos) << r.err;
    EXPECT_NE(logText().find("low space: deleted"), std::string::npos);

    // Every file left is a valid MP3 that decodes to its end, none under a working name, and
    // the last minute was written again once the first segment had made room.
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(disk / "R1")) files.push_back(e.path());
    ASSERT_FALSE(files.empty());
    std::size_t longest = 0;
    bool lastMinuteRecorded = false;
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.filename().string());
        EXPECT_TRUE(isArchiveFileName(f.filename().string()));
        Mp3Decoder decoder(f);
        const std::uint64_t length = decoder.lengthFrames();
        EXPECT_EQ(decodeMp3File(f).size(), length);
        longest = std::max<std::size_t>(longest, length);
        if (f.filename().string().substr(0, 10) == "0912261002" && length > 44100 * 10)
            lastMinuteRecorded = true;
    }
    EXPECT_GT(longest, 44100u * 10);
    EXPECT_TRUE(lastMinuteRecorded) << logText();
}

}  // namespace
}  // namespace zvt
