#pragma once
// One station's chain: capture -> ring -> encoder thread (volume stage, MP3 encoder, segment
// file). The capture callback only copies into the ring; the encoder thread does everything
// that may block (encoding, writing, closing files), so a slow disk never costs a sample.
//
// Threads: open(), startCapture(), feed(), stopCapture(), close() and the accessors are called
// on the control thread. The encoder thread owns the Mp3Writer; the control thread reaches it
// only through the atomics and the mutex-guarded fault text below.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/audio/capture.h"
#include "core/audio/mp3_writer.h"
#include "core/audio/ring_buffer.h"

namespace zvt {

class StationEngine {
public:
    // `name` ("R1", "R2") prefixes log lines. The ring holds `ringSeconds` of audio.
    StationEngine(std::string name, double ringSeconds = 8.0);
    ~StationEngine();
    StationEngine(const StationEngine&) = delete;
    StationEngine& operator=(const StationEngine&) = delete;

    // Creates the working file and starts the encoder thread. Throws Mp3Error when the file
    // cannot be created.
    void open(const std::filesystem::path& workingFile, const Mp3Settings& mp3, int panning);
    // Starts live capture into the ring. Throws CaptureError.
    void startCapture(CaptureBackend& backend, const CaptureDevice& device);
    // File mode: appends frames, waiting while the ring is full (nothing is dropped).
    void feed(const pcm::Frame* frames, std::size_t count);
    // Ends capture: no frame arrives after this returns.
    void stopCapture();
    // Lets the encoder take every frame still in the ring, finishes the file (Info tag) and
    // joins the thread. Returns false when the file could not be completed (see fault()).
    bool close();

    bool isOpen() const { return thread_.joinable(); }
    bool capturing() const { return capture_ != nullptr && !capture_->failed(); }
    const std::filesystem::path& workingFile() const { return path_; }

    std::uint64_t framesCaptured() const { return ring_.writePosition(); }
    std::uint64_t droppedFrames() const { return ring_.droppedFrames(); }
    std::uint64_t framesEncoded() const { return encoded_.load(std::memory_order_relaxed); }
    bool diskFull() const { return diskFull_.load(std::memory_order_relaxed); }
    // A new fault since the last call ("" when none): capture failure or encoder error.
    std::string takeFault();
    const std::string& name() const { return name_; }

private:
    void encoderLoop();
    void setFault(const std::string& text);

    std::string name_;
    FrameRing ring_;
    std::unique_ptr<CaptureStream> capture_;
    std::unique_ptr<Mp3Writer> writer_;  // owned by the encoder thread while it runs
    std::filesystem::path path_;
    int panning_ = 0;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<std::uint64_t> encoded_{0};
    std::atomic<bool> diskFull_{false};
    bool captureFaultReported_ = false;

    std::mutex faultMutex_;
    std::string fault_;
    bool completed_ = true;
};

}  // namespace zvt
