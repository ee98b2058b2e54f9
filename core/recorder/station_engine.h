#pragma once
// One station's chain: capture -> ring -> encoder thread (volume stage, MP3 encoder, segment
// file). The capture callback only copies into the ring; the encoder thread does everything
// that may block (encoding, writing, closing files), so a slow disk never costs a sample.
//
// Segments are cut on exact frames: cut() tells the encoder thread at which absolute frame the
// running file ends; the encoder writes every frame before it to the old file, finishes that
// file (Info tag) and writes the very next frame to the new one. Decoding the files one after
// another gives back every captured frame, none twice.
//
// Threads: every public method is called on the control thread. The encoder thread owns the
// running Mp3Writer; the two meet only in cutFrame_ (atomic) and the mutex-guarded hand-over
// slots below, never on the capture path.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/capture.h"
#include "core/audio/mp3_writer.h"
#include "core/audio/ring_buffer.h"
#include "core/audio/signal_tap.h"
#include "core/recorder/station_alarm.h"

namespace zvt {

// A segment file the encoder has finished (or given up on).
struct ClosedSegment {
    std::filesystem::path file;
    std::string startStamp, endStamp;
    std::uint64_t frames = 0;  // frames written to it
    bool complete = true;      // false: a write error ended it early (see the log)
};

class StationEngine {
  public:
    // `name` ("R1", "R2") prefixes log lines. The ring holds `ringSeconds` of audio.
    explicit StationEngine(std::string name, double ringSeconds = 8.0);
    ~StationEngine();
    StationEngine(const StationEngine&) = delete;
    StationEngine& operator=(const StationEngine&) = delete;

    // Starts the encoder thread on the first segment's writer (already created); with
    // `realtime` the thread asks for real-time scheduling (and logs a refusal once).
    void open(std::unique_ptr<Mp3Writer> writer, const std::string& startStamp, int panning,
              bool realtime = false);
    // Starts live capture into the ring. Throws CaptureError.
    void startCapture(CaptureBackend& backend, const CaptureDevice& device);
    // File mode: appends frames, waiting while the ring is full (nothing is dropped).
    void feed(const pcm::Frame* frames, std::size_t count);
    // Ends the running segment at absolute frame `frame` (or where the encoder already is, if
    // it has passed it) and continues into `next`, a writer for the next segment's file;
    // nullptr when that file could not be created: the station then drops audio, counting it,
    // until the next cut. While the source is lost, a cut past the frame where capture
    // stopped falls on that frame.
    void cut(std::uint64_t frame, std::unique_ptr<Mp3Writer> next, const std::string& endStamp,
             const std::string& nextStartStamp);
    // Ends capture: no frame arrives after this returns.
    void stopCapture();

    // Live capture has failed (its source vanished): capture is stopped, the running segment
    // ends with the last frame that arrived (as `endStamp`), and no file is written until
    // resume(). Idempotent while lost.
    void captureLost(const std::string& endStamp);
    bool isCaptureLost() const { return lostAt_.load(std::memory_order_acquire) != kNoCut; }
    // Starts opening the source again after captureLost(), on a thread of its own, so that a
    // sound server slow to answer never holds the control thread. `backend` must outlive the
    // attempt (stopCapture() waits for it).
    void beginReopen(CaptureBackend& backend, const CaptureDevice& device);
    bool isReopening() const { return reopening_.valid(); }
    // The attempt's outcome once it has one: true when the source is open again (its frames
    // wait in the ring until resume()), false with the cause in `why`; nullopt while it runs.
    std::optional<bool> reopenResult(std::string& why);
    // Writes the frames from the reopening on into `next` (a new segment starting with
    // `startStamp`); nullptr: drops them, counting, until the next cut.
    void resume(std::unique_ptr<Mp3Writer> next, const std::string& startStamp);

    // Dead air: the rule applies from the next open().
    void setSilenceRule(const SilenceRule& rule) { silenceRule_ = rule; }
    // Whether the recorded audio has been below the rule's level for longer than its time.
    bool silent() const { return silent_.load(std::memory_order_relaxed); }
    // The level of the latest block of recorded audio (about 0.1 s), dBFS; -200 before any.
    double levelDbfs() const { return levelCentiDb_.load(std::memory_order_relaxed) / 100.0; }
    // Lets the encoder take every frame still in the ring, finishes the running file and joins
    // the thread; the file is then among takeClosed().
    void close(const std::string& endStamp);

    // Segments finished since the last call.
    std::vector<ClosedSegment> takeClosed();
    // A new fault since the last call ("" when none): capture failure or encoder error.
    std::string takeFault();

    bool isOpen() const { return thread_.joinable(); }
    bool captureFailed() const { return capture_ != nullptr && capture_->failed(); }
    std::uint64_t framesCaptured() const { return ring_.writePosition(); }
    std::uint64_t droppedFrames() const { return ring_.droppedFrames(); }
    // Times the sound server reported that it had to drop captured audio for us.
    std::uint64_t serverOverflows() const { return capture_ ? capture_->overflows() : 0; }
    std::uint64_t framesUnwritten() const { return unwritten_.load(std::memory_order_relaxed); }
    std::filesystem::path workingFile() const;
    const std::string& name() const { return name_; }
    // The latest recorded frames (after the volume stage), for displays and level checks.
    const SignalTap& tap() const { return tap_; }

  private:
    void encoderLoop();
    void performCut();
    void measureLevel(const pcm::Frame* frames, std::size_t count);
    void finishWriter(const std::string& endStamp);
    void setFault(const std::string& text);

    struct PendingCut {
        std::unique_ptr<Mp3Writer> next;
        std::string endStamp, nextStartStamp;
    };

    static constexpr std::uint64_t kNoCut = UINT64_MAX;

    std::string name_;
    FrameRing ring_;
    SignalTap tap_;  // written by the encoder thread only
    std::unique_ptr<CaptureStream> capture_;
    std::future<std::unique_ptr<CaptureStream>> reopening_;  // control thread only
    int panning_ = 0;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<std::uint64_t> cutFrame_{kNoCut};
    std::atomic<std::uint64_t> unwritten_{0};  // frames dropped for want of a file
    bool captureFaultReported_ = false;
    // While the source is lost: the frame where capture stopped; the encoder reads no further.
    std::atomic<std::uint64_t> lostAt_{kNoCut};
    SilenceRule silenceRule_;
    std::atomic<bool> silent_{false};
    std::atomic<int> levelCentiDb_{-20000};

    // Encoder thread only.
    SilenceDetector silence_;
    std::unique_ptr<Mp3Writer> writer_;
    std::string startStamp_;
    bool writeFailed_ = false;
    std::string finalEndStamp_;

    mutable std::mutex mutex_;  // guards the members below
    PendingCut pending_;
    std::vector<ClosedSegment> closed_;
    std::string fault_;
    std::filesystem::path current_;
};

}  // namespace zvt
