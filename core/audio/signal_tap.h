#pragma once
// A window onto the latest audio of a station, for displays, meters and silence detection.
//
// One writer (the station's encoder thread, after the volume stage, so readers see what is
// recorded) pushes every frame; any number of readers copy the latest frames at their own pace.
// Neither side waits or allocates: frames sit in a fixed ring of atomics, and a reader that is
// overtaken while copying gets a window with a few newer frames in it, which no display can
// tell from the real thing. Readers never touch the capture path's own buffers.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/audio/pcm.h"

namespace zvt {

class SignalTap {
  public:
    // About 0.37 s at 44,100 Hz: more than a 30 frames-a-second display or a 100 ms poll needs.
    static constexpr std::size_t kCapacity = 16384;

    // Writer only.
    void push(const pcm::Frame* frames, std::size_t count) noexcept;
    // Forgets what was pushed (a new recording starts); not while the writer runs.
    void clear() noexcept;

    // Copies the latest min(out.size(), kCapacity, written()) frames, oldest first, into the
    // front of `out`; returns how many.
    std::size_t latest(std::span<pcm::Frame> out) const noexcept;
    // Frames pushed since the last clear().
    std::uint64_t written() const noexcept { return written_.load(std::memory_order_acquire); }

  private:
    static_assert((kCapacity & (kCapacity - 1)) == 0, "capacity must be a power of two");
    static std::uint32_t pack(pcm::Frame frame) noexcept;
    static pcm::Frame unpack(std::uint32_t word) noexcept;

    std::array<std::atomic<std::uint32_t>, kCapacity> frames_{};
    std::atomic<std::uint64_t> written_{0};
};

}  // namespace zvt
