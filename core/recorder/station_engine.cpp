#include "core/recorder/station_engine.h"

#include <chrono>
#include <vector>

#include "core/audio/panning.h"
#include "core/platform/log.h"

namespace zvt {

namespace {
constexpr std::size_t kChunkFrames = 4096;
}

StationEngine::StationEngine(std::string name, double ringSeconds)
    : name_(std::move(name)), ring_(static_cast<std::size_t>(ringSeconds * pcm::kRate)) {}

StationEngine::~StationEngine() {
    stopCapture();
    if (isOpen()) close();
}

void StationEngine::open(const std::filesystem::path& workingFile, const Mp3Settings& mp3,
                         int panning) {
    if (isOpen()) close();
    ring_.reset();
    encoded_ = 0;
    diskFull_ = false;
    stopRequested_ = false;
    captureFaultReported_ = false;
    completed_ = true;
    writer_ = std::make_unique<Mp3Writer>(workingFile, mp3);  // throws when it cannot be made
    path_ = workingFile;
    panning_ = panning;
    thread_ = std::thread([this] { encoderLoop(); });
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

void StationEngine::stopCapture() {
    if (capture_) {
        capture_->stop();
        capture_.reset();
    }
}

bool StationEngine::close() {
    stopCapture();
    if (!thread_.joinable()) return completed_;
    stopRequested_.store(true, std::memory_order_release);
    ring_.wake();
    thread_.join();
    return completed_;
}

std::string StationEngine::takeFault() {
    if (capture_ && capture_->failed() && !captureFaultReported_) {
        captureFaultReported_ = true;
        return "capture failed: " + capture_->failure();
    }
    std::lock_guard lock(faultMutex_);
    std::string f;
    f.swap(fault_);
    return f;
}

void StationEngine::setFault(const std::string& text) {
    std::lock_guard lock(faultMutex_);
    fault_ = text;
}

void StationEngine::encoderLoop() {
    std::vector<pcm::Frame> chunk(kChunkFrames);
    bool writing = true;
    for (;;) {
        std::size_t n = ring_.read(chunk.data(), chunk.size());
        if (n == 0) {
            if (stopRequested_.load(std::memory_order_acquire) &&
                ring_.readPosition() == ring_.writePosition())
                break;
            ring_.waitForData(100);
            continue;
        }
        if (!writing) continue;  // the file has failed: drain the ring so capture never stalls
        applyPanning(chunk.data(), n, panning_);
        try {
            writer_->encode(chunk.data(), n);
            encoded_.fetch_add(n, std::memory_order_relaxed);
            if (writer_->diskFull() && !diskFull_.exchange(true)) {
                setFault("disk full: " + path_.string() + " closed early");
            }
        } catch (const std::exception& e) {
            setFault(e.what());
            writing = false;
        }
    }
    try {
        writer_->finish();
    } catch (const std::exception& e) {
        setFault(e.what());
        completed_ = false;
    }
    if (!writing) completed_ = false;
    writer_.reset();
}

}  // namespace zvt
