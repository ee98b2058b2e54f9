/*
 * Builds a 64-point real-input KissFFT plan and the window once, in the constructor. Each analyse
 * call reuses those buffers: the newest whole blocks of each channel are windowed, transformed,
 * summed per band, averaged and converted to dB. Results land in levels_, which stays owned by the
 * analyser and is overwritten by the next call.
 */
#include "core/audio/spectrum_analyser.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <numbers>

namespace zvt {

namespace {

// The header stores the plan as void*; this casts it back for KissFFT calls.
kiss_fftr_cfg cfg(void* p) {
    return static_cast<kiss_fftr_cfg>(p);
}

}  // namespace

SpectrumAnalyser::SpectrumAnalyser(Window window, double gainDb)
    : config_(kiss_fftr_alloc(kFftLength, 0, nullptr, nullptr)),
      // A sine of amplitude A centred on a band gives |X| = A * N / 4 with the Hann window and
      // A * N / 2 with none.
      fullScale_(std::pow(kFftLength / (window == Window::Hann ? 4.0 : 2.0), 2.0)),
      gainDb_(gainDb),
      window_(kFftLength),
      input_(kFftLength),
      power_(kBands + 1),
      levels_(kBands, kSilenceDb) {
    // kiss_fftr_alloc returns null when it cannot allocate, so that is reported as std::bad_alloc.
    if (!config_) throw std::bad_alloc();
    for (int i = 0; i < kFftLength; ++i) {
        window_[static_cast<std::size_t>(i)] =
            window == Window::Hann
                ? static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFftLength))
                : 1.0f;
    }
}

SpectrumAnalyser::~SpectrumAnalyser() {
    kiss_fftr_free(cfg(config_));
}

const std::vector<double>& SpectrumAnalyser::analyse(std::span<const pcm::Frame> frames) {
    constexpr auto kLength = static_cast<std::size_t>(kFftLength);
    const std::size_t blocks = frames.size() / kLength;
    if (blocks == 0) {
        std::fill(levels_.begin(), levels_.end(), kSilenceDb);
        return levels_;
    }
    std::fill(power_.begin(), power_.end(), 0.0);
    std::array<kiss_fft_cpx, kFftLength / 2 + 1> spectrum{};
    // Frames before the last whole blocks are skipped. For example, 200 frames give 3 blocks,
    // starting at frame 8.
    const std::size_t first = frames.size() - blocks * kLength;
    // Each channel on its own, so that a signal in opposite phase on the two still shows.
    for (std::size_t b = 0; b < blocks; ++b) {
        for (const bool left : {true, false}) {
            for (std::size_t i = 0; i < kLength; ++i) {
                const pcm::Frame& f = frames[first + b * kLength + i];
                // Samples are scaled to [-1, 1) before windowing.
                input_[i] = static_cast<float>(left ? f.left : f.right) / 32768.0f * window_[i];
            }
            kiss_fftr(cfg(config_), input_.data(), spectrum.data());
            // Bin 0 (DC) is skipped; bin 32 is the highest the 64-point transform gives.
            for (std::size_t k = 1; k <= static_cast<std::size_t>(kBands); ++k) {
                power_[k] += static_cast<double>(spectrum[k].r) * spectrum[k].r +
                             static_cast<double>(spectrum[k].i) * spectrum[k].i;
            }
        }
    }
    for (std::size_t k = 1; k <= static_cast<std::size_t>(kBands); ++k) {
        // The power is divided by 2 * blocks because each block adds one transform per channel,
        // then by fullScale_ so a full-scale centred sine gives 1. Zero power maps straight to
        // kSilenceDb; any other level is floored there after the gain.
        const double p = power_[k] / static_cast<double>(2 * blocks) / fullScale_;
        levels_[k - 1] =
            p > 0.0 ? std::max(10.0 * std::log10(p) + gainDb_, kSilenceDb) : kSilenceDb;
    }
    return levels_;
}

}  // namespace zvt
