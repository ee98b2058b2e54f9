#pragma once
// Single-producer, single-consumer ring of PCM frames between a capture thread and a station's
// encoder thread. The producer side never blocks, never allocates and takes no lock: when the
// ring is full the frames that do not fit are dropped and counted as an overrun. Positions are
// absolute frame counts since the ring was reset, so a consumer can cut a segment on an exact
// frame. The consumer sleeps on a semaphore that the producer posts (sem_post is lock-free and
// async-signal-safe).

#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "core/audio/pcm.h"

namespace zvt {

class FrameRing {
  public:
    // capacityFrames is rounded up to a power of two. Allocates once, here.
    explicit FrameRing(std::size_t capacityFrames);
    ~FrameRing();
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    std::size_t capacity() const { return mask_ + 1; }

    // Producer. Copies as many frames as fit; the rest are counted in droppedFrames().
    // Returns the number written.
    std::size_t write(const pcm::Frame* frames, std::size_t count) noexcept;
    // Producer: appends `count` frames of silence (a hole reported by the sound server).
    std::size_t writeSilence(std::size_t count) noexcept;
    // Producer: space currently free (the file pump waits for space instead of dropping).
    std::size_t freeSpace() const noexcept {
        return capacity() - static_cast<std::size_t>(writePos_.load(std::memory_order_acquire) -
                                                     readPos_.load(std::memory_order_acquire));
    }

    // Consumer. Copies up to `max` frames, never past the absolute position `limit`.
    std::size_t read(pcm::Frame* out, std::size_t max, std::uint64_t limit = UINT64_MAX) noexcept;
    // Consumer: waits until frames are available or `timeoutMs` passes; true when there are.
    // It can return false before the timeout (after wake(), or a wake-up left over from frames
    // already read): false means "no frames now", never "no frames will come"; callers loop.
    bool waitForData(int timeoutMs) noexcept;
    // Wakes a waiting consumer (used to deliver commands).
    void wake() noexcept { sem_post(&ready_); }

    std::uint64_t writePosition() const noexcept {
        return writePos_.load(std::memory_order_acquire);
    }
    std::uint64_t readPosition() const noexcept { return readPos_.load(std::memory_order_acquire); }
    std::uint64_t droppedFrames() const noexcept {
        return dropped_.load(std::memory_order_relaxed);
    }
    std::uint64_t overrunEvents() const noexcept {
        return overruns_.load(std::memory_order_relaxed);
    }

    // Empties the ring and sets both positions to 0. Only while neither side runs.
    void reset() noexcept;

  private:
    std::unique_ptr<pcm::Frame[]> buffer_;
    std::size_t mask_;
    alignas(64) std::atomic<std::uint64_t> writePos_{0};
    alignas(64) std::atomic<std::uint64_t> readPos_{0};
    alignas(64) std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> overruns_{0};
    sem_t ready_;
};

}  // namespace zvt
