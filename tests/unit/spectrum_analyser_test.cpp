#include "core/audio/spectrum_analyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace zvt {
namespace {

// A sine centred on band `band` (band k spans k/64 of the sample rate), peak `amplitude` of
// full scale, on the left channel and, in opposite phase, the right.
std::vector<pcm::Frame> bandTone(int band, double amplitude, std::size_t frames) {
    std::vector<pcm::Frame> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = amplitude * 32767.0 *
                         std::sin(2.0 * std::numbers::pi * band * static_cast<double>(i) /
                                  SpectrumAnalyser::kFftLength);
        const auto s = static_cast<std::int16_t>(std::lround(v));
        out[i] = {s, static_cast<std::int16_t>(-s)};
    }
    return out;
}

std::size_t loudestBand(const std::vector<double>& levels) {
    return static_cast<std::size_t>(std::max_element(levels.begin(), levels.end()) -
                                    levels.begin());
}

TEST(SpectrumAnalyser, AToneShowsInItsBandAtItsLevel) {
    SpectrumAnalyser analyser;
    for (const int band : {1, 8, 20, 31}) {
        SCOPED_TRACE(band);
        // Opposite phase on the two channels must not cancel out.
        const std::vector<double>& levels = analyser.analyse(bandTone(band, 0.5, 2048));
        ASSERT_EQ(levels.size(), static_cast<std::size_t>(SpectrumAnalyser::kBands));
        EXPECT_EQ(loudestBand(levels), static_cast<std::size_t>(band - 1));
        EXPECT_NEAR(levels[static_cast<std::size_t>(band - 1)], -6.0, 0.5);
        if (band + 3 <= SpectrumAnalyser::kBands) {
            EXPECT_LT(levels[static_cast<std::size_t>(band + 2)], -60.0) << "leaks far";
        }
    }
}

TEST(SpectrumAnalyser, TheRecorderSettingsRectangularWindowAndGain) {
    // The recorder's display: no window, 12 dB of gain. A band-centred tone still reads its
    // level (plus the gain) in its own band, whichever window is used.
    const struct {
        SpectrumAnalyser::Window window;
        double gainDb;
        double amplitude;
        double expectedDb;
    } cases[] = {
        {SpectrumAnalyser::Window::Rectangular, 12.0, 0.5, 6.0},
        {SpectrumAnalyser::Window::Rectangular, 12.0, 0.125, -6.0},
        {SpectrumAnalyser::Window::Rectangular, 0.0, 1.0, 0.0},
        {SpectrumAnalyser::Window::Hann, 12.0, 0.25, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "gain " << c.gainDb << " amplitude " << c.amplitude);
        SpectrumAnalyser analyser(c.window, c.gainDb);
        for (const int band : {2, 16, 30}) {
            SCOPED_TRACE(band);
            const std::vector<double>& levels = analyser.analyse(bandTone(band, c.amplitude, 2048));
            EXPECT_EQ(loudestBand(levels), static_cast<std::size_t>(band - 1));
            EXPECT_NEAR(levels[static_cast<std::size_t>(band - 1)], c.expectedDb, 0.5);
        }
    }
}

TEST(SpectrumAnalyser, SilenceAndTooFewFrames) {
    SpectrumAnalyser analyser;
    const std::vector<pcm::Frame> silence(2048, pcm::Frame{0, 0});
    for (const double level : analyser.analyse(silence))
        EXPECT_EQ(level, SpectrumAnalyser::kSilenceDb);
    for (const double level : analyser.analyse(bandTone(8, 0.5, 63)))
        EXPECT_EQ(level, SpectrumAnalyser::kSilenceDb);
}

}  // namespace
}  // namespace zvt
