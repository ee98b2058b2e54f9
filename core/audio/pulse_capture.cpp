// Capture through libpulse: a threaded main loop per connection; the record stream's read
// callback runs on that loop's thread and only copies into the station's FrameRing.

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/capture.h"

namespace zvt {

namespace {

// How long connecting, listing and opening may take before the server counts as stuck.
constexpr pa_usec_t kAnswerTimeout = 5 * PA_USEC_PER_SEC;
// Fragment size asked of the server: small enough that the ring fills smoothly.
constexpr pa_usec_t kFragment = 25 * PA_USEC_PER_MSEC;

constexpr pa_sample_spec kSpec{PA_SAMPLE_S16NE, pcm::kRate, pcm::kChannels};

std::string describe(pa_context* c) {
    return pa_strerror(pa_context_errno(c));
}

// Holds a threaded main loop's lock for a scope.
class LoopLock {
  public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) {
        pa_threaded_mainloop_lock(loop_);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

  private:
    pa_threaded_mainloop* loop_;
};

// One connection to the sound server with its event thread. Constructed connected (or it
// throws); destroyed disconnected, with the thread stopped, so no callback runs afterwards.
class PulseSession {
  public:
    // Called on the loop thread whenever the context changes state.
    using StateObserver = void (*)(void* userdata);

    explicit PulseSession(const std::string& clientName) {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) throw CaptureError("cannot connect to the sound server: out of memory");
        pa_threaded_mainloop_set_name(loop_, "zvt-pulse");
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName.c_str());
        if (!context_) {
            pa_threaded_mainloop_free(loop_);
            throw CaptureError("cannot connect to the sound server: out of memory");
        }
        pa_context_set_state_callback(context_, &PulseSession::onContextState, this);
        try {
            connect();
        } catch (...) {
            close();
            throw;
        }
    }

    ~PulseSession() { close(); }
    PulseSession(const PulseSession&) = delete;
    PulseSession& operator=(const PulseSession&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    // Loop lock held. Sets the function told about context state changes (nullptr: none).
    void observe(StateObserver observer, void* userdata) {
        observer_ = observer;
        observerData_ = userdata;
    }

    // Loop lock held. Waits until done() holds; false when the timeout passed first.
    template <class Done>
    bool wait(Done done, pa_usec_t timeout) {
        Timer timer{loop_, false};
        pa_time_event* event =
            pa_context_rttime_new(context_, pa_rtclock_now() + timeout, &onTimer, &timer);
        while (!done() && !timer.fired) pa_threaded_mainloop_wait(loop_);
        if (event) pa_threaded_mainloop_get_api(loop_)->time_free(event);
        return done();
    }

  private:
    struct Timer {
        pa_threaded_mainloop* loop;
        bool fired;
    };

    static void onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
        auto* timer = static_cast<Timer*>(userdata);
        timer->fired = true;
        pa_threaded_mainloop_signal(timer->loop, 0);
    }

    static void onContextState(pa_context*, void* userdata) {
        auto* self = static_cast<PulseSession*>(userdata);
        pa_threaded_mainloop_signal(self->loop_, 0);
        if (self->observer_) self->observer_(self->observerData_);
    }

    void connect() {
        if (pa_threaded_mainloop_start(loop_) < 0)
            throw CaptureError("cannot connect to the sound server: cannot start its thread");
        LoopLock lock(loop_);
        // A null server means the default: PULSE_SERVER, then client.conf, then the session's.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
            throw CaptureError("cannot connect to the sound server: " + describe(context_));
        const bool settled = wait(
            [this] {
                const pa_context_state_t s = pa_context_get_state(context_);
                return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
            },
            kAnswerTimeout);
        if (!settled)
            throw CaptureError("cannot connect to the sound server: no answer within 5 s");
        if (pa_context_get_state(context_) != PA_CONTEXT_READY)
            throw CaptureError("cannot connect to the sound server: " + describe(context_));
    }

    void close() noexcept {
        if (!loop_) return;
        {
            LoopLock lock(loop_);
            observer_ = nullptr;
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_stop(loop_);  // no-op when never started
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    StateObserver observer_ = nullptr;
    void* observerData_ = nullptr;
};

class PulseCaptureStream final : public CaptureStream {
  public:
    PulseCaptureStream(const std::string& clientName, const CaptureDevice& device, FrameRing& ring)
        : ring_(ring), source_(device.id) {
        session_ = std::make_unique<PulseSession>(clientName);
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
        pa_context* c = session_->context();
        LoopLock lock(session_->loop());
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        stream_ = pa_stream_new(c, "capture", &kSpec, &map);
        if (!stream_) throw CaptureError(cannotOpen(describe(c)));
        pa_stream_set_state_callback(stream_, &PulseCaptureStream::onStreamState, this);
        pa_stream_set_read_callback(stream_, &PulseCaptureStream::onRead, this);
        pa_stream_set_overflow_callback(stream_, &PulseCaptureStream::onOverflow, this);
        session_->observe(&PulseCaptureStream::onContextState, this);

        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &kSpec));
        // DONT_MOVE: when the source goes away the stream fails instead of being moved to
        // another source, which would record the wrong signal without anyone noticing.
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        const char* dev = source_.empty() ? nullptr : source_.c_str();
        if (pa_stream_connect_record(stream_, dev, &attr, flags) < 0)
            throw CaptureError(cannotOpen(describe(c)));
        const bool settled = session_->wait(
            [this] {
                const pa_stream_state_t s = pa_stream_get_state(stream_);
                return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
            },
            kAnswerTimeout);
        if (!settled) throw CaptureError(cannotOpen("no answer within 5 s"));
        if (pa_stream_get_state(stream_) != PA_STREAM_READY)
            throw CaptureError(cannotOpen(describe(c)));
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
            if (stream_) {
                pa_stream_set_read_callback(stream_, nullptr, nullptr);
                pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
                stream_ = nullptr;
            }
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
        pa_threaded_mainloop_signal(self->session_->loop(), 0);
        if (!self->running_ || PA_STREAM_IS_GOOD(pa_stream_get_state(s))) return;
        pa_context* c = self->session_->context();
        if (pa_context_get_state(c) != PA_CONTEXT_READY) {
            self->fail("connection to the sound server lost: " + describe(c));
        } else if (pa_context_errno(c) == PA_ERR_KILLED) {
            self->fail("capture source '" + self->source_ + "' disappeared (" + describe(c) + ")");
        } else {
            self->fail("capture source '" + self->source_ + "' stopped: " + describe(c));
        }
    }

    static void onContextState(void* userdata) {
        auto* self = static_cast<PulseCaptureStream*>(userdata);
        pa_context* c = self->session_->context();
        if (!self->running_ || PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) return;
        self->fail("connection to the sound server lost: " + describe(c));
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
        PulseSession session(clientName_);
        LoopLock lock(session.loop());
        Listing listing{session.loop(), {}, false, false};
        pa_operation* op = pa_context_get_source_info_list(session.context(), &onSource, &listing);
        if (!op)
            throw CaptureError("cannot list the capture sources: " + describe(session.context()));
        const bool done = session.wait([&listing] { return listing.done; }, kAnswerTimeout);
        if (!done) pa_operation_cancel(op);
        pa_operation_unref(op);
        if (!done) throw CaptureError("cannot list the capture sources: no answer within 5 s");
        if (listing.error)
            throw CaptureError("cannot list the capture sources: " + describe(session.context()));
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
        pa_threaded_mainloop* loop;
        std::vector<std::pair<std::uint32_t, CaptureDevice>> sources;
        bool done;
        bool error;
    };

    static void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* listing = static_cast<Listing*>(userdata);
        if (eol != 0) {
            listing->error = eol < 0;
            listing->done = true;
            pa_threaded_mainloop_signal(listing->loop, 0);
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
