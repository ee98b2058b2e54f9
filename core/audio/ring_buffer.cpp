/*
 * Implements the frame ring declared in the header. Positions are unbounded 64-bit frame counts,
 * and a slot is found by masking a position with capacity minus one. The producer and the consumer
 * each advance only their own position. Each side loads its own position relaxed and the other's
 * with acquire, copies in at most two pieces around the wrap, then publishes with a release store,
 * so the frame bytes are visible before the new position is.
 */
#include "core/audio/ring_buffer.h"

#include <cerrno>
#include <ctime>

namespace zvt {

namespace {
std::size_t roundUpPow2(std::size_t n) {
    // Smallest power of two not below n, so the mask works: 1000 gives 1024, and 0 gives 1.
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}
}  // namespace

FrameRing::FrameRing(std::size_t capacityFrames)
    : buffer_(new pcm::Frame[roundUpPow2(capacityFrames)]()),
      mask_(roundUpPow2(capacityFrames) - 1) {
    sem_init(&ready_, 0, 0);
}

FrameRing::~FrameRing() { sem_destroy(&ready_); }

std::size_t FrameRing::write(const pcm::Frame* frames, std::size_t count) noexcept {
    const std::uint64_t w = writePos_.load(std::memory_order_relaxed);
    const std::uint64_t r = readPos_.load(std::memory_order_acquire);
    // w - r never exceeds the capacity, because the producer only advances into free space.
    // Example: capacity 8, w 14, r 10 leaves 4 free. start is 6, so a call with 5 frames gets n 4:
    // 2 go into slots 6-7 and 2 into slots 0-1.
    const std::size_t space = capacity() - static_cast<std::size_t>(w - r);
    const std::size_t n = std::min(space, count);
    const std::size_t start = static_cast<std::size_t>(w) & mask_;
    const std::size_t first = std::min(n, capacity() - start);
    std::memcpy(&buffer_[start], frames, first * sizeof(pcm::Frame));
    std::memcpy(&buffer_[0], frames + first, (n - first) * sizeof(pcm::Frame));
    writePos_.store(w + n, std::memory_order_release);
    // Only the frames cut off are added to dropped_, and each refused call counts as one overrun
    // whatever its size.
    if (n < count) {
        dropped_.fetch_add(count - n, std::memory_order_relaxed);
        overruns_.fetch_add(1, std::memory_order_relaxed);
    }
    // A call that wrote nothing does not post, so it cannot wake the consumer.
    if (n) sem_post(&ready_);
    return n;
}

std::size_t FrameRing::writeSilence(std::size_t count) noexcept {
    const std::uint64_t w = writePos_.load(std::memory_order_relaxed);
    const std::uint64_t r = readPos_.load(std::memory_order_acquire);
    const std::size_t space = capacity() - static_cast<std::size_t>(w - r);
    const std::size_t n = std::min(space, count);
    const std::size_t start = static_cast<std::size_t>(w) & mask_;
    const std::size_t first = std::min(n, capacity() - start);
    std::memset(&buffer_[start], 0, first * sizeof(pcm::Frame));
    std::memset(&buffer_[0], 0, (n - first) * sizeof(pcm::Frame));
    writePos_.store(w + n, std::memory_order_release);
    if (n < count) {
        dropped_.fetch_add(count - n, std::memory_order_relaxed);
        overruns_.fetch_add(1, std::memory_order_relaxed);
    }
    if (n) sem_post(&ready_);
    return n;
}

std::size_t FrameRing::read(pcm::Frame* out, std::size_t max, std::uint64_t limit) noexcept {
    const std::uint64_t r = readPos_.load(std::memory_order_relaxed);
    std::uint64_t w = writePos_.load(std::memory_order_acquire);
    // A limit lets the consumer stop on an exact frame; a limit at or below the read position
    // returns 0.
    if (limit < w) w = limit;
    if (w <= r) return 0;
    const std::size_t n = std::min(max, static_cast<std::size_t>(w - r));
    const std::size_t start = static_cast<std::size_t>(r) & mask_;
    const std::size_t first = std::min(n, capacity() - start);
    std::memcpy(out, &buffer_[start], first * sizeof(pcm::Frame));
    std::memcpy(out + first, &buffer_[0], (n - first) * sizeof(pcm::Frame));
    readPos_.store(r + n, std::memory_order_release);
    return n;
}

bool FrameRing::waitForData(int timeoutMs) noexcept {
    if (writePos_.load(std::memory_order_acquire) > readPos_.load(std::memory_order_relaxed))
        return true;
    // sem_timedwait takes an absolute CLOCK_REALTIME deadline, so the timeout is added to the
    // current time with nanoseconds carried into seconds. For example, 1500 ms from 10.7 s gives
    // 12.2 s.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += timeoutMs / 1000;
    ts.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    // A signal retries the wait against the same deadline, and a timeout or other error ends it.
    // The result then comes from the positions, not from the wait.
    while (sem_timedwait(&ready_, &ts) != 0) {
        if (errno != EINTR) break;
    }
    return writePos_.load(std::memory_order_acquire) > readPos_.load(std::memory_order_relaxed);
}

void FrameRing::reset() noexcept {
    writePos_.store(0);
    readPos_.store(0);
    dropped_.store(0);
    overruns_.store(0);
    // Drains posts left from earlier writes, so the next waitForData does not wake at once on an
    // empty ring.
    while (sem_trywait(&ready_) == 0) {
    }
}

}  // namespace zvt
