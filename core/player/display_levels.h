#pragma once
// Level read-outs of a window of stereo frames, for the player's meters.

#include <span>

#include "core/audio/pcm.h"

namespace zvt {

// Fractions of full scale (a sample of -32768 is 1.0): the largest magnitude and the RMS.
struct ChannelLevel {
    double peak = 0.0;
    double rms = 0.0;
};

struct StereoLevels {
    ChannelLevel left;
    ChannelLevel right;
};

// Silence (all zero) for an empty window.
StereoLevels measureLevels(std::span<const pcm::Frame> frames);

}  // namespace zvt
