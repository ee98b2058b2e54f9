#pragma once
// Helpers shared by every test: a temporary folder, generated test signals and measurements of
// what came back (level, tone level, dominant frequency, error against a reference), plus a
// way to run a command-line tool.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/audio/pcm.h"

namespace zvt::test {

// A fresh, empty folder under $TMPDIR (or /tmp), removed with everything in it at the end of
// the scope.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path / name; }
};

// Levels are sine-referenced: a sine whose peak is full scale (32767) is 0 dBFS, so a tone
// made at X dBFS measures X dBFS with rmsDbfs() and toneLevelDbfs(). Digital silence reads
// kSilenceDbfs.
inline constexpr double kSilenceDbfs = -200.0;

// A stereo sine of `frames` frames at 44,100 Hz: freqLeft on the left channel, freqRight on
// the right (0 = silence on that channel), both with the peak level amplitudeDbfs.
std::vector<pcm::Frame> makeTone(double freqLeft, double freqRight, double amplitudeDbfs,
                                 std::size_t frames);

// A logarithmic sine sweep from f0 to f1 on both channels (the right channel in opposite
// phase, so the two channels differ). Unlike a steady tone it never repeats, so a signal
// shifted by any number of frames no longer matches the original.
std::vector<pcm::Frame> makeSweep(double f0, double f1, double amplitudeDbfs, std::size_t frames);

// RMS level of one channel (0 left, 1 right) over frames [from, to).
double rmsDbfs(const std::vector<pcm::Frame>& frames, int channel, std::size_t from = 0,
               std::size_t to = SIZE_MAX);

// Level of the sine at `freq` in one channel over [from, to), measured with a Hann-windowed
// Goertzel filter: other tones more than a few tens of Hz away hardly count.
double toneLevelDbfs(const std::vector<pcm::Frame>& frames, int channel, double freq,
                     std::size_t from = 0, std::size_t to = SIZE_MAX);

// The frequency (Hz, to about 1 Hz) of the strongest tone between 20 Hz and 20 kHz in one
// channel over [from, to); looks at no more than the first 16,384 frames of that range.
double dominantFrequency(const std::vector<pcm::Frame>& frames, int channel, std::size_t from = 0,
                         std::size_t to = SIZE_MAX);

// Signal-to-error ratio (dB) of `test` against `reference` in one channel over [from, to):
// large (> 20 dB) when the test signal is the reference through a good lossy codec, near or
// below 0 dB when it is shifted or different. Both must cover the range.
double snrDb(const std::vector<pcm::Frame>& reference, const std::vector<pcm::Frame>& test,
             int channel, std::size_t from = 0, std::size_t to = SIZE_MAX);

// Where the signal first rises above `thresholdDbfs` (sample magnitude, either channel), or
// SIZE_MAX when it never does.
std::size_t firstSoundAt(const std::vector<pcm::Frame>& frames, double thresholdDbfs = -40.0,
                         std::size_t from = 0);

// Writes a 44,100 Hz 16-bit stereo WAV file of `frames` frames made on the fly by frameAt(n),
// for inputs too long to hold in memory.
void writeGeneratedWav(const std::filesystem::path& path, std::uint64_t frames,
                       const std::function<pcm::Frame(std::uint64_t)>& frameAt);

// A whole file as bytes ("" when it cannot be read), and a file written with `content`, its
// folders created first.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

// The .mp3 files of a folder, sorted by name (so by start stamp for segment names).
std::vector<std::filesystem::path> mp3FilesIn(const std::filesystem::path& folder);

// Polls `condition` until it holds or `limit` has passed; true when it held. For tests without
// an event loop (window tests wait with waitFor of tests/support/qt/wait.h).
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// Runs a shell command; returns its exit status (-1 when it could not run or was killed).
// Its standard output is appended to *output when given.
int runCommand(const std::string& command, std::string* output = nullptr);

}  // namespace zvt::test
