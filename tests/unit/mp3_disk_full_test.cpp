// The writer on a filesystem that fills up: a small tmpfs, so this needs root (or
// CAP_SYS_ADMIN) and is skipped without it.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "core/audio/mp3_decoder.h"
#include "core/audio/mp3_writer.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

class SmallDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        mountPoint_ = dir_ / "disk";
        std::filesystem::create_directory(mountPoint_);
        if (::mount("zvt-test", mountPoint_.c_str(), "tmpfs", 0, "size=128k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    std::uint64_t freeBytes() const {
        struct statvfs fs {};
        ::statvfs(mountPoint_.c_str(), &fs);
        return std::uint64_t{fs.f_bavail} * fs.f_frsize;
    }

    test::TempDir dir_;
    std::filesystem::path mountPoint_;
    bool mounted_ = false;
};

TEST_F(SmallDisk, FullDiskEndsTheSegmentAsAValidFile) {
    const auto sweep = test::makeSweep(100.0, 8000.0, -6.0, 44100 * 30);  // > 128 kB at 40 kbps
    // 40 kbps carries the writer's own tag frame, 128 kbps LAME's.
    for (const int kbps : {40, 128}) {
        SCOPED_TRACE(std::to_string(kbps) + " kbps");
        const auto file = mountPoint_ / "segment.mp3";
        std::filesystem::remove(file);
        Mp3Writer writer(file, Mp3Settings{kbps, 3});
        std::size_t fed = 0;
        while (fed < sweep.size() && !writer.diskFull()) {
            writer.encode(sweep.data() + fed, 4410);  // the engine's 100 ms chunks
            fed += 4410;
        }
        ASSERT_TRUE(writer.diskFull());
        // The reserve is kept (to a page of the filesystem's allocation).
        EXPECT_GE(freeBytes() + 4096, 10240u);

        const std::uint64_t encoded = writer.framesEncoded();
        EXPECT_NO_THROW(writer.encode(sweep.data() + fed, 4410));  // dropped without fuss
        EXPECT_EQ(writer.framesEncoded(), encoded);
        EXPECT_NO_THROW(writer.finish());

        // What was written plays, lines up with the input (no encoder delay in front), and
        // stops about where writing stopped: only what LAME still held (its look-ahead and
        // bit reservoir, under a quarter of a second) is missing.
        const auto decoded = decodeMp3File(file);
        EXPECT_GT(decoded.size() + pcm::kRate / 4, encoded);
        EXPECT_LE(decoded.size(), encoded);
        EXPECT_GT(test::snrDb(sweep, decoded, 0, 2000, decoded.size() - 2000), 12.0);
    }

    // The next segment on the full disk records nothing and throws nothing.
    Mp3Writer next(mountPoint_ / "next.mp3", Mp3Settings{320, 3});
    EXPECT_NO_THROW(next.encode(sweep.data(), Mp3Writer::kMaxChunkFrames));
    EXPECT_TRUE(next.diskFull());
    EXPECT_EQ(next.framesEncoded(), 0u);
    EXPECT_NO_THROW(next.finish());
}

}  // namespace
}  // namespace zvt
