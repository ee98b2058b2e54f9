/*
 * Turns a panning and a volume into one integer gain per channel, then scales each stereo frame by
 * those gains. applyPanning computes the gains once per buffer and skips the loop entirely when
 * both are unity.
 */
#include "core/audio/panning.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zvt {

namespace {

std::int16_t scaleSample(std::int16_t sample, std::int64_t gain) noexcept {
    // C++ integer division truncates toward zero, which is the rounding the stage promises.
    const std::int64_t scaled = static_cast<std::int64_t>(sample) * gain / kUnityGain;
    // Saturates instead of wrapping: sample 32767 at twice unity gives 65534, stored as 32767.
    return static_cast<std::int16_t>(
        std::clamp<std::int64_t>(scaled, std::numeric_limits<std::int16_t>::min(),
                                 std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

ChannelGains panningGains(int panning, int volume) noexcept {
    const std::int64_t p = std::clamp(panning, kPanFullLeft, kPanFullRight);
    const std::int64_t v = std::max(volume, 0);
    if (p <= 0) {
        // Panning -8192 at unity volume gives left 16384 and right 16384 * 8192 / 16384 = 8192.
        return {static_cast<int>(v), static_cast<int>(v * (kUnityGain + p) / kUnityGain)};
    }
    return {static_cast<int>(v * (kUnityGain - p) / kUnityGain), static_cast<int>(v)};
}

void applyPanning(pcm::Frame* frames, std::size_t count, int panning, int volume) noexcept {
    const ChannelGains g = panningGains(panning, volume);
    // Only centre panning at volume 16384 reaches this early return.
    if (g.left == kUnityGain && g.right == kUnityGain) return;  // pass-through, bit-exact
    for (std::size_t i = 0; i < count; ++i) {
        frames[i].left = scaleSample(frames[i].left, g.left);
        frames[i].right = scaleSample(frames[i].right, g.right);
    }
}

}  // namespace zvt
