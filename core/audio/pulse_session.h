#pragma once
// One connection to the sound server (PulseAudio, or PipeWire's PulseAudio service) with its
// event thread: what the capture and the playback share. Only the libpulse code in core/audio
// includes this.
//
// Threads. A session has an owner (the thread that constructs it and the threads it hands the
// session to, one at a time) and an event thread (libpulse's threaded main loop), which runs
// every callback of the context and of the session's streams.
// - The loop lock (LoopLock) guards the context, the streams and whatever the callbacks share
//   with the owner. Callbacks run with it held; the owner takes it for every call marked
//   "loop lock held" and for every libpulse call on the context or a stream.
// - The event thread never waits for the owner: wait() releases the lock while it sleeps, and
//   the callbacks wake it with signal().
// - Construction and destruction happen without the lock. When the destructor returns the
//   event thread has stopped: no callback runs afterwards.
//
// Time-outs. Connecting and every wait() give up after kAnswerTimeout, so a stuck server cannot
// hang the caller; kNoAnswer is the cause given then.
//
// Errors. The constructor throws PulseError, connectSession<E>() the caller's own type E, with
// the text the operator sees ("cannot connect to the sound server: <cause>"). Later faults are
// the caller's to word; error() is the text of the context's last error and connectionLost()
// the one text for a connection that broke.

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/rtclock.h>
#include <pulse/sample.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace zvt {

// How long connecting, listing, opening a stream or a cork may take before the server counts as
// stuck, and the cause given then.
constexpr pa_usec_t kAnswerTimeout = 5 * PA_USEC_PER_SEC;
inline constexpr char kNoAnswer[] = "no answer within 5 s";

class PulseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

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

class PulseSession {
  public:
    // Called on the event thread, loop lock held, whenever the context changes state.
    using StateObserver = void (*)(void* userdata);

    // Connects to the default server (PULSE_SERVER, then client.conf, then the session's) as
    // `clientName`; `threadName` names the event thread. Returns connected, or throws
    // PulseError.
    PulseSession(const std::string& clientName, const char* threadName);
    ~PulseSession();
    PulseSession(const PulseSession&) = delete;
    PulseSession& operator=(const PulseSession&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    // Loop lock held. The text of the context's last error.
    std::string error() const;
    // Loop lock held. The cause for a connection that has broken.
    std::string connectionLost() const { return "connection to the sound server lost: " + error(); }

    // Loop lock held, for a stream that has left the good states after it was ready: why, in the
    // operator's words. The connection broke: connectionLost(); the server killed the stream
    // because its device went away (unplugged, module unloaded): "<device> disappeared
    // (<error>)"; anything else: "<stream> stopped: <error>".
    std::string streamEnded(const std::string& device, const std::string& stream) const;

    // Loop lock held. Sets the function told about context state changes (nullptr: none). The
    // destructor clears it, but only once it holds the lock: an observer that must not run while
    // its owner is being torn down is cleared by the owner first.
    void observe(StateObserver observer, void* userdata) {
        observer_ = observer;
        observerData_ = userdata;
    }

    // Event thread: wakes the owner's wait() to look at its condition again.
    void signal() { pa_threaded_mainloop_signal(loop_, 0); }

    // Loop lock held. Waits until done() holds, at most kAnswerTimeout; false when the time-out
    // passed first. Whatever done() looks at must be set by a callback that calls signal().
    template <class Done>
    bool wait(Done done) {
        Timer timer{loop_, false};
        pa_time_event* event =
            pa_context_rttime_new(context_, pa_rtclock_now() + kAnswerTimeout, &onTimer, &timer);
        while (!done() && !timer.fired) pa_threaded_mainloop_wait(loop_);
        if (event) pa_threaded_mainloop_get_api(loop_)->time_free(event);
        return done();
    }

    // Loop lock held. Waits for an operation as wait() does, cancels it when the time-out
    // passed first (its callback will not run then) and drops the reference; `op` is not null.
    template <class Done>
    bool finish(pa_operation* op, Done done) {
        const bool answered = wait(done);
        if (!answered) pa_operation_cancel(op);
        pa_operation_unref(op);
        return answered;
    }

    // Loop lock held. A new stream of `spec` frames in the stereo channel order;
    // nullptr on failure (error() says why).
    pa_stream* newStream(const char* name, const pa_sample_spec& spec);

    // Loop lock held. After pa_stream_connect_record/_playback: waits until the stream is ready
    // and returns "", or the cause (kNoAnswer, or the server's error) when it is not. The
    // stream's state callback must call signal().
    std::string awaitReady(pa_stream* stream);

  private:
    struct Timer {
        pa_threaded_mainloop* loop;
        bool fired;
    };

    static void onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata);
    static void onContextState(pa_context*, void* userdata);
    void connect();
    void close() noexcept;

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    StateObserver observer_ = nullptr;  // guarded by the loop lock
    void* observerData_ = nullptr;      // guarded by the loop lock
};

// A session whose connection failure is thrown as the caller's error type `Error`, with the
// same text.
template <class Error>
std::unique_ptr<PulseSession> connectSession(const std::string& clientName,
                                             const char* threadName) {
    try {
        return std::make_unique<PulseSession>(clientName, threadName);
    } catch (const PulseError& e) {
        throw Error(e.what());
    }
}

// Buffer attributes that leave every size to the server; callers set the one they care about.
pa_buffer_attr serverChosenBuffer();

// Loop lock held. Detaches every callback from `stream`, disconnects it while it is still
// connected (which also cancels its pending operations) and drops the reference; `stream`
// becomes nullptr. No callback of the stream runs afterwards. Nothing happens when it is null.
void releaseStream(pa_stream*& stream) noexcept;

}  // namespace zvt
