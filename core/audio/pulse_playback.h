#pragma once
// Playback through the sound server (PulseAudio, or PipeWire's PulseAudio service): one
// connection with its event thread, and one stream at a time that pulls 16-bit stereo frames
// from a FrameRing filled by a decoder thread.
//
// Threads. The control calls (open, start, pause, resume, close) come from one owning thread.
// The stream's write path runs on the connection's event thread and only copies frames from
// the ring into the server's buffer: no lock of ours, no allocation of ours, no file access.
// The read-outs (playedFrames, drained, failed) are atomics and may be read from any thread;
// finish() may be called from the producer thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/audio/ring_buffer.h"

struct pa_mainloop_api;
struct pa_stream;
struct pa_time_event;
struct timeval;

namespace zvt {

class PulseSession;

class PlaybackError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class PulsePlayback {
  public:
    // Connects to the default server (PULSE_SERVER, client.conf, the session's). `sink` names
    // the sink to play to; empty means the server's default sink. Throws PlaybackError with the
    // cause, also when the server does not answer within a few seconds.
    explicit PulsePlayback(const std::string& clientName, std::string sink = {});
    ~PulsePlayback();
    PulsePlayback(const PulsePlayback&) = delete;
    PulsePlayback& operator=(const PulsePlayback&) = delete;

    // Opens a stream at `rate` Hz that takes its frames from `ring`, silent (corked) until
    // start(). A stream that was open is closed first. The ring must outlive the stream; the
    // stream is its only consumer. Position counters start at 0 with every stream. Throws
    // PlaybackError (no stream is open then).
    void open(FrameRing& ring, unsigned rate);
    // Closes the stream; when it returns nothing touches the ring any more. Idempotent.
    void close() noexcept;

    // Sound starts (once the server holds enough to start) / stops at once / goes on. They
    // wait for the server's confirmation (bounded). Without an open stream they do nothing.
    void start() { resume(); }
    void pause();
    void resume();

    // Producer: no more frames will be put into the ring. When everything already there has
    // been played, drained() turns true. Any thread.
    void finish() noexcept { finishing_.store(true, std::memory_order_release); }

    bool isOpen() const { return stream_ != nullptr; }
    bool isPaused() const { return paused_; }
    unsigned rate() const { return rate_; }

    // Frames of the current stream that have been heard (reached the sink's output), as the
    // server's timing reports them; never more than pulledFrames(). Updated every few
    // milliseconds on the event thread.
    std::uint64_t playedFrames() const noexcept { return played_.load(std::memory_order_acquire); }
    // Frames taken from the ring and handed to the server.
    std::uint64_t pulledFrames() const noexcept { return pulled_.load(std::memory_order_acquire); }
    // When the current stream's first frames were handed to the server: steady-clock
    // nanoseconds since its epoch, 0 until then. For measuring the start-up latency.
    std::int64_t firstPullNs() const noexcept { return firstPull_.load(std::memory_order_acquire); }
    // After finish(): every frame has been played out.
    bool drained() const noexcept { return drained_.load(std::memory_order_acquire); }
    // Times the server ran out of data while playing (the producer fell behind).
    std::uint64_t underruns() const noexcept { return underruns_.load(std::memory_order_relaxed); }

    // The connection or the stream has failed (server gone, sink removed); sound has stopped.
    bool failed() const noexcept { return failed_.load(std::memory_order_acquire); }
    std::string failure() const;

  private:
    void cork(bool on);
    void fail(std::string cause);

    // Event thread.
    void pump() noexcept;
    void publishPlayed() noexcept;
    void tick() noexcept;
    static void onWrite(pa_stream* s, std::size_t bytes, void* userdata);
    static void onUnderflow(pa_stream* s, void* userdata);
    static void onStreamState(pa_stream* s, void* userdata);
    static void onContextState(void* userdata);
    static void onTick(pa_mainloop_api* api, pa_time_event* e, const timeval* tv, void* userdata);
    static void onDrained(pa_stream* s, int success, void* userdata);
    static void onSuccess(pa_stream* s, int success, void* userdata);

    std::string sink_;
    std::unique_ptr<PulseSession> session_;  // the connection; null only while destroying

    // Guarded by the loop lock.
    pa_stream* stream_ = nullptr;
    pa_time_event* tick_ = nullptr;
    FrameRing* ring_ = nullptr;
    unsigned rate_ = 0;
    bool paused_ = true;
    bool draining_ = false;
    bool running_ = false;  // a stream is open and has not failed or been closed

    std::atomic<bool> finishing_{false};
    std::atomic<bool> drained_{false};
    std::atomic<std::uint64_t> played_{0};
    std::atomic<std::uint64_t> pulled_{0};
    std::atomic<std::int64_t> firstPull_{0};
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<bool> failed_{false};
    mutable std::mutex failureMutex_;
    std::string failure_;  // guarded by failureMutex_
};

}  // namespace zvt
