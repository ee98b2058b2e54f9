#pragma once
// The volume stage of a station's chain: a gain per channel applied to the captured PCM before
// encoding. The station's channel choice sets the panning: full left (-16384) silences the
// right channel, full right (+16384) silences the left one, centre (0) passes both through.
// Gains are in units of 1/16384 (16384 = unity); the arithmetic is integer and saturating, so
// the result is the same on every machine and a unity stage is bit-exact.

#include <cstddef>

#include "core/audio/pcm.h"

namespace zvt {

inline constexpr int kUnityGain = 16384;
inline constexpr int kPanFullLeft = -16384;
inline constexpr int kPanCentre = 0;
inline constexpr int kPanFullRight = 16384;

struct ChannelGains {
    int left;
    int right;
    friend bool operator==(const ChannelGains&, const ChannelGains&) = default;
};

// Gains for a panning in -16384..16384 (values outside are clamped) and a volume >= 0 (unity
// 16384; negative volumes count as 0). A negative panning keeps the left channel at `volume`
// and lowers the right one; a positive panning does the opposite. Integer division truncates
// toward zero.
ChannelGains panningGains(int panning, int volume = kUnityGain) noexcept;

// Scales every sample by its channel's gain / 16384, truncating toward zero and saturating to
// the 16-bit range. Real-time safe: no allocation, no lock.
void applyPanning(pcm::Frame* frames, std::size_t count, int panning,
                  int volume = kUnityGain) noexcept;

}  // namespace zvt
