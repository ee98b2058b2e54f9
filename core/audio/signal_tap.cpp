/*
 * Keeps each frame as one 32-bit atomic word, so a reader never sees a half-stored frame. The
 * writer fills slots, then publishes the total with a release store. A reader acquires that total
 * and copies backwards from it, masking absolute counts into the power-of-two array.
 */
#include "core/audio/signal_tap.h"

#include <algorithm>
#include <cstring>

namespace zvt {

std::uint32_t SignalTap::pack(pcm::Frame frame) noexcept {
    std::uint32_t word;
    std::memcpy(&word, &frame, sizeof word);
    return word;
}

pcm::Frame SignalTap::unpack(std::uint32_t word) noexcept {
    pcm::Frame frame;
    std::memcpy(&frame, &word, sizeof frame);
    return frame;
}

void SignalTap::push(const pcm::Frame* frames, std::size_t count) noexcept {
    std::uint64_t at = written_.load(std::memory_order_relaxed);
    // Only the last kCapacity frames of a long block can ever be read.
    if (count > kCapacity) {
        // A block of 20000 frames skips its first 3616, yet written_ still advances by all 20000,
        // so the slots stay in step with absolute counts.
        frames += count - kCapacity;
        at += count - kCapacity;
        count = kCapacity;
    }
    for (std::size_t i = 0; i < count; ++i) {
        frames_[(at + i) & (kCapacity - 1)].store(pack(frames[i]), std::memory_order_relaxed);
    }
    written_.store(at + count, std::memory_order_release);
}

void SignalTap::clear() noexcept {
    // Slots are zeroed before the count is reset, so a reader after clear() sees zero frames.
    for (auto& frame : frames_) frame.store(0, std::memory_order_relaxed);
    written_.store(0, std::memory_order_release);
}

std::size_t SignalTap::latest(std::span<pcm::Frame> out) const noexcept {
    const std::uint64_t end = written_.load(std::memory_order_acquire);
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>({out.size(), kCapacity, end}));
    // n never exceeds end, so begin cannot wrap below zero.
    const std::uint64_t begin = end - n;
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = unpack(frames_[(begin + i) & (kCapacity - 1)].load(std::memory_order_relaxed));
    }
    return n;
}

}  // namespace zvt
