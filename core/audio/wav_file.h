#pragma once
// RIFF/WAVE files of the capture format (44,100 Hz, 16-bit, two channels): the input of
// `zvt record --input`, and what the tests write.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "core/audio/pcm.h"

namespace zvt {

class WavError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WavReader {
public:
    // Opens and checks the header: PCM (format 1 or WAVE_FORMAT_EXTENSIBLE with PCM), 44,100 Hz,
    // 16 bits, 2 channels. Throws WavError saying what is wrong ("... is 48000 Hz; 44100 Hz is
    // required"). Chunks other than "fmt " and "data" are skipped.
    explicit WavReader(const std::filesystem::path& path);
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    std::uint64_t lengthFrames() const { return frames_; }
    // Reads up to max frames; 0 at the end (a truncated data chunk ends early, without error).
    std::size_t read(pcm::Frame* out, std::size_t max);

private:
    std::FILE* file_ = nullptr;
    std::uint64_t frames_ = 0;
    std::uint64_t position_ = 0;
};

// Writes frames as a 44,100 Hz 16-bit stereo WAV file. Throws WavError.
void writeWavFile(const std::filesystem::path& path, const std::vector<pcm::Frame>& frames);

}  // namespace zvt
