/*
 * Tests how a pan position and a volume, both on a scale where 16384 is unity, become per-channel
 * gains, and how those gains are applied to stereo frames of 16-bit samples. The first test checks
 * panningGains alone against a table. The second runs the same input samples through applyPanning
 * for several settings and checks every output sample, covering rounding toward zero and
 * saturation at the 16-bit limits.
 */
#include "core/audio/panning.h"

#include <gtest/gtest.h>

#include <vector>

namespace zvt {
namespace {

struct PanCase {
    const char* name;
    int panning;
    int volume;
    ChannelGains gains;
};

// The station's channel choice maps to -16384 (left only), +16384 (right only) and 0 (both).
const PanCase kPanCases[] = {
    {"left channel only", -16384, 16384, {16384, 0}},
    {"right channel only", 16384, 16384, {0, 16384}},
    {"stereo", 0, 16384, {16384, 16384}},
    {"half left", -8192, 16384, {16384, 8192}},
    {"quarter right", 4096, 16384, {12288, 16384}},
    {"truncates toward zero", -1, 3, {3, 2}},  // 3 * 16383 / 16384 = 2.9998
    {"louder than unity", 0, 32768, {32768, 32768}},
    {"beyond full right is clamped", 99999, 16384, {0, 16384}},
    {"negative volume is silence", 0, -5, {0, 0}},
};

TEST(Panning, GainsPerChannelChoice) {
    for (const auto& c : kPanCases) {
        // The table implies that the side the pan points to keeps the full volume, and the other
        // side is scaled by 16384 minus the pan's magnitude. For example, quarter right (4096)
        // gives left = 16384 × 12288 / 16384 = 12288.
        const ChannelGains g = panningGains(c.panning, c.volume);
        EXPECT_EQ(g.left, c.gains.left) << c.name;
        EXPECT_EQ(g.right, c.gains.right) << c.name;
    }
}

// Extremes, odd values and small negatives show saturation and rounding toward zero.
const std::vector<std::int16_t> kInput{32767, -32768, 1001, -1001, -3, 3, 0};
const std::vector<std::int16_t> kSilent(kInput.size(), 0);

struct ApplyCase {
    const char* name;
    int panning;
    int volume;
    std::vector<std::int16_t> left;  // expected output for kInput on both channels
    std::vector<std::int16_t> right;
};

TEST(Panning, AppliesGainsTruncatingAndSaturating) {
    const ApplyCase cases[] = {
        {"stereo is bit-exact", 0, 16384, kInput, kInput},
        {"left channel only", -16384, 16384, kInput, kSilent},
        {"right channel only", 16384, 16384, kSilent, kInput},
        {"half left truncates toward zero",
         -8192,
         16384,
         kInput,
         {16383, -16384, 500, -500, -1, 1, 0}},
        {"double volume saturates",
         0,
         32768,
         {32767, -32768, 2002, -2002, -6, 6, 0},
         {32767, -32768, 2002, -2002, -6, 6, 0}},
    };
    for (const auto& c : cases) {
        std::vector<pcm::Frame> frames;
        // Both channels get the same sample, so the left and right expected lists check each
        // channel's gain on identical input.
        for (auto s : kInput) frames.push_back({s, s});
        // Half left on 1001 gives 1001 × 8192 / 16384 = 500.5, which truncates to 500. Double
        // volume on 32767 gives 65534, which is held at 32767.
        applyPanning(frames.data(), frames.size(), c.panning, c.volume);
        for (std::size_t i = 0; i < kInput.size(); ++i) {
            EXPECT_EQ(frames[i].left, c.left[i]) << c.name << ", input " << kInput[i];
            EXPECT_EQ(frames[i].right, c.right[i]) << c.name << ", input " << kInput[i];
        }
    }
}

}  // namespace
}  // namespace zvt
