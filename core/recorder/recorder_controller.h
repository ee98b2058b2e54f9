#pragma once
// The recorder without its window: cfg.ini, the station chains, start and stop, segment
// rotation and archiving, backup copies, retention and disk space, and the recorded duration.
// The windowed recorder and `zvt record` both drive one RecorderController from a single
// control thread (the UI thread, or the tool's main thread); every method below is called on
// that thread, and every RecorderEvents callback is made on it, from inside one of these
// methods. Work that may block on a disk runs on the housekeeping thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/archive/retention.h"
#include "core/audio/capture.h"
#include "core/audio/pcm.h"
#include "core/platform/clock.h"
#include "core/recorder/duration.h"
#include "core/recorder/housekeeper.h"
#include "core/recorder/station_alarm.h"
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
    // A station's dead-air alarm changed: raised (silence, source lost) or cleared. Also logged,
    // and the [Alarme] Comando program is run with the station and the state.
    virtual void alarmChanged(int /*station*/, AlarmState /*state*/) {}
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
    AlarmState alarm = AlarmState::Clear;
    bool sourceLost = false;    // its capture source failed; reopening is being tried
    double levelDbfs = -200.0;  // the latest block of recorded audio
    std::string lastOverrun;    // local time of the last reported loss; "" when none
};

class SignalTap;
class StationEngine;
struct ClosedSegment;

class RecorderController {
  public:
    // `backend` supplies live capture; pass nullptr for file mode, where `clock` must be a
    // SimulatedClock that feed() advances.
    RecorderController(std::filesystem::path programFolder, Clock& clock, CaptureBackend* backend,
                       RecorderEvents& events);
    ~RecorderController();  // stops and archives a running recording, finishes backup copies
    RecorderController(const RecorderController&) = delete;
    RecorderController& operator=(const RecorderController&) = delete;

    // Fills the capture-source list. Throws RecorderError when the sound system is unreachable.
    void fillCardList();
    const std::vector<CaptureDevice>& devices() const { return devices_; }

    // Reads cfg.ini (creating it when missing) and applies the format.
    LoadResult loadSettings();
    const RecorderSettings& settings() const { return settings_; }
    const std::filesystem::path& programFolder() const { return folder_; }

    // When cfg.ini asks for priority: whether raising it was refused (the text to show the
    // operator; "" when it worked or was not asked for).
    const std::string& priorityProblem() const { return priorityProblem_; }

    // Start-up housekeeping, off the control thread: working files left by a crash are cut to
    // their last whole frame and archived, then the retention scan runs.
    void startupHousekeeping();

    // Start recording on every station, station 1 first. Does nothing while already recording
    // (a start is never applied to a running chain). Throws RecorderError when a station cannot
    // start; the stations before it keep recording.
    void startRecording();
    // Stop every station, close every segment file and give each its archive name (then the
    // backup copy). Idle: only archives a working file of the last segment still present.
    void stopRecording();
    // Recording = station 1 captures.
    bool isRecording() const;

    // The periodic tick (about every 100 ms while the program runs): duration read-outs,
    // segment rotation, archiving of closed segments, the end-of-day and 24-hour retention
    // scans, disk read-out and low-space action, overrun and fault reports.
    void poll();
    // File mode: the next frames of input for every station. The simulated clock advances one
    // second per 44,100 frames; segments are cut on the exact frame their time is up.
    void feed(const pcm::Frame* frames, std::size_t count);
    // Blocks until the backup copies and scans posted so far are done.
    void waitForHousekeeping() { housekeeper_.waitIdle(); }

    // A station's card, folder, input and channel as saved in the settings panel. They reach the
    // station only while it is not recording (then at its next start); the backup choice
    // applies at once, from the next archived segment. Returns whether the station was idle.
    struct StationChoice {
        int placa = -1;
        std::string local;
        int controle = -1;
        int canal = -1;
        bool copia = false;
        std::string localCopia;
    };
    bool applyStationSettings(int station, const StationChoice& choice);
    // The display name (Nome) of a station, as renamed in the settings panel.
    void renameStation(int station, const std::string& nome);

    // The station the disk read-out refers to (0 or 1).
    void setCurrentStation(int station);
    int currentStation() const { return current_; }
    // Queues a fresh disk read-out of the current station's folder (the window calls it when
    // it is shown); diskReadout() has it shortly after.
    void refreshDiskReadout();
    // The last disk read-out; nullopt when the folder is empty text, missing or unreachable.
    std::optional<DiskFigures> diskReadout() const;

    // Read-outs.
    std::string durationText() const { return duration_.timeText(); }  // LTempo
    std::string daysText() const { return duration_.daysText(); }      // LDias
    std::string formatCaption() const { return formatCaption_; }       // LFormato
    int stationCount() const { return settings_.numEmissoras; }
    StationStatus stationStatus(int station) const;
    // The latest recorded audio of a station; nullptr when the station has no chain (never
    // started, or beyond the station count). Valid until the next start or stop.
    const SignalTap* signalTap(int station) const;
    std::string currentStamp() const { return carimboAtual_; }
    const AlarmSettings& alarmSettings() const { return alarm_; }
    // The days of archive the current station's disk still holds at the rate of the stations
    // recording onto it (above "MB Livres"); nullopt without a disk read-out.
    std::optional<double> archiveDaysLeft() const;

  private:
    std::unique_ptr<class Mp3Writer> createWorkingFile(int station, const std::string& stamp);
    void rotate();
    void archiveClosed(int station, const ClosedSegment& segment);
    void collectClosed();
    void reportFault(int station, StationEngine& s);
    void runRetentionScan(const char* why);
    void raisePriority();
    void watchCapture(int station, std::int64_t runningMs);
    void loseSource(int station, std::int64_t runningMs);
    void reportAlarm(int station, AlarmState state);
    void runAlarmCommand(int station, AlarmState state);
    void reapAlarmCommands();
    void publishStatus();
    void checkDiskSpace();
    std::vector<std::filesystem::path> stationFolders() const;
    std::uint64_t segmentFrames() const;
    std::int64_t runningMs() const;

    std::filesystem::path folder_;
    Clock& clock_;
    CaptureBackend* backend_;
    RecorderEvents& events_;
    SimulatedClock* fileClock_;  // file mode only
    RecorderSettings settings_;
    std::vector<CaptureDevice> devices_;
    int bitrateKbps_ = 128;
    std::string formatCaption_;
    RecordedDuration duration_;
    std::string carimboAtual_;
    std::vector<std::unique_ptr<StationEngine>> stations_;
    bool recording_ = false;
    int current_ = 0;

    std::uint64_t fed_ = 0;              // file mode: frames fed since the start
    std::uint64_t segmentStart_ = 0;     // station 1's frame at which the running segment began
    std::int64_t segmentStartedMs_ = 0;  // running time at which it began
    std::vector<std::uint64_t> lastDropped_, lastUnwritten_, lastOverflows_;

    // Retention timing: the end-of-day scan runs once per date; the periodic one every 24 hours
    // of running time.
    std::string endOfDayScanDate_;
    std::int64_t lastPeriodicScanMs_ = 0;
    std::int64_t lastDiskCheckMs_ = -1000000;
    std::chrono::steady_clock::time_point startedAt_ = std::chrono::steady_clock::now();
    bool mbLivresWarned_ = false;
    bool realtimeThreads_ = false;  // priority asked for: encoder threads try real-time
    std::string priorityProblem_;
    std::shared_ptr<std::atomic<bool>> diskJobQueued_ = std::make_shared<std::atomic<bool>>(false);

    // Per station, on the control thread: the alarm last reported, the source's reopening.
    struct Watch {
        AlarmState alarm = AlarmState::Clear;
        std::int64_t retryAtMs = 0;  // next attempt to reopen a lost source (running time)
        std::int64_t lostAtMs = 0;   // when it was lost
        bool retryLogged = false;    // the cause of a failed attempt is logged once per outage
        std::string lastOverrun;
        // A source that stops delivering without reporting an error: the frames captured when
        // last seen, since when they have not moved, and whether the source was given up for
        // that reason (its alarm stays raised until frames flow again, even once reopened).
        std::uint64_t framesSeen = 0;
        std::int64_t framesMovedMs = 0;
        bool stalled = false;
    };
    std::vector<Watch> watch_;
    AlarmSettings alarm_;
    struct AlarmCommand {
        int pid = 0;
        std::int64_t startedMs = 0;  // steady clock
        bool killed = false;         // overran its time and was sent SIGKILL
    };
    std::vector<AlarmCommand> alarmCommands_;  // alarm commands not yet reaped
    std::int64_t lastStatusMs_ = -1000000;
    // Stations recording onto the current station's disk; guarded by diskMutex_.
    int stationsOnDisk_ = 1;
    bool statusWarned_ = false;  // the status file could not be written (warned once)

    HeldFiles held_;
    mutable std::mutex diskMutex_;
    std::optional<DiskFigures> disk_;
    Housekeeper housekeeper_;  // last: its thread ends before the members it uses
};

}  // namespace zvt
