#include "core/recorder/station_engine.h"

#include <chrono>

#include "core/audio/panning.h"
#include "core/platform/log.h"
#include "core/platform/priority.h"

namespace zvt {

namespace {
constexpr std::size_t kChunkFrames = 4096;
// Below the sound server's own real-time threads, above everything else.
constexpr int kEncoderRealtimePriority = 10;
}  // namespace

StationEngine::StationEngine(std::string name, double ringSeconds)
    : name_(std::move(name)), ring_(static_cast<std::size_t>(ringSeconds * pcm::kRate)) {}

StationEngine::~StationEngine() {
    stopCapture();
    if (isOpen()) close("");
}

void StationEngine::open(std::unique_ptr<Mp3Writer> writer, const std::string& startStamp,
                         int panning, bool realtime) {
    ring_.reset();
    tap_.clear();
    stopRequested_ = false;
    cutFrame_ = kNoCut;
    unwritten_ = 0;
    captureFaultReported_ = false;
    writeFailed_ = false;
    panning_ = panning;
    {
        std::lock_guard lock(mutex_);
        current_ = writer ? writer->path() : std::filesystem::path();
    }
    writer_ = std::move(writer);
    startStamp_ = startStamp;
    thread_ = std::thread([this, realtime] {
        std::string why;
        if (realtime && !makeCurrentThreadRealtime(kEncoderRealtimePriority, &why))
            log::warning(name_ + ": the encoder thread keeps normal scheduling: " + why);
        encoderLoop();
    });
}

void StationEngine::startCapture(CaptureBackend& backend, const CaptureDevice& device) {
    capture_ = backend.start(device, ring_);
}

void StationEngine::feed(const pcm::Frame* frames, std::size_t count) {
    while (count > 0) {
        std::size_t space = ring_.freeSpace();
        if (space == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            continue;
        }
        std::size_t n = ring_.write(frames, std::min(space, count));
        frames += n;
        count -= n;
    }
}

void StationEngine::cut(std::uint64_t frame, std::unique_ptr<Mp3Writer> next,
                        const std::string& endStamp, const std::string& nextStartStamp) {
    // A cut still pending (the encoder has not reached it) is completed first, so that no
    // segment is skipped.
    while (cutFrame_.load(std::memory_order_acquire) != kNoCut && isOpen())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        std::lock_guard lock(mutex_);
        pending_.next = std::move(next);
        pending_.endStamp = endStamp;
        pending_.nextStartStamp = nextStartStamp;
    }
    cutFrame_.store(frame, std::memory_order_release);
    ring_.wake();
}

void StationEngine::stopCapture() {
    if (capture_) {
        capture_->stop();
        capture_.reset();
    }
}

void StationEngine::close(const std::string& endStamp) {
    stopCapture();
    if (!thread_.joinable()) return;
    finalEndStamp_ = endStamp;
    stopRequested_.store(true, std::memory_order_release);
    ring_.wake();
    thread_.join();
}

std::vector<ClosedSegment> StationEngine::takeClosed() {
    std::lock_guard lock(mutex_);
    std::vector<ClosedSegment> out;
    out.swap(closed_);
    return out;
}

std::string StationEngine::takeFault() {
    if (captureFailed() && !captureFaultReported_) {
        captureFaultReported_ = true;
        return "capture failed: " + capture_->failure();
    }
    std::lock_guard lock(mutex_);
    std::string f;
    f.swap(fault_);
    return f;
}

std::filesystem::path StationEngine::workingFile() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void StationEngine::setFault(const std::string& text) {
    std::lock_guard lock(mutex_);
    fault_ = fault_.empty() ? text : fault_ + "; " + text;
}

// Encoder thread: finishes the running file and records it as closed.
void StationEngine::finishWriter(const std::string& endStamp) {
    if (!writer_) return;
    ClosedSegment seg;
    seg.file = writer_->path();
    seg.startStamp = startStamp_;
    seg.endStamp = endStamp;
    seg.frames = writer_->framesEncoded();
    try {
        writer_->finish();
    } catch (const std::exception& e) {
        setFault(e.what());
        seg.complete = false;
    }
    if (writeFailed_) seg.complete = false;
    writer_.reset();
    writeFailed_ = false;
    std::lock_guard lock(mutex_);
    closed_.push_back(std::move(seg));
    current_.clear();
}

// Encoder thread: the cut frame has been reached.
void StationEngine::performCut() {
    PendingCut cut;
    {
        std::lock_guard lock(mutex_);
        cut = std::move(pending_);
        pending_ = {};
    }
    finishWriter(cut.endStamp);
    writer_ = std::move(cut.next);
    startStamp_ = cut.nextStartStamp;
    {
        std::lock_guard lock(mutex_);
        current_ = writer_ ? writer_->path() : std::filesystem::path();
    }
    cutFrame_.store(kNoCut, std::memory_order_release);
}

void StationEngine::encoderLoop() {
    std::vector<pcm::Frame> chunk(kChunkFrames);
    for (;;) {
        const std::uint64_t cutAt = cutFrame_.load(std::memory_order_acquire);
        if (cutAt != kNoCut && ring_.readPosition() >= cutAt) {
            performCut();
            continue;
        }
        std::size_t n = ring_.read(chunk.data(), chunk.size(), cutAt);
        if (n == 0) {
            if (stopRequested_.load(std::memory_order_acquire) &&
                ring_.readPosition() == ring_.writePosition()) {
                // A cut beyond the last frame can only be completed now.
                if (cutFrame_.load(std::memory_order_acquire) != kNoCut) performCut();
                break;
            }
            ring_.waitForData(100);  // false only means "nothing now": keep looping
            continue;
        }
        applyPanning(chunk.data(), n, panning_);
        tap_.push(chunk.data(), n);
        if (!writer_ || writeFailed_) {
            // No file to write to: drain so capture never stalls, and count what is lost.
            unwritten_.fetch_add(n, std::memory_order_relaxed);
            continue;
        }
        try {
            bool wasFull = writer_->diskFull();
            writer_->encode(chunk.data(), n);
            if (writer_->diskFull() && !wasFull)
                setFault("disk full: " + writer_->path().string() + " was closed early");
            if (writer_->diskFull()) unwritten_.fetch_add(n, std::memory_order_relaxed);
        } catch (const std::exception& e) {
            setFault(e.what());
            writeFailed_ = true;
        }
    }
    finishWriter(finalEndStamp_);
}

}  // namespace zvt
