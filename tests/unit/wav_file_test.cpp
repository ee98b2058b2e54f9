/*
 * Tests the WAV reader and writer against files built by hand. WavBytes appends little-endian
 * fields and padded chunks to a byte string, and file() wraps chunks in a RIFF/WAVE header.
 * samples() puts a ramp on the left channel and its 16-bit complement on the right, so each
 * frame's values reveal its position. Each case is written to a temporary file and opened with
 * WavReader. It is then checked either for the WavError message, which must also name the path, or
 * for its frame count and frame contents.
 */
#include "core/audio/wav_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace zvt {
namespace {

using test::TempDir;

// Builds WAV files byte by byte, so that every header field can be wrong on purpose.
struct WavBytes {
    // The file image built so far; every builder call appends to it.
    std::string bytes;

    WavBytes& raw(const std::string& s) {
        bytes += s;
        return *this;
    }
    // Low byte first, so u16(0x1234) appends 0x34 and then 0x12; bits above 16 are dropped.
    WavBytes& u16(unsigned v) {
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>((v >> 8) & 0xFF);
        return *this;
    }
    // Low half first, which keeps the whole 32-bit value little-endian.
    WavBytes& u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        return u16(v >> 16);
    }
    WavBytes& chunk(const std::string& id, const std::string& body) {
        raw(id).u32(static_cast<std::uint32_t>(body.size())).raw(body);
        // Chunks start on even offsets: an odd body gets one pad byte that the size field does not
        // count. For example, chunk("LIST", "abc") takes 4 + 4 + 3 + 1 = 12 bytes.
        if (body.size() % 2) bytes += '\0';
        return *this;
    }
    static std::string fmt(unsigned format, unsigned channels, std::uint32_t rate, unsigned bits) {
        // Block alignment is bytes per frame: 2 channels of 16 bits give 4, and the byte rate is
        // the sample rate times that, 44100 × 4 = 176400.
        const unsigned align = channels * bits / 8;
        return WavBytes{}
            .u16(format)
            .u16(channels)
            .u32(rate)
            .u32(rate * align)
            .u16(align)
            .u16(bits)
            .bytes;
    }
    // A complete file: RIFF header (size field as a writer would set it) and the chunks.
    static std::string file(const std::string& chunks) {
        // The RIFF size counts everything after the size field itself: the 4-byte "WAVE" tag plus
        // the chunks.
        return WavBytes{}
            .raw("RIFF")
            .u32(static_cast<std::uint32_t>(chunks.size() + 4))
            .raw("WAVE")
            .raw(chunks)
            .bytes;
    }
};

// Frame i holds i on the left and 0xFFFF - i on the right, which reads back as -1 - i when signed.
std::string samples(std::size_t frames) {
    WavBytes w;
    for (std::size_t i = 0; i < frames; ++i)
        w.u16(static_cast<unsigned>(i)).u16(static_cast<unsigned>(0x10000 - 1 - i));
    return w.bytes;
}

void put(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(WavReader, RefusesWhatIsNotTheCaptureFormat) {
    // A valid format chunk, reused by the cases where only chunk order or length is wrong.
    const std::string good = WavBytes::fmt(1, 2, 44100, 16);
    const std::string data = WavBytes{}.chunk("data", samples(10)).bytes;
    // In the truncated case, 30 bytes keep the 12-byte RIFF header, the 8-byte chunk header and
    // only 10 of the 16 format bytes. In the LIST case, 1000 bytes are declared but only 2 follow.
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"48 kHz",
         WavBytes::file(WavBytes{}.chunk("fmt ", WavBytes::fmt(1, 2, 48000, 16)).bytes + data),
         "is 48000 Hz; 44100 Hz is required"},
        {"mono",
         WavBytes::file(WavBytes{}.chunk("fmt ", WavBytes::fmt(1, 1, 44100, 16)).bytes + data),
         "has 1 channel; 2 channels are required"},
        {"24-bit",
         WavBytes::file(WavBytes{}.chunk("fmt ", WavBytes::fmt(1, 2, 44100, 24)).bytes + data),
         "is 24-bit; 16-bit is required"},
        {"float",
         WavBytes::file(WavBytes{}.chunk("fmt ", WavBytes::fmt(3, 2, 44100, 32)).bytes + data),
         "is not PCM (format 3)"},
        {"not RIFF", "ID3\x03" + std::string(60, '\0'), "is not a WAV file"},
        {"RIFF but not WAVE", WavBytes{}.raw("RIFF").u32(4).raw("AVI ").bytes, "is not a WAV file"},
        {"empty", "", "is not a WAV file"},
        {"truncated in the format chunk",
         WavBytes::file(WavBytes{}.chunk("fmt ", good).bytes).substr(0, 30), "is truncated"},
        {"no data chunk", WavBytes::file(WavBytes{}.chunk("fmt ", good).bytes),
         "has no data chunk"},
        {"chunk runs past the end",
         WavBytes::file(WavBytes{}.raw("LIST").u32(1000).raw("xx").bytes), "is truncated"},
        {"data before format", WavBytes::file(data + WavBytes{}.chunk("fmt ", good).bytes),
         "data chunk before the format chunk"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const auto path = dir / "in.wav";
        put(path, c.bytes);
        try {
            // The constructor alone must check the header and throw; reaching the next line means
            // a bad file was accepted.
            WavReader reader(path);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const WavError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what;
            // Each message must also name the file it refers to.
            EXPECT_NE(what.find(path.string()), std::string::npos) << c.name << ": " << what;
        }
    }
    // A file that does not exist throws the same error type.
    EXPECT_THROW(WavReader(dir / "absent.wav"), WavError);
}

TEST(WavReader, ReadsWhatOtherProgramsWrite) {
    const std::string fmt = WavBytes{}.chunk("fmt ", WavBytes::fmt(1, 2, 44100, 16)).bytes;
    // WAVE_FORMAT_EXTENSIBLE with the PCM sub-format, as sox and ffmpeg write it.
    std::string ext = WavBytes::fmt(0xFFFE, 2, 44100, 16);
    // The extension block holds cbSize 22, valid bits 16 and channel mask 3 (left and right), then
    // a sub-format GUID whose first field is 1 (PCM); its other 14 bytes are filler here.
    ext += WavBytes{}.u16(22).u16(16).u32(3).u16(1).raw(std::string(14, '\x01')).bytes;
    // "data cut short" declares 400 bytes (100 frames) but holds 60 frames, and the streamed case
    // declares 0xFFFFFFFF. In both, the expected count is what is actually present.
    const struct {
        const char* name;
        std::string bytes;
        std::size_t frames;
    } cases[] = {
        {"plain", WavBytes::file(fmt + WavBytes{}.chunk("data", samples(100)).bytes), 100},
        {"odd-sized chunk before data",
         WavBytes::file(WavBytes{}.chunk("LIST", "abc").bytes + fmt +
                        WavBytes{}.chunk("data", samples(100)).bytes),
         100},
        {"extensible",
         WavBytes::file(WavBytes{}.chunk("fmt ", ext).bytes +
                        WavBytes{}.chunk("data", samples(100)).bytes),
         100},
        {"data cut short",
         WavBytes::file(fmt + WavBytes{}.raw("data").u32(400).raw(samples(60)).bytes), 60},
        {"streamed (unknown size)",
         WavBytes::file(fmt + WavBytes{}.raw("data").u32(0xFFFFFFFF).raw(samples(70)).bytes), 70},
        {"no audio", WavBytes::file(fmt + WavBytes{}.chunk("data", "").bytes), 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const auto path = dir / "in.wav";
        put(path, c.bytes);
        WavReader reader(path);
        // lengthFrames must report the frames actually present, not the declared data size.
        EXPECT_EQ(reader.lengthFrames(), c.frames) << c.name;
        // Sized above the largest case, which has 100 frames.
        std::vector<pcm::Frame> out(200);
        // Reads 7 frames at a time, a size that does not divide the counts, until read returns 0.
        std::size_t got = 0;
        while (const std::size_t n = reader.read(out.data() + got, 7)) got += n;
        ASSERT_EQ(got, c.frames) << c.name;
        for (std::size_t i = 0; i < got; ++i) {
            ASSERT_EQ(out[i].left, static_cast<std::int16_t>(i)) << c.name;
            // The right channel was written as 0xFFFF - i, which is -1 - i as a signed 16-bit
            // value.
            ASSERT_EQ(out[i].right, static_cast<std::int16_t>(-1 - static_cast<int>(i))) << c.name;
        }
    }
}

TEST(WavFile, WriteThenReadGivesTheSameFrames) {
    TempDir dir;
    const auto tone = test::makeTone(440.0, 0.0, 0.0, 12'345);
    writeWavFile(dir / "tone.wav", tone);
    // A 44-byte header plus 4 bytes per stereo 16-bit frame: 44 + 49380 = 49424.
    EXPECT_EQ(std::filesystem::file_size(dir / "tone.wav"), 44u + 4u * 12'345u);
    WavReader reader(dir / "tone.wav");
    std::vector<pcm::Frame> back(reader.lengthFrames());
    EXPECT_EQ(reader.read(back.data(), back.size()), tone.size());
    // Once all frames have been read, a further read returns 0.
    EXPECT_EQ(reader.read(back.data(), 1), 0u);
    EXPECT_TRUE(std::equal(
        back.begin(), back.end(), tone.begin(),
        [](const auto& a, const auto& b) { return a.left == b.left && a.right == b.right; }));
    // Writing into a directory that does not exist must throw WavError.
    EXPECT_THROW(writeWavFile(dir / "no" / "such" / "folder.wav", tone), WavError);
}

}  // namespace
}  // namespace zvt
