#include "core/recorder/station_engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>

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
    lostAt_ = kNoCut;
    silence_ = SilenceDetector(silenceRule_);
    silent_ = false;
    levelCentiDb_ = -20000;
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
    // While the source is lost the encoder is held at lostAt_ and reads no further, though a
    // reopened capture may already be writing past it: a cut beyond the hold would never be
    // reached, and the next cut (resume()'s) would wait for it forever. Nothing is recorded
    // after the hold until resume(), so the cut falls on it.
    const std::uint64_t heldAt = lostAt_.load(std::memory_order_acquire);
    if (heldAt != kNoCut && frame > heldAt) frame = heldAt;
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
    if (reopening_.valid()) {
        // An attempt still under way: its stream, if it opened, is stopped like any other.
        try {
            capture_ = reopening_.get();
        } catch (const std::exception&) {
        }
    }
    if (capture_) {
        capture_->stop();
        capture_.reset();
    }
}

void StationEngine::captureLost(const std::string& endStamp) {
    if (isCaptureLost()) return;
    stopCapture();
    const std::uint64_t at = ring_.writePosition();
    // Hold the encoder at the last frame before the cut is posted: frames of a reopened
    // capture must never reach the file that ends here.
    lostAt_.store(at, std::memory_order_release);
    cut(at, nullptr, endStamp, "");
}

void StationEngine::beginReopen(CaptureBackend& backend, const CaptureDevice& device) {
    if (reopening_.valid()) return;
    stopCapture();
    reopening_ = std::async(std::launch::async,
                            [&backend, device, this] { return backend.start(device, ring_); });
}

std::optional<bool> StationEngine::reopenResult(std::string& why) {
    if (!reopening_.valid() ||
        reopening_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return std::nullopt;
    try {
        capture_ = reopening_.get();
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
    captureFaultReported_ = false;
    return true;
}

void StationEngine::resume(std::unique_ptr<Mp3Writer> next, const std::string& startStamp) {
    const std::uint64_t at = lostAt_.load(std::memory_order_acquire);
    if (at == kNoCut) return;
    cut(at, std::move(next), "", startStamp);
    lostAt_.store(kNoCut, std::memory_order_release);
    ring_.wake();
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

// Encoder thread: the level of a block and the dead-air state.
void StationEngine::measureLevel(const pcm::Frame* frames, std::size_t count) {
    double left = 0, right = 0;
    for (std::size_t i = 0; i < count; ++i) {
        left += static_cast<double>(frames[i].left) * frames[i].left;
        right += static_cast<double>(frames[i].right) * frames[i].right;
    }
    const double level = blockLevelDbfs(left, right, count);
    levelCentiDb_.store(static_cast<int>(std::lround(level * 100)), std::memory_order_relaxed);
    if (auto change = silence_.feed(level, static_cast<double>(count) * 1000.0 / pcm::kRate))
        silent_.store(*change, std::memory_order_relaxed);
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
        // The hold is read first: resume() posts its cut before it lifts the hold, so a lifted
        // hold is never seen without that cut.
        const std::uint64_t heldAt = lostAt_.load(std::memory_order_acquire);
        const std::uint64_t cutAt = cutFrame_.load(std::memory_order_acquire);
        if (cutAt != kNoCut && ring_.readPosition() >= cutAt) {
            performCut();
            continue;
        }
        std::size_t n = ring_.read(chunk.data(), chunk.size(), std::min(cutAt, heldAt));
        if (n == 0) {
            if (heldAt != kNoCut && ring_.readPosition() >= heldAt &&
                !stopRequested_.load(std::memory_order_acquire) &&
                cutFrame_.load(std::memory_order_acquire) == kNoCut) {
                // Held while the source is lost: the reopened capture's frames wait.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (stopRequested_.load(std::memory_order_acquire) &&
                (ring_.readPosition() == ring_.writePosition() ||
                 (heldAt != kNoCut && ring_.readPosition() >= heldAt))) {
                // A cut beyond the last frame can only be completed now.
                if (cutFrame_.load(std::memory_order_acquire) != kNoCut) performCut();
                break;
            }
            ring_.waitForData(100);  // false only means "nothing now": keep looping
            continue;
        }
        applyPanning(chunk.data(), n, panning_);
        tap_.push(chunk.data(), n);
        measureLevel(chunk.data(), n);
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
