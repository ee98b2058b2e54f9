#pragma once
// Reads an MP3 file back with libmpg123 in gapless mode: exactly the frames that were encoded
// (when the file has a LAME/Info tag), with sample-exact seeking.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/audio/pcm.h"

namespace zvt {

class Mp3DecodeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class Mp3ChannelMode { Stereo, JointStereo, DualChannel, Mono };

// What the stream says about itself (the audio frames, not the Info tag frame).
struct Mp3StreamInfo {
    long rate = 0;     // samples per second (the file's own rate; not resampled)
    int channels = 0;  // of the stream: 1 for mono, 2 otherwise (output is always stereo)
    Mp3ChannelMode mode = Mp3ChannelMode::Stereo;
    int mpegVersion = 0;  // 1 for MPEG-1, 2 for MPEG-2, 25 for MPEG-2.5
    int layer = 0;
    int bitrateKbps = 0;  // of the first audio frame
    bool vbr = false;
    bool crc = false;  // the first frame carries CRC protection
    bool privateBit = false, copyright = false, original = false;
};

class Mp3Decoder {
  public:
    // Opens the file; throws Mp3DecodeError naming the file and the cause.
    explicit Mp3Decoder(const std::filesystem::path& path);
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    const Mp3StreamInfo& info() const { return info_; }
    // Total decoded length in frames. The first call scans the whole file (every frame header),
    // so the value is exact even for a file cut short; later calls are free.
    std::uint64_t lengthFrames();
    // Decodes up to `max` stereo frames (mono is duplicated onto both channels); 0 at the end.
    // Throws Mp3DecodeError on a decoding error.
    std::size_t read(pcm::Frame* out, std::size_t max);
    // Moves to the frame `position` from the start (sample-exact). A position past the end
    // leaves the decoder at the end. Throws Mp3DecodeError.
    void seek(std::uint64_t position);

  private:
    [[noreturn]] void fail(const std::string& what) const;

    std::filesystem::path path_;
    void* handle_ = nullptr;  // mpg123_handle*
    Mp3StreamInfo info_;
    std::int64_t length_ = -1;  // cached by lengthFrames()
};

// Decodes a whole file (tests, tools).
std::vector<pcm::Frame> decodeMp3File(const std::filesystem::path& path,
                                      Mp3StreamInfo* info = nullptr);

}  // namespace zvt
