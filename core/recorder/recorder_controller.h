#pragma once
// The recorder without its window: cfg.ini, the station chains, start and stop, the recorded
// duration and the archiving of segments. The windowed recorder and `zvt record` both drive
// one RecorderController from a single control thread (the UI thread, or the tool's main
// thread); every method below is called on that thread, and every RecorderEvents callback is
// made on it, from inside one of these methods.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/audio/capture.h"
#include "core/audio/pcm.h"
#include "core/platform/clock.h"
#include "core/recorder/duration.h"
#include "core/settings/recorder_settings.h"

namespace zvt {

class RecorderEvents {
public:
    virtual ~RecorderEvents() = default;
    // Station 1's capture has started / stopped (the record and stop buttons follow these).
    virtual void captureStarted() {}
    virtual void captureStopped() {}
    // A segment got its archive name (station is 0 for R1, 1 for R2).
    virtual void segmentArchived(int /*station*/, const std::filesystem::path& /*file*/) {}
    // A station failed while recording (device gone, disk error); the cause is also logged.
    virtual void stationFault(int /*station*/, const std::string& /*cause*/) {}
};

// An operation could not be carried out; what() is the text to show the operator.
class RecorderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct StationStatus {
    bool recording = false;
    std::filesystem::path workingFile;  // empty while idle
    std::uint64_t framesCaptured = 0;   // since recording started
    std::uint64_t droppedFrames = 0;    // lost to overruns since recording started
    std::string fault;                  // last fault, empty when none
};

class StationEngine;

class RecorderController {
public:
    // `backend` supplies live capture; pass nullptr for file mode (audio then comes by feed()).
    RecorderController(std::filesystem::path programFolder, Clock& clock, CaptureBackend* backend,
                       RecorderEvents& events);
    ~RecorderController();  // stops and archives a running recording
    RecorderController(const RecorderController&) = delete;
    RecorderController& operator=(const RecorderController&) = delete;

    // Fills the capture-source list. Throws RecorderError when the sound system is unreachable.
    void fillCardList();
    const std::vector<CaptureDevice>& devices() const { return devices_; }

    // Reads cfg.ini (creating it when missing) and applies the format; see loadSettings().
    LoadResult loadSettings();
    const RecorderSettings& settings() const { return settings_; }
    const std::filesystem::path& programFolder() const { return folder_; }

    // Start recording on every station, station 1 first. Does nothing while already recording
    // (a start is never applied to a running chain). Throws RecorderError when a station cannot
    // start; the stations before it keep recording.
    void startRecording();
    // Stop every station, close every segment file and give each its archive name. Idle: only
    // archives a working file of the last segment that is still present.
    void stopRecording();
    // Recording = station 1 captures.
    bool isRecording() const;

    // The periodic tick (about every 100 ms while the program runs): recorded-duration
    // read-outs, overrun and fault reports.
    void poll();
    // File mode: the next frames of input for every station; advances a SimulatedClock the
    // caller owns by calling its setElapsedFrames() first. Blocks while the encoders catch up.
    void feed(const pcm::Frame* frames, std::size_t count);

    // Read-outs.
    std::string durationText() const { return duration_.timeText(); }  // LTempo
    std::string daysText() const { return duration_.daysText(); }      // LDias
    std::string formatCaption() const;                                 // LFormato
    int stationCount() const;
    StationStatus stationStatus(int station) const;
    std::string currentStamp() const { return carimboAtual_; }

private:
    void archive(int station, const std::string& startStamp, const std::string& endStamp);
    void reportFault(int station, StationEngine& s);

    std::filesystem::path folder_;
    Clock& clock_;
    CaptureBackend* backend_;
    RecorderEvents& events_;
    RecorderSettings settings_;
    std::vector<CaptureDevice> devices_;
    int bitrateKbps_ = 128;
    std::string formatCaption_;
    RecordedDuration duration_;
    std::string carimboAtual_;
    std::vector<std::unique_ptr<StationEngine>> stations_;
    bool recording_ = false;
    SimulatedClock* fileClock_;  // file mode only
    std::uint64_t fed_ = 0;      // frames fed in file mode since the start
    std::vector<std::uint64_t> lastDropped_;
};

}  // namespace zvt
