#pragma once
// The one capture format of the system: 44,100 Hz, 16-bit signed, two interleaved channels.

#include <cstddef>
#include <cstdint>

namespace zvt::pcm {

inline constexpr unsigned kRate = 44100;
inline constexpr unsigned kChannels = 2;
inline constexpr std::size_t kBytesPerFrame = kChannels * sizeof(std::int16_t);

// One stereo frame (left, right).
struct Frame {
    std::int16_t left;
    std::int16_t right;
};
static_assert(sizeof(Frame) == kBytesPerFrame);

}  // namespace zvt::pcm
