#pragma once
// The frames the transport has decoded lately, kept for the displays (level meters, spectrum,
// oscilloscope) so that they never touch the audio path. One writer (the decoder thread) puts
// every frame here just before it goes into the playback ring; any number of readers copy a
// window out of it. Positions are absolute frame counts since the last reset, the same count
// as the playback ring's, so a reader asks for the frames just before the position being heard.
//
// Lock-free both ways: frames are stored as relaxed atomics, and a reader checks after copying
// whether the writer has meanwhile reused any of the slots it read (a sequence check), in which
// case the copy is refused instead of being torn.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/audio/pcm.h"

namespace zvt {

class SampleHistory {
  public:
    // capacityFrames is rounded up to a power of two. Allocates once, here.
    explicit SampleHistory(std::size_t capacityFrames);
    SampleHistory(const SampleHistory&) = delete;
    SampleHistory& operator=(const SampleHistory&) = delete;

    std::size_t capacity() const { return mask_ + 1; }

    // Writer.
    void write(const pcm::Frame* frames, std::size_t count) noexcept;
    std::uint64_t writePosition() const noexcept {
        return published_.load(std::memory_order_acquire);
    }

    // Reader: copies the frames [end - out.size(), end) into `out`. False when any of them has
    // not been written yet or has already been overwritten; `out` then holds garbage.
    bool read(std::uint64_t end, std::span<pcm::Frame> out) const noexcept;

    // Empties the history. Only while the writer is stopped and no reader runs.
    void reset() noexcept;

  private:
    std::unique_ptr<std::atomic<std::uint32_t>[]> slots_;
    std::size_t mask_;
    // `claimed_` moves before the writer touches a slot, `published_` after; a reader trusts
    // what it copied only when `claimed_` shows no slot of its window was reused meanwhile.
    alignas(64) std::atomic<std::uint64_t> claimed_{0};
    alignas(64) std::atomic<std::uint64_t> published_{0};
};

}  // namespace zvt
