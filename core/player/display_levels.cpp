/*
 * Computes each channel's peak magnitude and root-mean-square level over a window of stereo frames
 * in one pass, both divided by 32768.
 */
#include "core/player/display_levels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zvt {

StereoLevels measureLevels(std::span<const pcm::Frame> frames) {
    StereoLevels levels;
    // The early return also keeps the divisions by the frame count below off zero.
    if (frames.empty()) return levels;
    int peakL = 0;
    int peakR = 0;
    double sumL = 0.0;
    double sumR = 0.0;
    for (const pcm::Frame& f : frames) {
        // Widening to int before abs makes -32768 count as 32768, a peak of exactly 1.0.
        peakL = std::max(peakL, std::abs(static_cast<int>(f.left)));
        peakR = std::max(peakR, std::abs(static_cast<int>(f.right)));
        sumL += static_cast<double>(f.left) * f.left;
        sumR += static_cast<double>(f.right) * f.right;
    }
    constexpr double kFullScale = 32768.0;
    const auto n = static_cast<double>(frames.size());
    levels.left = {peakL / kFullScale, std::sqrt(sumL / n) / kFullScale};
    levels.right = {peakR / kFullScale, std::sqrt(sumR / n) / kFullScale};
    return levels;
}

}  // namespace zvt
