// Playback through libpulse: a threaded main loop per connection. The stream's write callback,
// and a short timer on the same event thread, move frames from the ring into the server's
// buffer and publish how far playback has got. The timer matters: a stream that has asked for
// data and received none (the decoder had not filled the ring yet) is not asked again, so
// something must hand it the frames when they arrive.

#include "core/audio/pulse_playback.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/audio/pulse_session.h"

namespace zvt {

namespace {

// The server's buffer for the stream: enough to ride out a busy moment of the decoder thread,
// short enough that a seek or a new file is heard at once.
constexpr pa_usec_t kTargetLatency = 200 * PA_USEC_PER_MSEC;
// How often the event thread tops up the stream and publishes the played position.
constexpr pa_usec_t kTickInterval = 10 * PA_USEC_PER_MSEC;

}  // namespace

PulsePlayback::PulsePlayback(const std::string& clientName, std::string sink)
    : sink_(std::move(sink)), session_(connectSession<PlaybackError>(clientName, "zvt-playback")) {
    LoopLock lock(session_->loop());
    session_->observe(&PulsePlayback::onContextState, this);
}

PulsePlayback::~PulsePlayback() {
    close();
    {
        // The observer reaches the session through session_, which reset() nulls before the
        // session stops its thread.
        LoopLock lock(session_->loop());
        session_->observe(nullptr, nullptr);
    }
    session_.reset();
}

std::string PulsePlayback::failure() const {
    const std::lock_guard<std::mutex> guard(failureMutex_);
    return failure_;
}

void PulsePlayback::open(FrameRing& ring, unsigned rate) {
    close();
    LoopLock lock(session_->loop());
    if (pa_context_get_state(session_->context()) != PA_CONTEXT_READY)
        throw PlaybackError(session_->connectionLost());

    const pa_sample_spec spec{PA_SAMPLE_S16NE, rate, pcm::kChannels};
    pa_stream* stream = session_->newStream("playback", spec);
    const std::string target =
        sink_.empty() ? std::string("the default sink") : "sink '" + sink_ + "'";
    if (!stream) throw PlaybackError("cannot play to " + target + ": " + session_->error());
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

    pa_buffer_attr attr = serverChosenBuffer();
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatency, &spec));
    // A named sink is what the operator asked for: when it goes, the stream fails instead of
    // playing somewhere else. The default sink may be moved by the desktop's sound settings.
    auto flags = PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                 PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY;
    if (!sink_.empty()) flags |= PA_STREAM_DONT_MOVE;
    const char* dev = sink_.empty() ? nullptr : sink_.c_str();

    auto abandon = [this, &target](const std::string& cause) {
        releaseStream(stream_);
        ring_ = nullptr;
        return PlaybackError("cannot play to " + target + ": " + cause);
    };
    if (pa_stream_connect_playback(stream_, dev, &attr, static_cast<pa_stream_flags_t>(flags),
                                   nullptr, nullptr) < 0)
        throw abandon(session_->error());
    if (const std::string cause = session_->awaitReady(stream_); !cause.empty())
        throw abandon(cause);

    {
        const std::lock_guard<std::mutex> guard(failureMutex_);
        failure_.clear();
    }
    failed_.store(false, std::memory_order_release);
    running_ = true;
    tick_ = pa_context_rttime_new(session_->context(), pa_rtclock_now() + kTickInterval,
                                  &PulsePlayback::onTick, this);
}

void PulsePlayback::close() noexcept {
    if (!session_) return;
    LoopLock lock(session_->loop());
    running_ = false;
    if (tick_) {
        pa_threaded_mainloop_get_api(session_->loop())->time_free(tick_);
        tick_ = nullptr;
    }
    // Disconnecting cancels the stream's pending operations (a drain), so their callbacks never
    // see the next stream.
    releaseStream(stream_);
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
    if (!session_) return;
    LoopLock lock(session_->loop());
    if (!stream_ || !running_) return;
    paused_ = on;
    pa_operation* op = pa_stream_cork(stream_, on ? 1 : 0, &PulsePlayback::onSuccess, this);
    if (!op) return;  // the state callbacks report a dead stream or connection
    session_->finish(op, [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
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
    pa_context_rttime_restart(self->session_->context(), e, pa_rtclock_now() + kTickInterval);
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
    static_cast<PulsePlayback*>(userdata)->session_->signal();
}

void PulsePlayback::onStreamState(pa_stream* s, void* userdata) {
    auto* self = static_cast<PulsePlayback*>(userdata);
    PulseSession& session = *self->session_;
    session.signal();
    if (!self->running_ || PA_STREAM_IS_GOOD(pa_stream_get_state(s))) return;
    self->fail(session.streamEnded("the playback sink", "playback"));
}

// Event thread, loop lock held; the session has already woken any wait().
void PulsePlayback::onContextState(void* userdata) {
    auto* self = static_cast<PulsePlayback*>(userdata);
    PulseSession& session = *self->session_;
    if (!self->running_ || PA_CONTEXT_IS_GOOD(pa_context_get_state(session.context()))) return;
    self->fail(session.connectionLost());
}

}  // namespace zvt
