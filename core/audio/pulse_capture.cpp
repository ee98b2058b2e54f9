// Capture through libpulse: a threaded main loop per connection; the record stream's read
// callback runs on that loop's thread and only copies into the station's FrameRing.

#include <pulse/introspect.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/capture.h"
#include "core/audio/pulse_session.h"

namespace zvt {

namespace {

// Fragment size asked of the server: small enough that the ring fills smoothly.
constexpr pa_usec_t kFragment = 25 * PA_USEC_PER_MSEC;

constexpr pa_sample_spec kSpec{PA_SAMPLE_S16NE, pcm::kRate, pcm::kChannels};

class PulseCaptureStream final : public CaptureStream {
  public:
    PulseCaptureStream(const std::string& clientName, const CaptureDevice& device, FrameRing& ring)
        : ring_(ring), source_(device.id) {
        session_ = connectSession<CaptureError>(clientName, "zvt-pulse");
        try {
            open();
        } catch (...) {
            teardown();
            throw;
        }
    }

    ~PulseCaptureStream() override { stop(); }

    void stop() noexcept override {
        const std::lock_guard<std::mutex> guard(stopMutex_);
        teardown();
    }

    bool failed() const noexcept override { return failed_.load(std::memory_order_acquire); }

    std::string failure() const override {
        const std::lock_guard<std::mutex> guard(failureMutex_);
        return failure_;
    }

    std::uint64_t overflows() const noexcept override {
        return overflows_.load(std::memory_order_relaxed);
    }

  private:
    void open() {
        LoopLock lock(session_->loop());
        stream_ = session_->newStream("capture", kSpec);
        if (!stream_) throw CaptureError(cannotOpen(session_->error()));
        pa_stream_set_state_callback(stream_, &PulseCaptureStream::onStreamState, this);
        pa_stream_set_read_callback(stream_, &PulseCaptureStream::onRead, this);
        pa_stream_set_overflow_callback(stream_, &PulseCaptureStream::onOverflow, this);
        session_->observe(&PulseCaptureStream::onContextState, this);

        pa_buffer_attr attr = serverChosenBuffer();
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &kSpec));
        // DONT_MOVE: when the source goes away the stream fails instead of being moved to
        // another source, which would record the wrong signal without anyone noticing.
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        const char* dev = source_.empty() ? nullptr : source_.c_str();
        if (pa_stream_connect_record(stream_, dev, &attr, flags) < 0)
            throw CaptureError(cannotOpen(session_->error()));
        if (const std::string cause = session_->awaitReady(stream_); !cause.empty())
            throw CaptureError(cannotOpen(cause));
        running_ = true;
    }

    std::string cannotOpen(const std::string& cause) const {
        return "capture source '" + source_ + "' cannot be opened: " + cause;
    }

    // Stops the stream and the connection; afterwards no callback can touch the ring. Callers
    // serialise (stopMutex_, or the constructor).
    void teardown() noexcept {
        if (!session_) return;
        {
            LoopLock lock(session_->loop());
            running_ = false;
            session_->observe(nullptr, nullptr);
            releaseStream(stream_);
        }
        session_.reset();
    }

    // Loop thread, loop lock held. Real-time path: copies whole fragments into the ring and
    // nothing else. Record fragments are always whole frames (libpulse aligns its record
    // queue to the frame size).
    static void onRead(pa_stream* s, std::size_t, void* userdata) {
        auto* self = static_cast<PulseCaptureStream*>(userdata);
        for (;;) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0) return;  // the state callback reports it
            if (bytes == 0) return;                            // nothing more queued
            const std::size_t frames = bytes / pcm::kBytesPerFrame;
            if (data) {
                self->ring_.write(static_cast<const pcm::Frame*>(data), frames);
            } else {
                self->ring_.writeSilence(frames);  // a hole: keep the timeline
            }
            pa_stream_drop(s);
        }
    }

    static void onOverflow(pa_stream*, void* userdata) {
        static_cast<PulseCaptureStream*>(userdata)->overflows_.fetch_add(1,
                                                                         std::memory_order_relaxed);
    }

    // Loop thread. After a successful start, a stream that leaves the good states has lost
    // its source (unplugged, module unloaded) or its server.
    static void onStreamState(pa_stream* s, void* userdata) {
        auto* self = static_cast<PulseCaptureStream*>(userdata);
        PulseSession& session = *self->session_;
        session.signal();
        if (!self->running_ || PA_STREAM_IS_GOOD(pa_stream_get_state(s))) return;
        const std::string source = "capture source '" + self->source_ + "'";
        self->fail(session.streamEnded(source, source));
    }

    static void onContextState(void* userdata) {
        auto* self = static_cast<PulseCaptureStream*>(userdata);
        PulseSession& session = *self->session_;
        if (!self->running_ || PA_CONTEXT_IS_GOOD(pa_context_get_state(session.context()))) return;
        self->fail(session.connectionLost());
    }

    // Loop thread. Keeps the first cause.
    void fail(std::string cause) {
        {
            const std::lock_guard<std::mutex> guard(failureMutex_);
            if (failed_.load(std::memory_order_relaxed)) return;
            failure_ = std::move(cause);
            failed_.store(true, std::memory_order_release);
        }
        running_ = false;
        ring_.wake();  // let the consumer notice now rather than at its next timeout
    }

    FrameRing& ring_;
    const std::string source_;
    std::unique_ptr<PulseSession> session_;
    pa_stream* stream_ = nullptr;  // guarded by the loop lock
    bool running_ = false;         // guarded by the loop lock: started and not yet stopped
    std::mutex stopMutex_;
    std::atomic<bool> failed_{false};
    std::atomic<std::uint64_t> overflows_{0};
    mutable std::mutex failureMutex_;
    std::string failure_;  // guarded by failureMutex_
};

class PulseCaptureBackend final : public CaptureBackend {
  public:
    explicit PulseCaptureBackend(std::string clientName) : clientName_(std::move(clientName)) {}

    std::vector<CaptureDevice> listDevices() override {
        const auto session = connectSession<CaptureError>(clientName_, "zvt-pulse");
        LoopLock lock(session->loop());
        Listing listing{session.get(), {}, false, false};
        pa_operation* op = pa_context_get_source_info_list(session->context(), &onSource, &listing);
        if (!op) throw CaptureError("cannot list the capture sources: " + session->error());
        if (!session->finish(op, [&listing] { return listing.done; }))
            throw CaptureError(std::string("cannot list the capture sources: ") + kNoAnswer);
        if (listing.error)
            throw CaptureError("cannot list the capture sources: " + session->error());
        std::stable_sort(listing.sources.begin(), listing.sources.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<CaptureDevice> devices;
        devices.reserve(listing.sources.size());
        for (auto& [index, device] : listing.sources) devices.push_back(std::move(device));
        return devices;
    }

    std::unique_ptr<CaptureStream> start(const CaptureDevice& device, FrameRing& ring) override {
        return std::make_unique<PulseCaptureStream>(clientName_, device, ring);
    }

    bool soundServer() const override { return true; }

  private:
    struct Listing {
        PulseSession* session;
        std::vector<std::pair<std::uint32_t, CaptureDevice>> sources;
        bool done;
        bool error;
    };

    static void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* listing = static_cast<Listing*>(userdata);
        if (eol != 0) {
            listing->error = eol < 0;
            listing->done = true;
            listing->session->signal();
            return;
        }
        listing->sources.emplace_back(info->index,
                                      CaptureDevice{info->name ? info->name : "",
                                                    info->description ? info->description : ""});
    }

    std::string clientName_;
};

}  // namespace

std::unique_ptr<CaptureBackend> makePulseCaptureBackend(const std::string& clientName) {
    return std::make_unique<PulseCaptureBackend>(clientName);
}

}  // namespace zvt
