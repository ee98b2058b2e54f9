#include "core/archive/recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <random>

#include "core/audio/mp3_decoder.h"
#include "core/audio/mp3_writer.h"
#include "core/platform/clock.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using test::TempDir;

Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void setLastWrite(const fs::path& path, std::time_t t) {
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::time_t lastWrite(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtime;
}

std::uint64_t endOf(const Bytes& b) {
    return lastWholeFrameEnd(b.data(), b.size());
}

// ---- The frame walk on made-up streams --------------------------------------------------

// A frame with the given header bytes and `length` bytes in all, filled with a pattern that
// holds no sync word.
Bytes frame(unsigned char b1, unsigned char b2, unsigned char b3, std::size_t length) {
    Bytes f(length, 0xA5);
    f[0] = 0xFF;
    f[1] = b1;
    f[2] = b2;
    f[3] = b3;
    return f;
}

Bytes repeat(const Bytes& f, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), f.begin(), f.end());
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RecoveryFrameWalk, FrameLengthsOfEveryVersionAndLayer) {
    struct Case {
        const char* what;
        unsigned char b1, b2;
        std::size_t length;
    };
    const Case cases[] = {
        {"MPEG-1 III 128 kbps 44.1 kHz", 0xFB, 0x90, 417},
        {"MPEG-1 III 128 kbps 44.1 kHz padded", 0xFB, 0x92, 418},
        {"MPEG-1 III 320 kbps 32 kHz", 0xFB, 0xE8, 1440},
        {"MPEG-1 III with CRC", 0xFA, 0x50, 208},
        {"MPEG-1 II 384 kbps 32 kHz", 0xFD, 0xE8, 1728},
        {"MPEG-1 I 32 kbps 48 kHz", 0xFF, 0x14, 32},
        {"MPEG-1 I 448 kbps 32 kHz padded (a slot is 4 bytes)", 0xFF, 0xEA, 676},
        {"MPEG-2 III 8 kbps 22.05 kHz", 0xF3, 0x10, 26},
        {"MPEG-2 II 160 kbps 16 kHz padded", 0xF5, 0xEA, 1441},
        {"MPEG-2 I 256 kbps 24 kHz", 0xF7, 0xE4, 512},
        {"MPEG-2.5 III 8 kbps 8 kHz", 0xE3, 0x18, 72},
        {"MPEG-2.5 III 160 kbps 8 kHz padded", 0xE3, 0xEA, 1441},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes f = frame(c.b1, c.b2, 0x00, c.length);
        const Bytes three = repeat(f, 3);
        EXPECT_EQ(endOf(three), 3 * c.length);
        // One byte short of the third frame, or one byte short of the frame after it.
        EXPECT_EQ(endOf(Bytes(three.begin(), three.end() - 1)), 2 * c.length);
        EXPECT_EQ(endOf(three + Bytes(f.begin(), f.end() - 1)), 3 * c.length);
    }
}

TEST(RecoveryFrameWalk, InvalidHeadersEndTheWalk) {
    const Bytes good = frame(0xFB, 0x90, 0x00, 417);
    struct Case {
        const char* what;
        unsigned char b0, b1, b2, b3;
        std::size_t aloneEnd;  // as the first frame: 0, or the length of a valid frame
    };
    const Case cases[] = {
        {"free-format bit rate", 0xFF, 0xFB, 0x00, 0x00, 0},
        {"bit-rate index 15", 0xFF, 0xFB, 0xF0, 0x00, 0},
        {"reserved version", 0xFF, 0xEB, 0x90, 0x00, 0},
        {"reserved layer", 0xFF, 0xF9, 0x90, 0x00, 0},
        {"reserved sample rate", 0xFF, 0xFB, 0x9C, 0x00, 0},
        {"reserved emphasis", 0xFF, 0xFB, 0x90, 0x02, 0},
        {"eleven sync bits incomplete", 0xFF, 0x7B, 0x90, 0x00, 0},
        {"zeros (blocks lost in a power cut)", 0x00, 0x00, 0x00, 0x00, 0},
        // Valid on their own, but not frames of the stream they follow.
        {"another sample rate", 0xFF, 0xFB, 0x94, 0x00, 384},
        {"another version", 0xFF, 0xF3, 0x90, 0x00, 261},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        bad[0] = c.b0;
        bad[1] = c.b1;
        bad[2] = c.b2;
        bad[3] = c.b3;
        EXPECT_EQ(endOf(bad + good), c.aloneEnd) << "as the first frame";
        EXPECT_EQ(endOf(good + good + bad + good), 2 * good.size()) << "after two frames";
    }
    // Another bit rate is the same stream: the Info tag frame of a low-rate file is 64 kbps.
    const Bytes tag = frame(0xFB, 0x50, 0x00, 208);
    const Bytes low = frame(0xFB, 0x20, 0x00, 130);  // 40 kbps
    EXPECT_EQ(endOf(tag + low + low), 208u + 2 * 130);
}

Bytes id3v2(std::size_t body, bool footer, bool syncsafe = true) {
    Bytes t(10 + body + (footer ? 10 : 0), 0xFF);  // a body full of false sync words
    t[0] = 'I';
    t[1] = 'D';
    t[2] = '3';
    t[3] = 4;
    t[4] = 0;
    t[5] = footer ? 0x10 : 0x00;
    for (int i = 0; i < 4; ++i) t[static_cast<std::size_t>(9 - i)] = (body >> (7 * i)) & 0x7F;
    if (!syncsafe) t[8] |= 0x80;
    return t;
}

TEST(RecoveryFrameWalk, ShortDataAndLeadingTags) {
    const Bytes f = frame(0xFB, 0x90, 0x00, 417);
    const Bytes tag = id3v2(300, false);
    const Bytes truncatedTag(tag.begin(), tag.begin() + 200);
    struct Case {
        const char* what;
        Bytes data;
        std::uint64_t end;
    };
    const Case cases[] = {
        {"nothing", {}, 0},
        {"three bytes of a header", Bytes(f.begin(), f.begin() + 3), 0},
        {"a header whose frame is cut", Bytes(f.begin(), f.begin() + 100), 0},
        {"exactly one frame", f, 417},
        {"ID3v2 tag before the frames", id3v2(300, false) + f + f, 310 + 2 * 417},
        {"ID3v2 tag with a footer", id3v2(300, true) + f + f, 320 + 2 * 417},
        {"ID3v2 tag claiming more than the file", truncatedTag, 0},
        {"ID3v2 tag and nothing after it", id3v2(300, false), 0},
        {"malformed ID3v2 size", id3v2(300, false, false) + f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lastWholeFrameEnd(c.data.data(), c.data.size()), c.end);
    }
    EXPECT_EQ(lastWholeFrameEnd(nullptr, 0), 0u);
}

// ---- Real MP3 files -------------------------------------------------------------------

// Frame boundaries of an MPEG-1 Layer III 44.1 kHz stream, walked by the bit-rate table alone.
std::vector<std::size_t> layer3Boundaries(const Bytes& b) {
    static const int kRates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    std::vector<std::size_t> out{0};
    std::size_t pos = 0;
    while (pos + 4 <= b.size() && b[pos] == 0xFF && (b[pos + 1] & 0xFE) == 0xFA) {
        const int index = b[pos + 2] >> 4;
        if (index == 0 || index == 15) break;
        const std::size_t length =
            static_cast<std::size_t>(144000 * kRates[index] / 44100 + ((b[pos + 2] >> 1) & 1));
        if (pos + length > b.size()) break;
        pos += length;
        out.push_back(pos);
    }
    return out;
}

// The bytes a recorder leaves when it dies in the middle of a segment: everything the encoder
// had handed to the file, the Info tag never written. With `finished` the file as it is after
// a normal close.
Bytes segmentBytes(const fs::path& scratch, const std::vector<pcm::Frame>& audio, int kbps,
                   bool finished) {
    fs::remove(scratch);
    Mp3Writer writer(scratch, Mp3Settings{kbps, 3});
    writer.encode(audio.data(), audio.size());
    if (!finished) return readBytes(scratch);  // the destructor finishes the scratch file
    writer.finish();
    return readBytes(scratch);
}

TEST(RecoveryFrameWalk, EveryPrefixOfARealFileEndsAtItsLastWholeFrame) {
    TempDir dir;
    const Bytes file = segmentBytes(dir / "s.mp3", test::makeTone(1000, 500, -6, 22050), 128, true);
    const auto boundaries = layer3Boundaries(file);
    ASSERT_EQ(boundaries.back(), file.size());
    ASSERT_GT(boundaries.size(), 10u);
    std::size_t expected = 0;
    for (std::size_t n = 0; n <= file.size(); ++n) {
        if (std::binary_search(boundaries.begin(), boundaries.end(), n)) expected = n;
        const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(endOf(prefix), expected) << "prefix of " << n << " bytes";
    }
}

// Damaged and random data never lead the walk past the data (run it under the address
// sanitizer to catch a read beyond it).
TEST(RecoveryFrameWalk, DamagedAndRandomDataStayInBounds) {
    TempDir dir;
    const Bytes file = segmentBytes(dir / "s.mp3", test::makeTone(440, 440, -6, 11025), 40, true);
    std::mt19937 random(20261215);
    for (int round = 0; round < 2000; ++round) {
        Bytes damaged = file;
        for (int i = 0; i < 8; ++i) {
            damaged[random() % damaged.size()] = static_cast<unsigned char>(random());
        }
        damaged.resize(random() % (damaged.size() + 1));
        ASSERT_LE(endOf(damaged), damaged.size());

        Bytes noise(random() % 3000);
        for (auto& b : noise) b = (random() % 3 == 0) ? 0xFF : static_cast<unsigned char>(random());
        ASSERT_LE(endOf(noise), noise.size());
    }
}

class Recovery : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(station_);
        LocalTime t;
        t.year = 2026;
        t.month = 3;
        t.day = 15;
        t.hour = 12;
        t.minute = 7;
        t.second = 33;
        lastWrite_ = posixTimeOf(t);
    }

    // A working file started at 11:50 and last written at 12:07:33.
    fs::path putWorkingFile(const Bytes& bytes, const char* name = "1503261150.mp3") {
        const fs::path path = station_ / name;
        writeBytes(path, bytes);
        setLastWrite(path, lastWrite_);
        return path;
    }

    TempDir dir_;
    fs::path station_ = dir_ / "Emissora1";
    std::time_t lastWrite_ = 0;
    const std::vector<pcm::Frame> audio_ = test::makeSweep(100.0, 8000.0, -6.0, 44100 * 4);
};

// A segment interrupted in every way a crash or a power cut leaves it is cut to whole frames,
// archived under its start and last-write stamps with its last-write time kept, and decodes to
// every frame that survived, lined up with the captured audio as a finished segment is.
TEST_F(Recovery, InterruptedSegmentsAreArchivedAndPlayFromTheirFirstSample) {
    enum class Tail { AsWritten, CutMidFrame, ZeroBlocks, FinishedThenEndLost };
    struct Case {
        const char* what;
        Tail tail;
    };
    const Case cases[] = {
        {"crash: no Info tag", Tail::AsWritten},
        {"crash in the middle of a frame", Tail::CutMidFrame},
        {"power cut: zero blocks after the last frame", Tail::ZeroBlocks},
        {"finished, then its last part lost", Tail::FinishedThenEndLost},
    };
    // 40 kbps carries the writer's own tag frame, 128 kbps LAME's.
    for (const int kbps : {40, 128}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(kbps) + " kbps, " + c.what);
            for (const auto& e : fs::directory_iterator(station_)) fs::remove(e.path());
            Bytes bytes = segmentBytes(dir_ / "scratch.mp3", audio_, kbps,
                                       c.tail == Tail::FinishedThenEndLost);
            // The encoder hands over bytes as they come, so an interrupted file may already
            // end inside a frame.
            if (c.tail == Tail::CutMidFrame) bytes.resize(endOf(bytes) - 50);
            if (c.tail == Tail::ZeroBlocks) bytes.resize(bytes.size() + 8192, 0);
            if (c.tail == Tail::FinishedThenEndLost) bytes.resize(bytes.size() * 2 / 3 + 7);
            const std::uint64_t wholeFrames = endOf(bytes);
            const fs::path working = putWorkingFile(bytes);

            const auto results = recoverWorkingFiles(station_, {});
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].from, working);
            const fs::path archived = station_ / "1503261150a1503261207.mp3";
            ASSERT_EQ(results[0].to, archived) << results[0].problem;
            EXPECT_FALSE(fs::exists(working));
            EXPECT_EQ(lastWrite(archived), lastWrite_);

            const Bytes recovered = readBytes(archived);
            EXPECT_EQ(recovered.size(), wholeFrames);
            const auto frames = layer3Boundaries(recovered);
            ASSERT_EQ(frames.back(), recovered.size());
            const std::size_t audioFrames = frames.size() - 2;  // all but the tag frame

            // Every audio frame, less the encoder's start-up delay: the first sample decoded
            // is the first sample captured.
            const auto decoded = decodeMp3File(archived);
            EXPECT_EQ(decoded.size(), audioFrames * 1152 - 1105);
            EXPECT_LE(decoded.size(), audio_.size());
            EXPECT_GT(test::snrDb(audio_, decoded, 0, 2000, decoded.size() - 2000), 12.0);
            if (c.tail != Tail::FinishedThenEndLost) {
                EXPECT_GT(decoded.size() + pcm::kRate / 4, audio_.size());
            }

            EXPECT_TRUE(recoverWorkingFiles(station_, {}).empty()) << "a second run finds nothing";
        }
    }
}

TEST_F(Recovery, FinishedSegmentIsOnlyRenamed) {
    const Bytes bytes = segmentBytes(dir_ / "scratch.mp3", audio_, 128, true);
    putWorkingFile(bytes);
    const auto results = recoverWorkingFiles(station_, {});
    ASSERT_EQ(results.size(), 1u);
    ASSERT_FALSE(results[0].to.empty()) << results[0].problem;
    EXPECT_EQ(readBytes(results[0].to), bytes);
    EXPECT_EQ(decodeMp3File(results[0].to).size(), audio_.size());
}

// Only unheld working files are touched; a taken name gets the next free one; a file without
// any frame is left and reported.
TEST_F(Recovery, HeldForeignAndFramelessFilesAndTakenNames) {
    const Bytes unfinished = segmentBytes(dir_ / "scratch.mp3", audio_, 64, false);
    const Bytes earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    putWorkingFile(unfinished);
    writeBytes(station_ / "1503261150a1503261207.mp3", earlier);  // the name is taken
    const fs::path held = putWorkingFile(unfinished, "1503261210.mp3");
    const fs::path garbage = putWorkingFile(Bytes(5000, 'x'), "1503261220.mp3");
    const fs::path empty = putWorkingFile({}, "1503261230.mp3");
    const fs::path foreign = putWorkingFile(unfinished, "notes.mp3");
    const fs::path upper = putWorkingFile(unfinished, "1503261240.MP3");

    const auto results = recoverWorkingFiles(station_, {station_ / "." / "1503261210.mp3"});
    ASSERT_EQ(results.size(), 3u);

    EXPECT_EQ(results[0].to, station_ / "1503261150a1503261207_2.mp3") << results[0].problem;
    EXPECT_EQ(readBytes(station_ / "1503261150a1503261207.mp3"), earlier);
    EXPECT_GT(decodeMp3File(results[0].to).size() + pcm::kRate / 4, audio_.size());

    const std::pair<RecoveredSegment, fs::path> frameless[] = {{results[1], garbage},
                                                               {results[2], empty}};
    for (const auto& [result, path] : frameless) {
        SCOPED_TRACE(path.filename().string());
        EXPECT_EQ(result.from, path);
        EXPECT_TRUE(result.to.empty());
        EXPECT_FALSE(result.problem.empty());
        EXPECT_TRUE(fs::exists(path));
        EXPECT_EQ(lastWrite(path), lastWrite_);
    }
    EXPECT_EQ(readBytes(garbage), Bytes(5000, 'x'));
    for (const fs::path& untouched : {held, foreign, upper}) {
        SCOPED_TRACE(untouched.filename().string());
        EXPECT_EQ(readBytes(untouched), unfinished);
        EXPECT_EQ(lastWrite(untouched), lastWrite_);
    }
    EXPECT_TRUE(recoverWorkingFiles(dir_ / "missing", {}).empty());
}

}  // namespace
}  // namespace zvt
