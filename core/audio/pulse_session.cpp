// The sound server connection shared by the capture and the playback; see pulse_session.h.

#include "core/audio/pulse_session.h"

#include <pulse/error.h>

#include <cstdint>

namespace zvt {

// The loop and the context are created before connecting. The state callback is registered first
// so that connect()'s wait is woken on every state change.
PulseSession::PulseSession(const std::string& clientName, const char* threadName) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) throw PulseError("cannot connect to the sound server: out of memory");
    pa_threaded_mainloop_set_name(loop_, threadName);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName.c_str());
    if (!context_) {
        // The loop is freed here directly, because close() would disconnect and unref a context
        // that does not exist.
        pa_threaded_mainloop_free(loop_);
        throw PulseError("cannot connect to the sound server: out of memory");
    }
    pa_context_set_state_callback(context_, &PulseSession::onContextState, this);
    try {
        connect();
    } catch (...) {
        // The destructor does not run for a throwing constructor, so close() must stop the started
        // thread and free the context and loop here.
        close();
        throw;
    }
}

PulseSession::~PulseSession() {
    close();
}

std::string PulseSession::error() const {
    return pa_strerror(pa_context_errno(context_));
}

// The Timer lives on wait()'s stack, and wait() frees this event before it returns.
void PulseSession::onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                           void* userdata) {
    auto* timer = static_cast<Timer*>(userdata);
    timer->fired = true;
    pa_threaded_mainloop_signal(timer->loop, 0);
}

void PulseSession::onContextState(pa_context*, void* userdata) {
    auto* self = static_cast<PulseSession*>(userdata);
    // signal() runs first so a pending wait() looks at the new state, and then the owner's
    // observer is told.
    self->signal();
    if (self->observer_) self->observer_(self->observerData_);
}

void PulseSession::connect() {
    // The thread must run before the lock is taken, so that its callbacks can wake the wait()
    // below.
    if (pa_threaded_mainloop_start(loop_) < 0)
        throw PulseError("cannot connect to the sound server: cannot start its thread");
    LoopLock lock(loop_);
    // A null server means the default: PULSE_SERVER, then client.conf, then the session's.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        throw PulseError("cannot connect to the sound server: " + error());
    // The wait also settles on failure, for example CONNECTING then FAILED, and the check below
    // then throws the server's error.
    const bool settled = wait([this] {
        const pa_context_state_t s = pa_context_get_state(context_);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!settled) throw PulseError(std::string("cannot connect to the sound server: ") + kNoAnswer);
    if (pa_context_get_state(context_) != PA_CONTEXT_READY)
        throw PulseError("cannot connect to the sound server: " + error());
}

// Clearing loop_ makes a second call do nothing. The observer and callback are cleared under the
// lock before disconnecting, so the teardown's state changes reach nobody.
void PulseSession::close() noexcept {
    if (!loop_) return;
    {
        LoopLock lock(loop_);
        observer_ = nullptr;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    // This is called after the lock is released, since libpulse forbids stopping the loop while
    // holding it.
    pa_threaded_mainloop_stop(loop_);  // no-op when never started
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

std::string PulseSession::streamEnded(const std::string& device, const std::string& stream) const {
    // A broken connection takes precedence over the stream's own error.
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) return connectionLost();
    if (pa_context_errno(context_) == PA_ERR_KILLED)
        return device + " disappeared (" + error() + ")";
    return stream + " stopped: " + error();
}

pa_stream* PulseSession::newStream(const char* name, const pa_sample_spec& spec) {
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    return pa_stream_new(context_, name, &spec, &map);
}

std::string PulseSession::awaitReady(pa_stream* stream) {
    const bool settled = wait([stream] {
        const pa_stream_state_t s = pa_stream_get_state(stream);
        return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    });
    if (!settled) return kNoAnswer;
    if (pa_stream_get_state(stream) != PA_STREAM_READY) return error();
    return {};
}

pa_buffer_attr serverChosenBuffer() {
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    return attr;
}

// The callbacks are detached before disconnecting, so the state change this causes never reaches
// the owner.
void releaseStream(pa_stream*& stream) noexcept {
    if (!stream) return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_overflow_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

}  // namespace zvt
