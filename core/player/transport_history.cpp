/*
 * Stores each stereo frame packed into one 32-bit atomic slot of a power-of-two ring, indexed by
 * its absolute position masked to the ring's size. The writer raises claimed_ before it overwrites
 * slots and published_ after. A reader first checks that its window ends at or before published_,
 * then copies it, then checks claimed_ to see whether any slot it read could have been reused
 * meanwhile.
 */
#include "core/player/transport_history.h"

namespace zvt {

namespace {

// Rounding up lets positions be reduced with a mask: 1000 becomes 1024 with mask 1023, and 0 gives
// 1.
std::size_t roundUpPow2(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

std::uint32_t pack(pcm::Frame f) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(f.left)) |
           (static_cast<std::uint32_t>(static_cast<std::uint16_t>(f.right)) << 16);
}

pcm::Frame unpack(std::uint32_t v) {
    return {static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xffffu)),
            static_cast<std::int16_t>(static_cast<std::uint16_t>(v >> 16))};
}

}  // namespace

SampleHistory::SampleHistory(std::size_t capacityFrames)
    : slots_(new std::atomic<std::uint32_t>[roundUpPow2(capacityFrames)]()),
      mask_(roundUpPow2(capacityFrames) - 1) {}

void SampleHistory::write(const pcm::Frame* frames, std::size_t count) noexcept {
    const std::uint64_t w = published_.load(std::memory_order_relaxed);
    claimed_.store(w + count, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (std::size_t i = 0; i < count; ++i) {
        slots_[static_cast<std::size_t>(w + i) & mask_].store(pack(frames[i]),
                                                              std::memory_order_relaxed);
    }
    published_.store(w + count, std::memory_order_release);
}

bool SampleHistory::read(std::uint64_t end, std::span<pcm::Frame> out) const noexcept {
    const std::uint64_t n = out.size();
    // When end < n, computing the start would underflow.
    if (n > capacity() || end < n) return false;
    if (end > published_.load(std::memory_order_acquire)) return false;
    const std::uint64_t start = end - n;
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = unpack(
            slots_[static_cast<std::size_t>(start + i) & mask_].load(std::memory_order_relaxed));
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    // The writer may have claimed slots up to `claimed`; those hold positions up to claimed - 1
    // and overwrite positions below claimed - capacity.
    return claimed_.load(std::memory_order_relaxed) <= start + capacity();
}

void SampleHistory::reset() noexcept {
    claimed_.store(0);
    published_.store(0);
}

}  // namespace zvt
