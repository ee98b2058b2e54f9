#pragma once
// One MP3 segment file written by LAME: MPEG-1 Layer III, 44,100 Hz, plain (not joint) stereo, CBR,
// no CRC, the optional header flags (private, copyright, original) clear, and a LAME/Info tag
// written over the first frame when the file is finished, so that a gapless decoder gives back
// exactly the frames that were encoded. (Below 64 kbps the tag frame itself is a 64 kbps frame,
// since a frame at the stream's rate is too small to hold it.) Used from one thread at a time (a
// station's encoder thread); never from an audio callback.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/audio/pcm.h"

namespace zvt {

class Mp3Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Mp3Settings {
    int bitrateKbps = 128;  // one of the MPEG-1 Layer III rates, 32..320
    int quality = 3;  // LAME's algorithm quality (0 best .. 9 fastest); 3 is lame's own default
};

class Mp3Writer {
  public:
    // Creates `path`, which must not exist yet (an existing file is never overwritten), and
    // prepares a fresh encoder. Throws Mp3Error naming the file and the cause; a bit rate that
    // is not an MPEG-1 Layer III rate or a quality outside 0..9 is refused before the file is
    // created.
    Mp3Writer(const std::filesystem::path& path, const Mp3Settings& settings);
    ~Mp3Writer();  // finishes the file if finish() was not called; errors are logged
    Mp3Writer(const Mp3Writer&) = delete;
    Mp3Writer& operator=(const Mp3Writer&) = delete;

    // Encodes and appends. Before each write the free space of the file's filesystem is
    // checked; when it is below the data plus 10,240 bytes (or a write fails with ENOSPC or
    // EDQUOT) the writer stops writing, finishes the file as a valid MP3 and drops the rest of
    // the segment (diskFull() turns true; framesEncoded() stops counting). Throws Mp3Error on
    // another write error, and when called after finish() without a full disk.
    void encode(const pcm::Frame* frames, std::size_t count);
    // Flushes the encoder, writes the Info tag over the first frame, syncs the data to disk
    // and closes the file. Idempotent. Throws Mp3Error when the file cannot be completed (the
    // file is closed all the same).
    void finish();

    bool diskFull() const { return diskFull_; }
    std::uint64_t framesEncoded() const { return framesIn_; }
    std::uint64_t bytesWritten() const { return bytesOut_; }
    const std::filesystem::path& path() const { return path_; }

    // Frames of PCM handed to one LAME call; bigger encode() inputs are split.
    static constexpr std::size_t kMaxChunkFrames = 16384;

  private:
    // Appends after the free-space check; false (and diskFull_) when the disk is full.
    bool writeChecked(const unsigned char* data, std::size_t size);
    // Flushes (unless the disk is full), writes the Info tag, syncs and closes the file.
    void complete();
    void closeFile() noexcept;
    // Counts written bytes, frames and the music CRC.
    void account(const unsigned char* data, std::size_t size);
    [[noreturn]] void fail(const std::string& what, int err) const;

    std::filesystem::path path_;
    void* lame_ = nullptr;  // lame_global_flags*
    int fd_ = -1;
    bool finished_ = false;
    bool diskFull_ = false;
    std::uint64_t framesIn_ = 0;
    std::uint64_t bytesOut_ = 0;
    std::unique_ptr<unsigned char[]> out_;  // encoder output buffer, allocated once
    std::size_t outSize_ = 0;
    int kbps_ = 0;
    bool ownTag_ = false;  // the rate is too low for LAME's own Info tag frame
    // What reached the file, for the tag of a file cut short by a full disk: frame headers
    // seen, where the next one starts, the end of the first (tag) frame and the CRC of the
    // bytes after it.
    std::uint64_t framesStarted_ = 0;
    std::uint64_t nextFrameAt_ = 0;
    std::uint64_t firstFrameEnd_ = 0;
    std::uint16_t musicCrc_ = 0;
};

}  // namespace zvt
