// Joining stretches of MP3 segments without re-encoding: exact lengths, the source's samples,
// joins within half a frame, files still being written, streaming to a sink a frame at a time,
// and what is refused.

#include <gtest/gtest.h>

#include <fstream>

#include "core/archive/mp3_splice.h"
#include "core/audio/lame_tag_bytes.h"
#include "core/audio/mp3_decoder.h"
#include "core/audio/mp3_writer.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

namespace fs = std::filesystem;
// Samples per MPEG-1 Layer III frame, the grain that indexes and joins are measured in below.
constexpr std::uint64_t kFrame = 1152;

// Encodes the whole audio in one call and finishes the writer, so the file is closed with its Info
// tag. It returns the path so a call can sit inside indexMp3File().
fs::path encode(const fs::path& path, const std::vector<pcm::Frame>& audio, int kbps) {
    Mp3Writer writer(path, Mp3Settings{kbps, 3});
    writer.encode(audio.data(), audio.size());
    writer.finish();
    return path;
}

// Splice output is only bytes, and the decoder reads files, so it goes through a file first.
// `trunc` matters because `clip.mp3` is reused: a shorter clip must not keep the tail of a longer
// earlier one.
std::vector<pcm::Frame> decodeBytes(const fs::path& path, const std::vector<unsigned char>& mp3) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(mp3.data()), static_cast<std::streamsize>(mp3.size()));
    return decodeMp3File(path);
}

// Exact comparison of both channels over `count` samples from two start points. Nothing is
// bounds-checked, so callers keep both ranges inside their vectors. A count of zero returns true.
bool sameSamples(const std::vector<pcm::Frame>& a, std::size_t aFrom,
                 const std::vector<pcm::Frame>& b, std::size_t bFrom, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (a[aFrom + i].left != b[bFrom + i].left || a[aFrom + i].right != b[bFrom + i].right)
            return false;
    }
    return true;
}

// A finished segment turned back into one still being written: its Info tag frame holds the
// recorder's placeholder again (the header, then zeros).
fs::path asWorkingFile(const fs::path& finished, const fs::path& to) {
    Mp3FrameIndex index = indexMp3File(finished);
    std::vector<unsigned char> bytes(index.bytes.begin(), index.bytes.end());
    // Keeps the 4-byte frame header so the frame still parses as MPEG, and zeroes the rest of the
    // tag frame. The index then reports no tag, which the next test checks through `hasTag`.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(index.tagAt + 4),
              bytes.begin() + static_cast<std::ptrdiff_t>(index.tagAt + index.tagLength), 0);
    std::ofstream(to, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return to;
}

// Each bitrate is tried both as a finished file and as its working copy. The working copy shows
// that a splice without a tag still returns the source's exact samples.
TEST(Mp3Splice, AStretchOfOneFileDecodesToExactlyItsSamples) {
    test::TempDir dir;
    const std::size_t n = 44100 * 5 + 777;
    const std::vector<pcm::Frame> input = test::makeSweep(60, 14000, -6, n);
    for (int kbps : {48, 64, 320}) {
        const fs::path finished = encode(dir / ("s" + std::to_string(kbps) + ".mp3"), input, kbps);
        const std::vector<pcm::Frame> source = decodeMp3File(finished);
        ASSERT_EQ(source.size(), n);
        for (bool working : {false, true}) {
            const fs::path file =
                working ? asWorkingFile(finished, dir / ("w" + std::to_string(kbps) + ".mp3"))
                        : finished;
            const Mp3FrameIndex index = indexMp3File(file);
            EXPECT_EQ(index.hasTag, !working);
            // Without a tag there is no stored length, so the expected count is every frame's 1152
            // samples less 1105. With a tag it is exactly the `n` samples that were encoded.
            EXPECT_EQ(index.samples(), working ? index.frames.size() * kFrame - 1105 : n);
            struct Range {
                std::uint64_t from, to;
            };
            // The ranges cover the start, the whole file, an offset of one, the middle and the
            // last 700 samples. The last case runs 1152*7-1105 = 6959 to 1152*9 = 10368, a range
            // whose start is a whole number of frames on the working file's count.
            for (Range r : std::vector<Range>{{0, 1000},
                                              {0, n},
                                              {1, 44100},
                                              {30000, 130000},
                                              {n - 700, n},
                                              {kFrame * 7 - 1105, kFrame * 9}}) {
                SCOPED_TRACE(std::to_string(kbps) + " kbps, working " + std::to_string(working) +
                             ", " + std::to_string(r.from) + ".." + std::to_string(r.to));
                const std::vector<pcm::Frame> clip =
                    decodeBytes(dir / "clip.mp3", spliceMp3({{&index, r.from, r.to}}));
                // The length must match to the sample, and every sample must equal the full decode
                // of the source from `r.from`, not merely be close to it.
                ASSERT_EQ(clip.size(), r.to - r.from);
                EXPECT_TRUE(sameSamples(clip, 0, source, r.from, clip.size()));
            }
        }
    }
}

// Checks the spliced file's own Info/LAME tag against the bytes that were actually produced, not
// against the source's tag.
TEST(Mp3Splice, TheInfoTagDescribesTheFileItHeads) {
    test::TempDir dir;
    const std::size_t n = 44100 * 4;
    for (int kbps : {48, 128}) {
        SCOPED_TRACE(kbps);
        const Mp3FrameIndex source = indexMp3File(encode(
            dir / ("s" + std::to_string(kbps) + ".mp3"), test::makeSweep(60, 14000, -6, n), kbps));
        const std::vector<unsigned char> mp3 = spliceMp3({{&source, 12345, 100000}});
        const fs::path out = dir / ("o" + std::to_string(kbps) + ".mp3");
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<const char*>(mp3.data()),
                   static_cast<std::streamsize>(mp3.size()));
        const Mp3FrameIndex clip = indexMp3File(out);
        ASSERT_TRUE(clip.hasTag);
        // For example, 100000 - 12345 = 87655 samples, whatever the bitrate.
        EXPECT_EQ(clip.samples(), 100000u - 12345u);
        const unsigned char* tag = mp3.data() + clip.tagAt;
        // 4 header bytes plus 32 bytes of MPEG-1 stereo side information. `l` below is the LAME
        // extension, 120 bytes after "Info".
        const std::size_t x = 36;  // after the stereo side information
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(tag + x), 4), "Info");
        // Frame count, then byte count, both big-endian and both matching the file the tag heads.
        EXPECT_EQ(lametag::getBe(tag + x + 8, 4), clip.frames.size());
        EXPECT_EQ(lametag::getBe(tag + x + 12, 4), mp3.size());
        const unsigned char* l = tag + x + 120;
        EXPECT_EQ(lametag::getBe(l + 28, 4), mp3.size());
        // The music CRC covers everything after the tag frame. The tag CRC covers the tag frame's
        // first x+120+34 = 190 bytes, up to the CRC itself.
        EXPECT_EQ(lametag::getBe(l + 32, 2),
                  lametag::crc16(0, mp3.data() + clip.tagLength, mp3.size() - clip.tagLength));
        EXPECT_EQ(lametag::getBe(l + 34, 2), lametag::crc16(0, tag, x + 120 + 34));
    }
}

// Two consecutive halves of one sweep are encoded as separate files, and `source` is their decodes
// laid end to end, the reference a join should reproduce.
TEST(Mp3Splice, AJoinBetweenTwoSegmentsStaysWithinHalfAFrame) {
    test::TempDir dir;
    const std::size_t n1 = 44100 * 3 + 123, n2 = 44100 * 2;
    const std::vector<pcm::Frame> input = test::makeSweep(60, 14000, -6, n1 + n2);
    const fs::path a = encode(dir / "a.mp3", {input.begin(), input.begin() + n1}, 64);
    const fs::path b = encode(dir / "b.mp3", {input.begin() + n1, input.end()}, 64);
    std::vector<pcm::Frame> source = decodeMp3File(a);
    const std::vector<pcm::Frame> tail = decodeMp3File(b);
    source.insert(source.end(), tail.begin(), tail.end());
    const Mp3FrameIndex ia = indexMp3File(a), ib = indexMp3File(b);

    // The clip starts at the beginning, at one second, or 5000 samples before the join (127423).
    // With from = 44100 the clip holds 132423 - 44100 + 88200 - 1000 = 175523 samples.
    for (std::uint64_t from : {std::uint64_t{0}, std::uint64_t{44100}, n1 - 5000}) {
        SCOPED_TRACE(from);
        const std::vector<pcm::Frame> clip =
            decodeBytes(dir / "clip.mp3", spliceMp3({{&ia, from, n1}, {&ib, 0, n2 - 1000}}));
        ASSERT_EQ(clip.size(), n1 - from + n2 - 1000);
        // Before the join: the first segment as it is.
        EXPECT_TRUE(sameSamples(clip, 0, source, from, n1 - from - 2 * kFrame));
        // After it: the second segment, shifted by less than half a frame.
        const std::size_t probe = n1 - from + 4 * kFrame;
        bool found = false;
        for (long lag = -static_cast<long>(kFrame) / 2;
             lag <= static_cast<long>(kFrame) / 2 && !found; ++lag) {
            found = sameSamples(clip, probe, source,
                                static_cast<std::size_t>(static_cast<long>(n1 + 4 * kFrame) - lag),
                                44100);
        }
        EXPECT_TRUE(found);
    }
}

// Records what a splice hands its sink: the bytes, the largest single append and the
// overwrites.
struct RecordingSink : Mp3Sink {
    // Everything appended, in order, so that overwrites can be applied to it and the result
    // compared with the in-memory splice.
    std::vector<unsigned char> bytes;
    std::size_t largestAppend = 0;
    std::vector<std::pair<std::uint64_t, std::size_t>> overwrites;  // offset, length
    void append(std::span<const unsigned char> b) override {
        largestAppend = std::max(largestAppend, b.size());
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    void overwrite(std::uint64_t offset, std::span<const unsigned char> b) override {
        overwrites.emplace_back(offset, b.size());
        // An overwrite may only touch bytes already appended. The splice never grows the output
        // through it.
        ASSERT_LE(offset + b.size(), bytes.size());
        std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }
};

// 40 s at 320 kbps is far larger than one frame, so a sink that received whole files or big
// buffers would show it in `largestAppend`.
TEST(Mp3Splice, StreamsAFrameAtATimeAndRewritesOnlyTheTag) {
    test::TempDir dir;
    const std::size_t n1 = 44100 * 40, n2 = 44100 * 3;
    const std::vector<pcm::Frame> input = test::makeSweep(60, 14000, -6, n1 + n2);
    const fs::path a = encode(dir / "a.mp3", {input.begin(), input.begin() + n1}, 320);
    const fs::path b = encode(dir / "b.mp3", {input.begin() + n1, input.end()}, 320);
    const Mp3FrameIndex ia = indexMp3File(a), ib = indexMp3File(b);
    const Mp3FrameIndex wa = indexMp3File(asWorkingFile(a, dir / "wa.mp3"));
    struct Case {
        const char* name;
        std::vector<SplicePiece> pieces;
    };
    const std::vector<Case> cases = {
        {"a short stretch", {{&ia, 5000, 60000}}},
        {"the whole of a long file", {{&ia, 0, ia.samples()}}},
        {"across a join, from the middle", {{&ia, 44100, ia.samples()}, {&ib, 0, ib.samples()}}},
        {"a file still being written", {{&wa, 1000, wa.samples() - 1000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        const std::uint64_t length = spliceMp3(c.pieces, sink);
        // The same bytes as the splice in memory.
        EXPECT_EQ(sink.bytes, spliceMp3(c.pieces));
        EXPECT_EQ(length, sink.bytes.size());
        // Nothing held beyond one frame (a 320 kbps frame with padding is 1,045 bytes),
        // whatever the length; only the tag frame is written again, at the start.
        EXPECT_LE(sink.largestAppend, 1045u);
        ASSERT_EQ(sink.overwrites.size(), 1u);
        EXPECT_EQ(sink.overwrites[0].first, 0u);
        // The rewritten tag has the length of the first piece's tag frame. This holds even for the
        // working file, whose tag frame is only a placeholder.
        EXPECT_EQ(sink.overwrites[0].second, c.pieces[0].file->tagLength);
    }
}

TEST(Mp3Splice, RefusesWhatItCannotJoin) {
    test::TempDir dir;
    const std::vector<pcm::Frame> input = test::makeTone(440, 440, -6, 44100);
    const Mp3FrameIndex index = indexMp3File(encode(dir / "a.mp3", input, 64));
    // Refused: no pieces, an empty range (100..100), and a range ending past the file's 44100
    // samples.
    EXPECT_THROW(spliceMp3({}), Mp3SpliceError);
    EXPECT_THROW(spliceMp3({{&index, 100, 100}}), Mp3SpliceError);
    EXPECT_THROW(spliceMp3({{&index, 0, 44101}}), Mp3SpliceError);
    // Refused before anything reaches the sink.
    RecordingSink sink;
    // The out-of-range piece is rejected before the first append, so a sink never holds part of a
    // refused splice.
    EXPECT_THROW(spliceMp3({{&index, 0, 44101}}, sink), Mp3SpliceError);
    EXPECT_TRUE(sink.bytes.empty());
    std::ofstream(dir / "junk.mp3") << "not an mp3 at all";
    // Indexing rejects both a file with no MPEG frames and a file that does not exist, with the
    // same error type.
    EXPECT_THROW(indexMp3File(dir / "junk.mp3"), Mp3SpliceError);
    EXPECT_THROW(indexMp3File(dir / "missing.mp3"), Mp3SpliceError);
}

}  // namespace
}  // namespace zvt
