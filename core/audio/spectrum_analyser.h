#pragma once
// The spectrum behind the spectrum displays of both programs: each channel of the latest frames
// cut into blocks of 64 frames, each windowed (Hann for the player, rectangular for the
// recorder) and transformed (KissFFT), the band powers averaged over the blocks and the two
// channels and given in dBFS plus a display gain (without gain, a full-scale sine centred on a
// band, on both channels, reads 0 dBFS whatever the window).

#include <span>
#include <vector>

#include "core/audio/pcm.h"

namespace zvt {

class SpectrumAnalyser {
  public:
    static constexpr int kFftLength = 64;
    // Bands 1..32 of the transform (DC left out), each 1/64 of the sample rate wide.
    static constexpr int kBands = kFftLength / 2;
    static constexpr double kSilenceDb = -120.0;

    enum class Window { Hann, Rectangular };

    explicit SpectrumAnalyser(Window window = Window::Hann, double gainDb = 0.0);
    ~SpectrumAnalyser();
    SpectrumAnalyser(const SpectrumAnalyser&) = delete;
    SpectrumAnalyser& operator=(const SpectrumAnalyser&) = delete;

    // The band levels of `frames` (the last whole blocks are used), gain included; all
    // kSilenceDb (without gain) when fewer than 64 frames are given or the blocks are silent.
    const std::vector<double>& analyse(std::span<const pcm::Frame> frames);

  private:
    void* config_;      // kiss_fftr_cfg
    double fullScale_;  // |X|^2 of a full-scale sine centred on a band
    double gainDb_;
    std::vector<float> window_;
    std::vector<float> input_;
    std::vector<double> power_;
    std::vector<double> levels_;
};

}  // namespace zvt
