#pragma once
// Joining stretches of the recorder's MP3 segments into one MP3 without re-encoding: the audio
// frames are copied as they are, and a fresh Info tag tells a gapless decoder where the audio
// begins and ends, so the result decodes to the requested number of samples.
//
// Positions are decoded samples of a segment (what a gapless decoder gives back: the encoder
// delay and padding excluded). A stretch that starts inside a file takes two frames before it
// as well, hidden by the output's delay, so that the first kept samples decode exactly as in
// the source; a frame whose bit reservoir would reach into bytes of another stretch is made
// silent instead of decoding whatever those bytes are. Between two stretches (the end of one
// segment and the start of the next) the frames are chosen so that the join stays within half
// a frame of its place in time; the next segment's first frame carries its encoder start-up
// (about 25 ms), which is the only audio a join cannot reproduce without re-encoding.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace zvt {

class Mp3SpliceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One segment file, read and indexed frame by frame.
struct Mp3FrameIndex {
    std::filesystem::path path;
    // The file, mapped read-only: a long segment is not read into memory. Its pages are given
    // back as they are used (they are read again from the file if needed), so that a long
    // splice does not hold the segments it has read.
    std::span<const unsigned char> bytes;
    std::shared_ptr<const void> mapping;  // keeps `bytes` valid; the mapping when it is one
    // Gives back the pages of bytes [from, to), the caller being done with those bytes.
    void releasePages(std::size_t from, std::size_t to) const;
    std::size_t tagAt = 0, tagLength = 0;  // the Info tag frame (tagLength 0 when none)
    bool hasTag = false;                   // a finished Info tag (not a placeholder)
    struct Frame {
        std::size_t at, length;
    };
    std::vector<Frame> frames;                 // the audio frames after the tag frame
    std::uint32_t delay = 576, padding = 529;  // from the tag; LAME's defaults without one
    int sampleRate = 44100;
    bool mono = false;

    // Decoded samples: 1,152 per frame less the delay and padding.
    std::uint64_t samples() const;
};

// Reads and indexes an MPEG-1 Layer III file: an optional ID3v2 tag, the Info tag frame (or
// the recorder's placeholder of a file still being written), then whole frames up to the first
// that is not one. Throws Mp3SpliceError naming the file and the cause.
Mp3FrameIndex indexMp3File(const std::filesystem::path& path);

struct SplicePiece {
    const Mp3FrameIndex* file;
    std::uint64_t from, to;  // decoded samples [from, to) of the file
};

// Where a splice puts its bytes: appended in order, a frame at a time, then the Info tag frame
// written once more over the first bytes, since its figures are known only at the end.
class Mp3Sink {
  public:
    virtual ~Mp3Sink() = default;
    virtual void append(std::span<const unsigned char> bytes) = 0;
    // Replaces bytes already appended, from `offset` on.
    virtual void overwrite(std::uint64_t offset, std::span<const unsigned char> bytes) = 0;
};

// One MP3 holding the pieces one after another, with its Info tag, written to `sink`; returns
// its length in bytes. It holds one frame at a time, however long the pieces. Throws
// Mp3SpliceError when the pieces are empty, out of range, or of different formats (before it
// writes anything); whatever the sink throws passes through.
std::uint64_t spliceMp3(const std::vector<SplicePiece>& pieces, Mp3Sink& sink);

// The same bytes in memory.
std::vector<unsigned char> spliceMp3(const std::vector<SplicePiece>& pieces);

}  // namespace zvt
