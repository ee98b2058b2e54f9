// Playback through libpulse: a threaded main loop per connection. The stream's write callback,
// and a short timer on the same event thread, move frames from the ring into the server's
// buffer and publish how far playback has got. The timer matters: a stream that has asked for
// data and received none (the decoder had not filled the ring yet) is not asked again, so
// something must hand it the frames when they arrive.

#include "core/audio/pulse_playback.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace zvt {

namespace {

// How long connecting, opening and a cork may take before the server counts as stuck.
constexpr pa_usec_t kAnswerTimeout = 5 * PA_USEC_PER_SEC;
// The server's buffer for the stream: enough to ride out a busy moment of the decoder thread,
// short enough that a seek or a new file is heard at once.
constexpr pa_usec_t kTargetLatency = 200 * PA_USEC_PER_MSEC;
// How often the event thread tops up the stream and publishes the played position.
constexpr pa_usec_t kTickInterval = 10 * PA_USEC_PER_MSEC;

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

struct WaitTimer {
    pa_threaded_mainloop* loop;
    bool fired;
};

void onWaitTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
    auto* timer = static_cast<WaitTimer*>(userdata);
    timer->fired = true;
    pa_threaded_mainloop_signal(timer->loop, 0);
}

std::string describe(pa_context* c) {
    return pa_strerror(pa_context_errno(c));
}

}  // namespace

PulsePlayback::PulsePlayback(const std::string& clientName, std::string sink)
    : sink_(std::move(sink)) {
    try {
        connect(clientName);
    } catch (...) {
        disconnect();
        throw;
    }
}

PulsePlayback::~PulsePlayback() {
    close();
    disconnect();
}

std::string PulsePlayback::failure() const {
    const std::lock_guard<std::mutex> guard(failureMutex_);
    return failure_;
}

// Loop lock held. Waits until done() holds; false when the answer time-out passed first.
template <class Done>
bool PulsePlayback::waitFor(Done done) {
    WaitTimer timer{loop_, false};
    pa_time_event* event =
        pa_context_rttime_new(context_, pa_rtclock_now() + kAnswerTimeout, &onWaitTimer, &timer);
    while (!done() && !timer.fired) pa_threaded_mainloop_wait(loop_);
    if (event) pa_threaded_mainloop_get_api(loop_)->time_free(event);
    return done();
}

void PulsePlayback::connect(const std::string& clientName) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) throw PlaybackError("cannot connect to the sound server: out of memory");
    pa_threaded_mainloop_set_name(loop_, "zvt-playback");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName.c_str());
    if (!context_) throw PlaybackError("cannot connect to the sound server: out of memory");
    pa_context_set_state_callback(context_, &PulsePlayback::onContextState, this);
    if (pa_threaded_mainloop_start(loop_) < 0)
        throw PlaybackError("cannot connect to the sound server: cannot start its thread");
    LoopLock lock(loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        throw PlaybackError("cannot connect to the sound server: " + describe(context_));
    const bool settled = waitFor([this] {
        const pa_context_state_t s = pa_context_get_state(context_);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!settled) throw PlaybackError("cannot connect to the sound server: no answer within 5 s");
    if (pa_context_get_state(context_) != PA_CONTEXT_READY)
        throw PlaybackError("cannot connect to the sound server: " + describe(context_));
}

void PulsePlayback::disconnect() noexcept {
    if (!loop_) return;
    if (context_) {
        LoopLock lock(loop_);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_stop(loop_);  // no-op when never started
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

void PulsePlayback::open(FrameRing& ring, unsigned rate) {
    close();
    LoopLock lock(loop_);
    if (pa_context_get_state(context_) != PA_CONTEXT_READY)
        throw PlaybackError("connection to the sound server lost: " + describe(context_));

    const pa_sample_spec spec{PA_SAMPLE_S16NE, rate, pcm::kChannels};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    pa_stream* stream = pa_stream_new(context_, "playback", &spec, &map);
    const std::string target =
        sink_.empty() ? std::string("the default sink") : "sink '" + sink_ + "'";
    if (!stream) throw PlaybackError("cannot play to " + target + ": " + describe(context_));
    stream_ = stream;
    ring_ = &ring;
    rate_ = rate;
    paused_ = true;
    draining_ = false;
    finishing_.store(false, std::memory_order_relaxed);
    drained_.store(false, std::memory_order_relaxed);
    played_.store(0, std::memory_order_relaxed);
    pulled_.store(0, std::memory_order_relaxed);
    firstPull_.store(0, std::memory_order_relaxed);
    underruns_.store(0, std::memory_order_relaxed);
    pa_stream_set_state_callback(stream_, &PulsePlayback::onStreamState, this);
    pa_stream_set_write_callback(stream_, &PulsePlayback::onWrite, this);
    pa_stream_set_underflow_callback(stream_, &PulsePlayback::onUnderflow, this);

    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatency, &spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    // A named sink is what the operator asked for: when it goes, the stream fails instead of
    // playing somewhere else. The default sink may be moved by the desktop's sound settings.
    auto flags = PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                 PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY;
    if (!sink_.empty()) flags |= PA_STREAM_DONT_MOVE;
    const char* dev = sink_.empty() ? nullptr : sink_.c_str();

    auto abandon = [this](const std::string& cause) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
        ring_ = nullptr;
        return PlaybackError(cause);
    };
    if (pa_stream_connect_playback(stream_, dev, &attr, static_cast<pa_stream_flags_t>(flags),
                                   nullptr, nullptr) < 0)
        throw abandon("cannot play to " + target + ": " + describe(context_));
    const bool settled = waitFor([this] {
        const pa_stream_state_t s = pa_stream_get_state(stream_);
        return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    });
    if (!settled) throw abandon("cannot play to " + target + ": no answer within 5 s");
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
        throw abandon("cannot play to " + target + ": " + describe(context_));

    {
        const std::lock_guard<std::mutex> guard(failureMutex_);
        failure_.clear();
    }
    failed_.store(false, std::memory_order_release);
    running_ = true;
    tick_ = pa_context_rttime_new(context_, pa_rtclock_now() + kTickInterval,
                                  &PulsePlayback::onTick, this);
}

void PulsePlayback::close() noexcept {
    if (!loop_) return;
    LoopLock lock(loop_);
    running_ = false;
    if (tick_) {
        pa_threaded_mainloop_get_api(loop_)->time_free(tick_);
        tick_ = nullptr;
    }
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        // Disconnecting cancels the stream's pending operations (a drain), so their callbacks
        // never see the next stream.
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    ring_ = nullptr;
    paused_ = true;
}

void PulsePlayback::pause() {
    cork(true);
}

void PulsePlayback::resume() {
    cork(false);
}

void PulsePlayback::cork(bool on) {
    if (!loop_) return;
    LoopLock lock(loop_);
    if (!stream_ || !running_) return;
    paused_ = on;
    pa_operation* op = pa_stream_cork(stream_, on ? 1 : 0, &PulsePlayback::onSuccess, this);
    if (!op) return;  // the state callbacks report a dead stream or connection
    const bool done = waitFor([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    publishPlayed();
    if (!on) pump();
}

void PulsePlayback::fail(std::string cause) {
    {
        const std::lock_guard<std::mutex> guard(failureMutex_);
        if (failed_.load(std::memory_order_relaxed)) return;
        failure_ = std::move(cause);
        failed_.store(true, std::memory_order_release);
    }
    running_ = false;
}

// Event thread, loop lock held. The real-time path: copies frames from the ring straight into
// the server's buffer, as many as the server wants and the ring holds.
void PulsePlayback::pump() noexcept {
    if (!stream_ || !running_ || !ring_) return;
    for (;;) {
        const std::size_t writable = pa_stream_writable_size(stream_);
        if (writable == static_cast<std::size_t>(-1) || writable < pcm::kBytesPerFrame) return;
        const auto available =
            static_cast<std::size_t>(ring_->writePosition() - ring_->readPosition());
        if (available == 0) return;
        std::size_t bytes =
            std::min(writable / pcm::kBytesPerFrame, available) * pcm::kBytesPerFrame;
        void* data = nullptr;
        if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || !data) return;
        const std::size_t frames =
            ring_->read(static_cast<pcm::Frame*>(data), bytes / pcm::kBytesPerFrame);
        if (frames == 0) {
            pa_stream_cancel_write(stream_);
            return;
        }
        if (pa_stream_write(stream_, data, frames * pcm::kBytesPerFrame, nullptr, 0,
                            PA_SEEK_RELATIVE) < 0)
            return;
        if (firstPull_.load(std::memory_order_relaxed) == 0)
            firstPull_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count(),
                             std::memory_order_release);
        pulled_.fetch_add(frames, std::memory_order_release);
    }
}

// Event thread, loop lock held. The stream's clock counts what the sink has played, net of
// its latency; interpolated between the server's timing reports.
void PulsePlayback::publishPlayed() noexcept {
    if (!stream_) return;
    pa_usec_t usec = 0;
    if (pa_stream_get_time(stream_, &usec) < 0) return;  // no timing report yet
    std::uint64_t frames = usec * rate_ / PA_USEC_PER_SEC;
    frames = std::min(frames, pulled_.load(std::memory_order_relaxed));
    if (frames > played_.load(std::memory_order_relaxed))
        played_.store(frames, std::memory_order_release);
}

void PulsePlayback::tick() noexcept {
    pump();
    publishPlayed();
    // Once the producer is done and the ring is empty, let the server play out the rest even
    // when it is shorter than the start threshold, and report when it is through.
    if (running_ && !draining_ && finishing_.load(std::memory_order_acquire) &&
        ring_->readPosition() == ring_->writePosition()) {
        draining_ = true;
        if (pa_operation* op = pa_stream_drain(stream_, &PulsePlayback::onDrained, this))
            pa_operation_unref(op);
    }
}

void PulsePlayback::onTick(pa_mainloop_api*, pa_time_event* e, const timeval*, void* userdata) {
    auto* self = static_cast<PulsePlayback*>(userdata);
    self->tick();
    pa_context_rttime_restart(self->context_, e, pa_rtclock_now() + kTickInterval);
}

void PulsePlayback::onWrite(pa_stream*, std::size_t, void* userdata) {
    static_cast<PulsePlayback*>(userdata)->pump();
}

void PulsePlayback::onUnderflow(pa_stream*, void* userdata) {
    auto* self = static_cast<PulsePlayback*>(userdata);
    if (!self->finishing_.load(std::memory_order_relaxed))
        self->underruns_.fetch_add(1, std::memory_order_relaxed);
}

void PulsePlayback::onDrained(pa_stream* s, int success, void* userdata) {
    auto* self = static_cast<PulsePlayback*>(userdata);
    if (s != self->stream_ || !success) return;
    self->played_.store(self->pulled_.load(std::memory_order_relaxed), std::memory_order_release);
    self->drained_.store(true, std::memory_order_release);
}

void PulsePlayback::onSuccess(pa_stream*, int, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<PulsePlayback*>(userdata)->loop_, 0);
}

void PulsePlayback::onStreamState(pa_stream* s, void* userdata) {
    auto* self = static_cast<PulsePlayback*>(userdata);
    pa_threaded_mainloop_signal(self->loop_, 0);
    if (!self->running_ || PA_STREAM_IS_GOOD(pa_stream_get_state(s))) return;
    pa_context* c = self->context_;
    if (pa_context_get_state(c) != PA_CONTEXT_READY) {
        self->fail("connection to the sound server lost: " + describe(c));
    } else if (pa_context_errno(c) == PA_ERR_KILLED) {
        self->fail("the playback sink disappeared (" + describe(c) + ")");
    } else {
        self->fail("playback stopped: " + describe(c));
    }
}

void PulsePlayback::onContextState(pa_context* c, void* userdata) {
    auto* self = static_cast<PulsePlayback*>(userdata);
    pa_threaded_mainloop_signal(self->loop_, 0);
    if (!self->running_ || PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) return;
    self->fail("connection to the sound server lost: " + describe(c));
}

}  // namespace zvt
