#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "core/audio/mp3_decoder.h"
#include "core/audio/mp3_writer.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

using test::TempDir;

void writeMp3(const std::filesystem::path& path, const std::vector<pcm::Frame>& frames, int kbps,
              std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, frames.size());
    Mp3Writer writer(path, Mp3Settings{kbps, 3});
    writer.encode(frames.data() + from, to - from);
    EXPECT_EQ(writer.framesEncoded(), to - from);
    writer.finish();
}

std::vector<unsigned char> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every MPEG frame header of a file, walked by frame length: what a player or another decoder
// sees, including the Info tag frame (which libmpg123 does not report as audio).
struct HeaderSummary {
    std::size_t frames = 0;
    std::size_t bad = 0;  // headers that differ from the expected stream
    std::string firstBad;
};

HeaderSummary checkHeaders(const std::vector<unsigned char>& data, int kbps) {
    static const int kRates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    HeaderSummary s;
    std::size_t pos = 0;
    while (pos + 4 <= data.size()) {
        const unsigned char* h = &data[pos];
        const bool sync = h[0] == 0xFF && (h[1] & 0xE0) == 0xE0;
        const int version = (h[1] >> 3) & 3;  // 3 = MPEG-1
        const int layer = (h[1] >> 1) & 3;    // 1 = Layer III
        const bool noCrc = (h[1] & 1) != 0;
        const int rateIndex = (h[2] >> 4) & 15;
        const int srIndex = (h[2] >> 2) & 3;  // 0 = 44100
        const int padding = (h[2] >> 1) & 1;
        const bool privateBit = (h[2] & 1) != 0;
        const int mode = (h[3] >> 6) & 3;  // 0 = stereo
        const bool copyright = (h[3] & 8) != 0;
        const bool original = (h[3] & 4) != 0;
        if (!sync || version != 3 || layer != 1 || rateIndex == 0 || rateIndex == 15 ||
            srIndex != 0) {
            ++s.bad;
            s.firstBad = "no MPEG-1 Layer III 44.1 kHz header at byte " + std::to_string(pos);
            break;
        }
        // Below 64 kbps the Info tag needs a bigger frame than the stream's own.
        const int expectedKbps = s.frames == 0 && kbps < 64 ? 64 : kbps;
        const bool asExpected = noCrc && !privateBit && mode == 0 && !copyright && !original &&
                                kRates[rateIndex] == expectedKbps;
        if (!asExpected && s.bad++ == 0)
            s.firstBad = "frame " + std::to_string(s.frames) + " at byte " + std::to_string(pos);
        ++s.frames;
        pos += static_cast<std::size_t>(144000 * kRates[rateIndex] / 44100 + padding);
    }
    if (pos != data.size() && s.bad == 0) {
        ++s.bad;
        s.firstBad = "stream ends inside a frame";
    }
    return s;
}

std::uint32_t be(const std::vector<unsigned char>& d, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | d[at + static_cast<std::size_t>(i)];
    return v;
}

// The Info tag in the first frame, checked independently of any decoder: its CRC (CRC-16,
// reflected 0x8005, over the first 190 bytes), and its frame count, encoder delay and padding
// adding up to the number of frames that went in. Empty when all is well.
std::string infoTagProblem(const std::vector<unsigned char>& d, std::size_t framesIn) {
    if (d.size() < 192 || std::string(d.begin() + 36, d.begin() + 40) != "Info")
        return "no Info tag";
    if (std::string(d.begin() + 156, d.begin() + 160) != "LAME") return "no LAME extension";
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < 190; ++i) {
        crc ^= d[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    if (crc != be(d, 190, 2)) return "tag CRC mismatch";
    const std::uint32_t frames = be(d, 44, 4);
    const std::uint32_t delayPadding = be(d, 177, 3);
    const std::uint64_t total = std::uint64_t{frames} * 1152;
    if (total != (delayPadding >> 12) + framesIn + (delayPadding & 0xFFF))
        return "frames x 1152 != delay + frames encoded + padding";
    if (be(d, 48, 4) != d.size() || be(d, 184, 4) != d.size()) return "wrong stream length";
    return {};
}

TEST(Mp3RoundTrip, TenSecondsAt64kbpsComeBackExactly) {
    TempDir dir;
    const auto file = dir / "tone.mp3";
    // 440 Hz left, 1 kHz right: a swapped or mixed channel shows.
    const auto tone = test::makeTone(440.0, 1000.0, -6.0, 441'000);
    writeMp3(file, tone, 64);  // one call: bigger than a LAME chunk, so it is split

    Mp3StreamInfo info;
    const auto decoded = decodeMp3File(file, &info);
    EXPECT_EQ(decoded.size(), 441'000u);
    EXPECT_EQ(info.mpegVersion, 1);
    EXPECT_EQ(info.layer, 3);
    EXPECT_EQ(info.rate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.mode, Mp3ChannelMode::Stereo);
    EXPECT_EQ(info.bitrateKbps, 64);
    EXPECT_FALSE(info.vbr);
    EXPECT_FALSE(info.crc);
    EXPECT_FALSE(info.privateBit);
    EXPECT_FALSE(info.copyright);
    EXPECT_FALSE(info.original);

    const auto bytes = fileBytes(file);
    const auto headers = checkHeaders(bytes, 64);
    EXPECT_EQ(headers.bad, 0u) << headers.firstBad;
    EXPECT_GT(headers.frames, 380u);  // 10 s = 383 frames of 1,152 frames
    EXPECT_EQ(infoTagProblem(bytes, tone.size()), "");

    EXPECT_NEAR(test::dominantFrequency(decoded, 0, 100'000), 440.0, 1.0);
    EXPECT_NEAR(test::dominantFrequency(decoded, 1, 100'000), 1000.0, 1.0);
    EXPECT_NEAR(test::toneLevelDbfs(decoded, 0, 440.0, 100'000, 200'000), -6.0, 0.5);
    EXPECT_NEAR(test::toneLevelDbfs(decoded, 1, 1000.0, 100'000, 200'000), -6.0, 0.5);
    EXPECT_LT(test::toneLevelDbfs(decoded, 0, 1000.0, 100'000, 200'000), -50.0);
}

// The catalogue's lowest rates (too low for LAME's own tag frame), its default and its top;
// every rate stays CBR at 44.1 kHz MPEG-1 and decodes to exactly what went in.
TEST(Mp3RoundTrip, BitRatesOfTheCatalogue) {
    TempDir dir;
    const auto tone = test::makeTone(1000.0, 1000.0, -10.0, 88'200);
    for (const int kbps : {40, 48, 56, 64, 128, 320}) {
        SCOPED_TRACE(std::to_string(kbps) + " kbps");
        const auto file = dir / (std::to_string(kbps) + ".mp3");
        writeMp3(file, tone, kbps);
        Mp3StreamInfo info;
        EXPECT_EQ(decodeMp3File(file, &info).size(), tone.size());
        EXPECT_EQ(info.bitrateKbps, kbps);
        EXPECT_EQ(info.rate, 44100);
        EXPECT_EQ(info.mpegVersion, 1);
        EXPECT_FALSE(info.vbr);
        const auto bytes = fileBytes(file);
        const auto headers = checkHeaders(bytes, kbps);
        EXPECT_EQ(headers.bad, 0u) << headers.firstBad;
        EXPECT_EQ(infoTagProblem(bytes, tone.size()), "");
        // 2 s of CBR audio plus the Info frame and the encoder's delay and padding frames.
        const double seconds = static_cast<double>(bytes.size()) * 8.0 / (kbps * 1000.0);
        EXPECT_GT(seconds, 2.0);
        EXPECT_LT(seconds, 2.15);
    }
}

// A segment boundary is two independent files. Decoded one after the other they give back the
// signal with nothing missing, repeated or shifted, wherever the cut falls.
TEST(Mp3RoundTrip, SegmentsSplitAnywhereJoinGaplessly) {
    TempDir dir;
    const auto sweep = test::makeSweep(100.0, 8000.0, -6.0, 150'000);
    for (const std::size_t cut : {std::size_t{1}, std::size_t{1152}, std::size_t{77'777}}) {
        SCOPED_TRACE("cut at frame " + std::to_string(cut));
        const auto first = dir / ("a" + std::to_string(cut) + ".mp3");
        const auto second = dir / ("b" + std::to_string(cut) + ".mp3");
        writeMp3(first, sweep, 128, 0, cut);
        writeMp3(second, sweep, 128, cut);

        auto joined = decodeMp3File(first);
        EXPECT_EQ(joined.size(), cut);
        const auto tail = decodeMp3File(second);
        joined.insert(joined.end(), tail.begin(), tail.end());
        ASSERT_EQ(joined.size(), sweep.size());
        // Around the cut and at the end the decoded signal lines up with the original: a shift
        // of even a few frames would leave an error as loud as the signal.
        const std::size_t from = cut > 4000 ? cut - 4000 : 0;
        EXPECT_GT(test::snrDb(sweep, joined, 0, from, cut + 4000), 15.0);
        EXPECT_GT(test::snrDb(sweep, joined, 1, sweep.size() - 8000), 15.0);
    }
}

// The engine feeds whatever the ring holds: many small, odd-sized calls.
TEST(Mp3RoundTrip, SmallOddChunksAndAnUnfinishedWriter) {
    TempDir dir;
    const auto file = dir / "chunks.mp3";
    const auto tone = test::makeTone(300.0, 700.0, -12.0, 50'000);
    {
        Mp3Writer writer(file, Mp3Settings{64, 3});
        std::size_t pos = 0;
        for (std::size_t n = 1; pos < tone.size(); n = n * 7 % 3001 + 1) {
            const std::size_t take = std::min(n, tone.size() - pos);
            writer.encode(tone.data() + pos, take);
            pos += take;
        }
        // Not finished explicitly: the destructor completes the file (a station torn down).
    }
    EXPECT_EQ(decodeMp3File(file).size(), tone.size());
}

TEST(Mp3RoundTrip, EmptySegmentIsAValidFile) {
    TempDir dir;
    const auto file = dir / "empty.mp3";
    Mp3Writer writer(file, Mp3Settings{64, 3});
    writer.finish();
    writer.finish();  // idempotent
    EXPECT_TRUE(decodeMp3File(file).empty());
}

TEST(Mp3Writer, NeverOverwritesAndRefusesBadSettings) {
    TempDir dir;
    const auto existing = dir / "0912261530.mp3";
    { std::ofstream(existing) << "earlier segment"; }
    EXPECT_THROW(Mp3Writer(existing, Mp3Settings{}), Mp3Error);
    EXPECT_EQ(std::filesystem::file_size(existing), 15u);

    try {
        Mp3Writer writer(dir / "missing-folder" / "x.mp3", Mp3Settings{});
        ADD_FAILURE() << "no error for a missing folder";
    } catch (const Mp3Error& e) {
        EXPECT_NE(std::string(e.what()).find("missing-folder/x.mp3"), std::string::npos)
            << e.what();
    }

    for (const Mp3Settings bad : {Mp3Settings{33, 3}, Mp3Settings{0, 3}, Mp3Settings{128, 10}}) {
        EXPECT_THROW(Mp3Writer(dir / "bad.mp3", bad), Mp3Error);
        EXPECT_FALSE(std::filesystem::exists(dir / "bad.mp3"));
    }
}

TEST(Mp3Decoder, SeeksToTheExactFrame) {
    TempDir dir;
    const auto file = dir / "sweep.mp3";
    const auto sweep = test::makeSweep(200.0, 6000.0, -6.0, 100'000);
    writeMp3(file, sweep, 128);
    const auto whole = decodeMp3File(file);

    Mp3Decoder decoder(file);
    EXPECT_EQ(decoder.lengthFrames(), 100'000u);
    decoder.seek(61'234);
    std::vector<pcm::Frame> part(4000);
    ASSERT_EQ(decoder.read(part.data(), part.size()), part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        ASSERT_EQ(part[i].left, whole[61'234 + i].left) << "frame " << 61'234 + i;
        ASSERT_EQ(part[i].right, whole[61'234 + i].right) << "frame " << 61'234 + i;
    }
    // The last frames, then the end; past the end is the end, not an error.
    decoder.seek(99'990);
    EXPECT_EQ(decoder.read(part.data(), part.size()), 10u);
    EXPECT_EQ(decoder.read(part.data(), part.size()), 0u);
    EXPECT_NO_THROW(decoder.seek(250'000));
    EXPECT_EQ(decoder.read(part.data(), part.size()), 0u);
}

TEST(Mp3Decoder, ReportsFilesItCannotRead) {
    TempDir dir;
    const auto text = dir / "notes.mp3";
    { std::ofstream(text) << std::string(5000, 'x'); }
    for (const auto& path : {dir / "absent.mp3", text}) {
        try {
            Mp3Decoder decoder(path);
            ADD_FAILURE() << "opened " << path;
        } catch (const Mp3DecodeError& e) {
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace zvt
