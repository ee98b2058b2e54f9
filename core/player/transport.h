#pragma once
// The player's transport: plays one MP3 segment at a time through the sound server, from a
// chosen millisecond (sample-exact), with pause, seek and stop, and moves on to a queued next
// segment without a gap.
//
// Threads. Every public function is called from one thread (the window's). A decoder thread
// decodes ahead into a ring of about 1.5 s that the playback stream drains on the sound
// server's event thread; the decoder thread also copies every frame into a SampleHistory, from
// which the level and sample snapshots are read, so the displays never touch the audio path.
// Positions follow what has been heard (the stream's clock), not what has been decoded.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/pcm.h"
#include "core/audio/ring_buffer.h"
#include "core/player/display_levels.h"
#include "core/player/transport_history.h"

namespace zvt {

class Mp3Decoder;
class PulsePlayback;

enum class TransportState {
    Idle,     // nothing started: before the first file, after stop(), after a failed open
    Playing,  // sound is running
    Paused,   // started, held
    Ended,    // the last decoded file has been heard to its end (or decoding/output failed)
};

struct TransportOptions {
    std::string clientName = "Zarvo Vesmora Tandorel (Player)";
    std::string sink;  // empty: the sound server's default sink
};

// The queued file took over from one that had played to its end.
struct TransportAdvance {
    std::filesystem::path finished;
    std::int64_t finishedLengthMs = 0;
    std::filesystem::path next;
};

class Transport {
  public:
    explicit Transport(TransportOptions options = {});
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Stops what plays, loads `path` and plays it from `startMs` (clamped to the file; a start
    // at or past the end gives Ended at once). False, with lastError() and nothing playing, when
    // the file is missing or no MP3 audio, or the sound server cannot play; the file is then no
    // longer loaded.
    bool openAndPlay(const std::filesystem::path& path, std::int64_t startMs = 0);

    // The file to play when the current one ends, from `startMs`, joined without a gap. Only
    // while Playing or Paused, with nothing queued yet, and while decoding has not reached the
    // current file's end (queue it a few seconds ahead); the file must have the current rate.
    // False otherwise (the caller then opens it when state() turns Ended).
    bool queueNext(const std::filesystem::path& path, std::int64_t startMs = 0);
    bool hasQueued() const { return pending_.has_value(); }

    void pause();   // Playing -> Paused; otherwise nothing
    void resume();  // Paused -> Playing; otherwise nothing
    // Idle; the file stays loaded (its read-outs remain), the queued file is dropped.
    void stop();
    // Playing or Paused: plays from `positionMs` of the heard file (a seek while paused resumes,
    // as a new start does) and drops the queued file. False in any other state.
    bool seek(std::int64_t positionMs);

    TransportState state();
    bool started() {
        const TransportState s = state();
        return s == TransportState::Playing || s == TransportState::Paused;
    }

    // The heard position in the current file (its length once Ended, 0 when Idle) and its length.
    std::int64_t positionMs();
    std::int64_t lengthMs() const;

    bool loaded() const { return current_.rate > 0; }
    const std::filesystem::path& file() const { return current_.path; }
    int sampleRate() const { return current_.rate; }
    int bitRateKbps() const { return current_.bitRateKbps; }

    // The last advance to the queued file that has not been taken yet.
    std::optional<TransportAdvance> takeAdvance();

    // Levels of the `frames` frames just heard; silence unless Playing.
    StereoLevels levels(std::size_t frames);
    // The frames just heard, the most recent last; false (and `out` zeroed) unless Playing.
    bool recentFrames(std::span<pcm::Frame> out);

    // Why the last open failed, or why playback ended early (decoding or output error).
    const std::string& lastError() const { return lastError_; }
    // Times playback ran dry since the current file was opened (the decoder fell behind).
    std::uint64_t underruns() const;
    // When the current stream first handed frames to the sound server (steady-clock ns since
    // its epoch), 0 before that or without a stream. For measuring the start-up latency.
    std::int64_t firstHandedNs() const;

    // The ring between the decoder and the output, in frames (about 1.5 s at 44.1 kHz).
    static constexpr std::size_t kRingFrames = std::size_t{1} << 16;

  private:
    struct FileInfo {
        std::filesystem::path path;
        int rate = 0;
        int bitRateKbps = 0;
        std::uint64_t lengthFrames = 0;
        std::uint64_t startFrame = 0;  // the file frame heard at runStart
        std::uint64_t runStart = 0;    // ring position of that frame
    };
    struct Opened;

    static Opened openFile(const std::filesystem::path& path, std::int64_t startMs);
    void halt() noexcept;
    void ensureOutput();
    void refresh();
    std::uint64_t heardFrames() const;
    static std::int64_t framesToMs(std::uint64_t frames, int rate);
    void decodeLoop(std::stop_token stop, std::unique_ptr<Mp3Decoder> decoder);
    void fail(const std::string& what);

    TransportOptions options_;
    FrameRing ring_;
    SampleHistory history_;
    std::unique_ptr<PulsePlayback> playback_;
    std::jthread decoder_;
    bool paused_ = false;
    FileInfo current_;
    std::optional<FileInfo> pending_;  // handed to the decoder thread, not heard yet
    std::optional<TransportAdvance> advance_;
    std::string lastError_;
    std::vector<pcm::Frame> levelWindow_;

    // Shared with the decoder thread.
    std::mutex feedMutex_;
    std::unique_ptr<Mp3Decoder> queued_;  // guarded by feedMutex_
    bool inputDone_ = false;              // guarded by feedMutex_: decoding has reached the end
    std::string decodeError_;             // guarded by feedMutex_
    std::atomic<std::uint64_t> nextStartsAt_;  // ring position of the queued file's first frame
};

}  // namespace zvt
