/*
 * Provides test helpers for 16-bit stereo frames. Generators scale a dBFS level against full scale
 * 32767 into tones, logarithmic sweeps or WAV files. Analysers clamp the requested frame range and
 * measure peak-equivalent RMS, the level at one frequency with a Hann-windowed Goertzel filter,
 * the dominant frequency, SNR against a reference, and the first frame above a threshold. File,
 * directory, command and polling helpers are also included.
 */
#include "tests/support/test_support.h"

#include <fstream>
#include <iterator>
#include <thread>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <stdexcept>
#include <system_error>

namespace zvt::test {

namespace {

constexpr double kFullScale = 32767.0;
constexpr double kRate = pcm::kRate;

double sample(const pcm::Frame& f, int channel) {
    return channel == 0 ? f.left : f.right;
}

std::int16_t toSample(double v) {
    // Rounds, then clamps to the int16 range so that overshoot saturates instead of wrapping
    // around.
    return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

double toDbfs(double amplitude) {
    // Measures the level against 32767, with a floor at kSilenceDbfs; for example, 16384 gives
    // about -6.02 dBFS, and zero or less gives the floor.
    return amplitude > 0 ? std::max(20.0 * std::log10(amplitude / kFullScale), kSilenceDbfs)
                         : kSilenceDbfs;
}

// Clamps [from, to) to the signal.
std::pair<std::size_t, std::size_t> range(std::size_t size, std::size_t from, std::size_t to) {
    // For example, size 100 with from 120 and to 200 gives (100, 100), an empty range.
    to = std::min(to, size);
    from = std::min(from, to);
    return {from, to};
}

// Amplitude of the sine at `freq` over [from, to), Hann window (coherent gain 1/2).
double goertzelAmplitude(const std::vector<pcm::Frame>& frames, int channel, double freq,
                         std::size_t from, std::size_t to) {
    const std::size_t n = to - from;
    // Fewer than two frames gives amplitude 0, which avoids dividing by n - 1 when building the
    // window.
    if (n < 2) return 0.0;
    const double w = 2.0 * std::numbers::pi * freq / kRate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    // Dividing by n - 1 makes the window zero at both the first and the last frame.
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const double window = 0.5 - 0.5 * std::cos(step * static_cast<double>(i));
        const double s0 = sample(frames[from + i], channel) * window + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // For a sine of amplitude A, the windowed filter gives sqrt(power) of about A·n/4, so
    // 2·sqrt(power)/(n/2) gives back A.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / (0.5 * static_cast<double>(n));
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR is used only when it is set and not empty.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zvt-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::vector<pcm::Frame> makeTone(double freqLeft, double freqRight, double amplitudeDbfs,
                                 std::size_t frames) {
    // Converts dBFS to a peak amplitude, for example -6 dBFS gives about 16422.
    const double a = kFullScale * std::pow(10.0, amplitudeDbfs / 20.0);
    const double wl = 2.0 * std::numbers::pi * freqLeft / kRate;
    const double wr = 2.0 * std::numbers::pi * freqRight / kRate;
    std::vector<pcm::Frame> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto t = static_cast<double>(i);
        // A frequency of zero or less makes that channel silent.
        out[i].left = freqLeft > 0 ? toSample(a * std::sin(wl * t)) : 0;
        out[i].right = freqRight > 0 ? toSample(a * std::sin(wr * t)) : 0;
    }
    return out;
}

std::vector<pcm::Frame> makeSweep(double f0, double f1, double amplitudeDbfs, std::size_t frames) {
    const double a = kFullScale * std::pow(10.0, amplitudeDbfs / 20.0);
    const double duration = static_cast<double>(frames) / kRate;
    // Both f0 and f1 must be positive for the logarithm. The phase is the integral of
    // f0·exp(k·t/duration), so the frequency rises exponentially from f0 to f1 at the last frame.
    const double k = std::log(f1 / f0);
    std::vector<pcm::Frame> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double phase =
            2.0 * std::numbers::pi * f0 * duration / k * (std::exp(t / duration * k) - 1.0);
        out[i].left = toSample(a * std::sin(phase));
        // The right channel is the left one inverted.
        out[i].right = toSample(-a * std::sin(phase));
    }
    return out;
}

double rmsDbfs(const std::vector<pcm::Frame>& frames, int channel, std::size_t from,
               std::size_t to) {
    std::tie(from, to) = range(frames.size(), from, to);
    if (to == from) return kSilenceDbfs;
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += sample(frames[i], channel) * sample(frames[i], channel);
    // Multiplying the RMS by √2 gives a sine's peak, so a sine at -3 dBFS peak reads -3.
    return toDbfs(std::sqrt(sum / static_cast<double>(to - from)) * std::numbers::sqrt2);
}

double toneLevelDbfs(const std::vector<pcm::Frame>& frames, int channel, double freq,
                     std::size_t from, std::size_t to) {
    std::tie(from, to) = range(frames.size(), from, to);
    return toDbfs(goertzelAmplitude(frames, channel, freq, from, to));
}

double dominantFrequency(const std::vector<pcm::Frame>& frames, int channel, std::size_t from,
                         std::size_t to) {
    std::tie(from, to) = range(frames.size(), from, to);
    // Analysis is limited to 16384 frames to bound the cost of about two thousand Goertzel passes.
    to = std::min(to, from + 16384);
    auto best = [&](double lo, double hi, double step) {
        double bestFreq = lo;
        double bestAmp = -1.0;
        for (double f = lo; f <= hi; f += step) {
            const double amp = goertzelAmplitude(frames, channel, f, from, to);
            if (amp > bestAmp) {
                bestAmp = amp;
                bestFreq = f;
            }
        }
        return bestFreq;
    };
    const double coarse = best(20.0, 20000.0, 10.0);
    // A coarse 10 Hz scan is followed by a 0.25 Hz scan within ±10 Hz; for example, a coarse 1000
    // refines over 990 to 1010.
    return best(std::max(20.0, coarse - 10.0), coarse + 10.0, 0.25);
}

double snrDb(const std::vector<pcm::Frame>& reference, const std::vector<pcm::Frame>& test,
             int channel, std::size_t from, std::size_t to) {
    std::tie(from, to) = range(std::min(reference.size(), test.size()), from, to);
    double signal = 0.0;
    double error = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        const double r = sample(reference[i], channel);
        const double d = sample(test[i], channel) - r;
        signal += r * r;
        error += d * d;
    }
    // Identical signals, or an empty range, give 200; a silent reference with some error gives
    // -200.
    if (error == 0.0) return 200.0;
    if (signal == 0.0) return -200.0;
    return 10.0 * std::log10(signal / error);
}

std::size_t firstSoundAt(const std::vector<pcm::Frame>& frames, double thresholdDbfs,
                         std::size_t from) {
    // The threshold is converted from dBFS to a sample magnitude and compared on either channel.
    const double threshold = kFullScale * std::pow(10.0, thresholdDbfs / 20.0);
    for (std::size_t i = from; i < frames.size(); ++i) {
        if (std::abs(frames[i].left) > threshold || std::abs(frames[i].right) > threshold) return i;
    }
    // SIZE_MAX means no frame crossed the threshold.
    return SIZE_MAX;
}

int runCommand(const std::string& command, std::string* output) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        if (output) output->append(buffer.data(), n);
    }
    const int status = ::pclose(pipe);
    // Returns -1 when popen fails or the shell did not exit normally; otherwise it returns the
    // exit code.
    if (status < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void writeGeneratedWav(const std::filesystem::path& path, std::uint64_t frames,
                       const std::function<pcm::Frame(std::uint64_t)>& frameAt) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    // Each frame takes 4 bytes (two 16-bit channels); the byte count is truncated to 32 bits, as
    // the header field is.
    const auto dataBytes = static_cast<std::uint32_t>(frames * 4);
    f.write("RIFF", 4);
    // The RIFF size is the 36 header bytes after this field plus the data.
    u32(36 + dataBytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    // PCM format 1, two channels, 44100 Hz, 44100·4 bytes per second, 4-byte blocks, 16 bits.
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    f.write("data", 4);
    u32(dataBytes);
    std::vector<pcm::Frame> chunk(65536);
    for (std::uint64_t n = 0; n < frames;) {
        // Frames are generated in chunks of up to 65536, so long files don't need the whole signal
        // in memory.
        const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), frames - n));
        for (std::size_t i = 0; i < k; ++i) chunk[i] = frameAt(n + i);
        f.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(k * 4));
        n += k;
    }
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    // Missing parent folders are created first.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::filesystem::path> mp3FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".mp3") out.push_back(entry.path());
    // Directory order is unspecified, so the result is sorted.
    std::sort(out.begin(), out.end());
    return out;
}

bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A final check after the deadline counts a condition that became true during the last sleep.
    return condition();
}

}  // namespace zvt::test
