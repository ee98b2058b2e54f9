#include "core/recorder/recorder_controller.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "core/archive/format_catalogue.h"
#include "core/archive/recovery.h"
#include "core/archive/segment_files.h"
#include "core/archive/stamps.h"
#include "core/audio/mp3_writer.h"
#include "core/lang/resource_strings.h"
#include "core/platform/log.h"
#include "core/platform/priority.h"
#include "core/recorder/recorder_status.h"
#include "core/recorder/station_engine.h"

extern char** environ;

namespace zvt {

namespace {

std::string stationName(int i) {
    return "R" + std::to_string(i + 1);
}

// How far the running time may run ahead of station 1's captured audio before a segment is
// cut by the clock instead (the capture has stalled or its source is gone).
constexpr std::int64_t kStalledCaptureGraceMs = 5000;
// Alarm commands: how many may run at once (a change beyond that runs none), and how long one
// may run before it is killed, so that a flapping alarm or a hung program cannot pile up
// processes.
constexpr std::size_t kMaxAlarmCommands = 4;
constexpr std::int64_t kAlarmCommandLimitMs = 60000;
// How often a lost capture source is tried again.
constexpr std::int64_t kReopenIntervalMs = 3000;
// How long a live capture may deliver no frame at all, without reporting an error, before its
// source is treated as lost (a stalled device clock, a read that never returns).
constexpr std::int64_t kSourceStallMs = 5000;

// Real time in ms on a steady clock (alarm commands run in real time, in file mode too).
std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string dateText(const LocalTime& t) {
    return segmentStamp(t).substr(0, 6);
}

// A backup copy: written beside its target under a temporary name, then renamed over it, so
// a full or vanished backup disk never leaves a half copy under the segment's name.
void copyToBackup(const std::string& station, const std::filesystem::path& from,
                  const std::filesystem::path& to) {
    std::filesystem::path part = to;
    part += ".part";
    std::error_code ec;
    std::filesystem::copy_file(from, part, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::rename(part, to, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        log::error(station + ": backup copy of " + from.filename().string() + " to " +
                   to.parent_path().string() + " failed: " + ec.message());
        return;
    }
    log::info(station + ": backup copy " + to.string());
}

}  // namespace

RecorderController::RecorderController(std::filesystem::path programFolder, Clock& clock,
                                       CaptureBackend* backend, RecorderEvents& events)
    : folder_(std::move(programFolder)),
      clock_(clock),
      backend_(backend),
      events_(events),
      fileClock_(backend ? nullptr : dynamic_cast<SimulatedClock*>(&clock)) {}

RecorderController::~RecorderController() {
    if (recording_ || !stations_.empty()) {
        try {
            stopRecording();
        } catch (const std::exception& e) {
            log::error(std::string("stopping at exit: ") + e.what());
        }
    }
    housekeeper_.waitIdle();
    // Alarm commands that have ended are collected; one that still runs is left to finish on
    // its own (a hung command never holds the recorder's exit).
    reapAlarmCommands();
    std::error_code ec;
    std::filesystem::remove(statusFilePath(folder_), ec);  // no recorder runs here any more
}

void RecorderController::fillCardList() {
    devices_.clear();
    if (!backend_) return;
    try {
        devices_ = backend_->listDevices();
    } catch (const CaptureError& e) {
        throw RecorderError(e.what());
    }
}

LoadResult RecorderController::loadSettings() {
    LoadResult result = zvt::loadSettings(folder_, settings_);
    for (const std::string& w : result.warnings) log::warning(w);
    if (!result.ok()) {
        log::error(result.errorContext + ": " + result.error);
        return result;
    }
    try {
        AppliedFormat f = applyFormat(settings_.formato);
        bitrateKbps_ = f.bitrateKbps;
        formatCaption_ = f.caption;
    } catch (const std::invalid_argument& e) {
        result.error = e.what();
        result.errorContext = "cfg.ini [Gravacao] Formato";
        log::error(result.errorContext + ": " + result.error);
        return result;
    }
    std::vector<std::string> alarmWarnings;
    alarm_ = parseAlarmSettings(settings_.alarmeNivel, settings_.alarmeTempo,
                                settings_.alarmeComando, alarmWarnings);
    for (const std::string& w : alarmWarnings) log::warning(w);
    if (settings_.priorityRequested && windowsFamily() != "98") raisePriority();
    return result;
}

// This process only (never another program found by name), and real-time scheduling for the
// encoder threads where the system grants it.
void RecorderController::raisePriority() {
    PriorityOutcome outcome = raiseProcessPriority();
    realtimeThreads_ = true;
    if (outcome.raised) {
        log::info("priority raised: nice " + std::to_string(outcome.nice));
        return;
    }
    priorityProblem_ = lang::resourceString(lang::ResString::PriorityRefused);
    log::error(priorityProblem_ + ": " + outcome.detail);
}

std::vector<std::filesystem::path> RecorderController::stationFolders() const {
    std::vector<std::filesystem::path> folders;
    for (int i = 0; i < settings_.numEmissoras && i < 2; ++i) {
        const std::string& local = settings_.stations[static_cast<std::size_t>(i)].local;
        if (!local.empty()) folders.emplace_back(local);
    }
    return folders;
}

std::uint64_t RecorderController::segmentFrames() const {
    if (settings_.segmentMs <= 0) return 0;
    return static_cast<std::uint64_t>(settings_.segmentMs) * pcm::kRate / 1000;
}

std::int64_t RecorderController::runningMs() const {
    if (fileClock_) return static_cast<std::int64_t>(fed_ * 1000 / pcm::kRate);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 startedAt_)
        .count();
}

void RecorderController::startupHousekeeping() {
    std::vector<std::filesystem::path> folders = stationFolders();
    housekeeper_.post([this, folders] {
        for (std::size_t i = 0; i < folders.size(); ++i) {
            for (const RecoveredSegment& r : recoverWorkingFiles(folders[i], held_.snapshot())) {
                std::string who = stationName(static_cast<int>(i));
                if (r.to.empty()) {
                    log::error(who + ": left by an interrupted recording, not recovered: " +
                               r.from.string() + ": " + r.problem);
                } else {
                    log::warning(who + ": recovered " + r.from.filename().string() +
                                 ", left by an interrupted recording, as " + r.to.string() +
                                 (r.problem.empty() ? "" : " (" + r.problem + ")"));
                }
            }
        }
    });
    runRetentionScan("start-up");
    refreshDiskReadout();
}

void RecorderController::runRetentionScan(const char* why) {
    std::optional<int> days = parseInteger(settings_.diasRec);
    if (!days || *days < 0) {
        log::error("retention scan (" + std::string(why) + ") not run: cfg.ini [Geral] DiasRec: " +
                   (days ? "'" + settings_.diasRec + "' is negative"
                         : invalidIntegerMessage(settings_.diasRec)));
        return;
    }
    std::time_t now = posixTimeOf(clock_.now());
    std::vector<std::filesystem::path> folders = stationFolders();
    std::string reason = why;
    housekeeper_.post([this, folders, days = *days, now, reason] {
        PurgeReport report = purgeOldSegments(folders, days, now, held_.snapshot());
        for (const auto& f : report.deleted) log::info("retention: deleted " + f.string());
        for (const auto& [f, cause] : report.kept)
            log::warning("retention: kept " + f.string() + ": " + cause);
        log::info("retention scan (" + reason + "): " + std::to_string(report.deleted.size()) +
                  " files older than " + std::to_string(days) + " days deleted");
    });
}

bool RecorderController::applyStationSettings(int station, const StationChoice& choice) {
    if (station < 0 || station > 1) return false;
    StationSettings& s = settings_.stations[static_cast<std::size_t>(station)];
    const bool idle = !stationStatus(station).recording;
    if (idle) {
        s.placa = std::to_string(choice.placa);
        s.placaIndex = choice.placa >= 0 ? std::optional<int>(choice.placa) : std::nullopt;
        s.local = choice.local;
        s.controle = std::to_string(choice.controle);
        s.canal = std::to_string(choice.canal);
        // Another Canal leaves the panning as it was.
        if (std::optional<int> p = panningForCanal(choice.canal)) s.panning = p;
    }
    s.copia = choice.copia ? "S" : "N";
    if (choice.copia) s.localCopia = choice.localCopia;
    log::info(stationName(station) + ": settings saved" +
              (idle ? "" : "; card, folder, input and channel apply at the next start"));
    return idle;
}

void RecorderController::renameStation(int station, const std::string& nome) {
    if (station < 0 || station > 1) return;
    settings_.stations[static_cast<std::size_t>(station)].nome = nome;
}

void RecorderController::setCurrentStation(int station) {
    if (station < 0 || station > 1) return;
    current_ = station;
}

void RecorderController::refreshDiskReadout() {
    std::filesystem::path folder = settings_.stations[static_cast<std::size_t>(current_)].local;
    housekeeper_.post([this, folder] {
        std::optional<DiskFigures> f = readDiskFigures(folder);
        std::lock_guard lock(diskMutex_);
        disk_ = f;
    });
}

std::optional<DiskFigures> RecorderController::diskReadout() const {
    std::lock_guard lock(diskMutex_);
    return disk_;
}

// The disk read-out, and while recording the low-space action: when free space is below
// "MB Livres", the oldest archived segments of the stations on that filesystem go, one at a
// time, until it is not. Working files and backup folders are never touched.
void RecorderController::checkDiskSpace() {
    if (diskJobQueued_->exchange(true)) return;  // the last check has not run yet
    std::filesystem::path folder = settings_.stations[static_cast<std::size_t>(current_)].local;
    std::optional<int> threshold = parseInteger(settings_.mbLivres);
    if (!threshold && !mbLivresWarned_) {
        mbLivresWarned_ = true;
        log::error("low-space action off: cfg.ini [Geral] MB Livres: " +
                   invalidIntegerMessage(settings_.mbLivres));
    }
    std::vector<std::filesystem::path> folders = stationFolders();
    bool recording = recording_;
    auto queued = diskJobQueued_;
    housekeeper_.post([this, folder, threshold, folders, recording, queued] {
        queued->store(false);
        std::optional<DiskFigures> f = readDiskFigures(folder);
        std::optional<std::uint64_t> fs = filesystemOf(folder);
        std::vector<std::filesystem::path> sameDisk;
        for (const auto& d : folders)
            if (filesystemOf(d) == fs) sameDisk.push_back(d);
        {
            std::lock_guard lock(diskMutex_);
            disk_ = f;
            stationsOnDisk_ = std::max<int>(1, static_cast<int>(sameDisk.size()));
        }
        if (!recording || !threshold || !f || f->freeMB >= *threshold) return;
        for (const auto& victim : oldestArchivedSegments(sameDisk, held_.snapshot())) {
            std::error_code ec;
            if (!std::filesystem::remove(victim, ec)) {
                log::error("low space: cannot delete " + victim.string() + ": " + ec.message());
                continue;
            }
            f = readDiskFigures(folder);
            log::warning("low space: deleted " + victim.string() + " (" +
                         (f ? std::to_string(f->freeMB) : std::string("?")) + " MB free, " +
                         std::to_string(*threshold) + " MB wanted)");
            if (!f || f->freeMB >= *threshold) break;
        }
        std::lock_guard lock(diskMutex_);
        disk_ = f;
    });
}

bool RecorderController::isRecording() const {
    return recording_ && !stations_.empty() && stations_[0]->isOpen();
}

std::unique_ptr<Mp3Writer> RecorderController::createWorkingFile(int station,
                                                                 const std::string& stamp) {
    const StationSettings& s = settings_.stations[static_cast<std::size_t>(station)];
    std::filesystem::path path = workingFile(s.local, stamp);
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !held_.snapshot().count(path.lexically_normal())) {
        // The start-up recovery may be at this very file: let it finish first (rare, short).
        housekeeper_.waitIdle();
    }
    if (std::filesystem::exists(path, ec) && !held_.snapshot().count(path.lexically_normal())) {
        // An earlier segment of this minute still under its working name (left by a crash, or
        // by a stop and start within the minute): recover and archive it first, so that nothing
        // is overwritten and it stays findable.
        RecoveredSegment r = recoverWorkingFile(path);
        if (r.to.empty())
            throw RecorderError(stationName(station) + ": " + path.string() +
                                " already exists and cannot be archived: " + r.problem);
        log::warning(stationName(station) + ": an earlier " + path.filename().string() +
                     " was archived as " + r.to.filename().string());
    }
    Mp3Settings mp3;
    mp3.bitrateKbps = bitrateKbps_;
    held_.add(path);
    try {
        return std::make_unique<Mp3Writer>(path, mp3);
    } catch (...) {
        held_.remove(path);
        throw;
    }
}

void RecorderController::startRecording() {
    if (recording_) return;  // never apply a start to a running chain
    if (settings_.numEmissoras < 1)
        throw RecorderError(
            "No station is configured: cfg.ini [Geral] Emissoras could not be read");
    AppliedFormat format{};
    try {
        format = applyFormat(settings_.formato);
    } catch (const std::invalid_argument& e) {
        throw RecorderError(e.what());
    }
    bitrateKbps_ = format.bitrateKbps;
    formatCaption_ = format.caption;
    if (!format.warning.empty()) log::warning(format.warning);

    LocalTime now = clock_.now();
    duration_.captureStarted(now.msOfDay());
    carimboAtual_ = segmentStamp(now);
    fed_ = 0;
    segmentStart_ = 0;
    segmentStartedMs_ = runningMs();
    const auto n = static_cast<std::size_t>(settings_.numEmissoras);
    lastDropped_.assign(n, 0);
    lastUnwritten_.assign(n, 0);
    lastOverflows_.assign(n, 0);
    watch_.assign(n, Watch{});
    for (Watch& w : watch_) w.framesMovedMs = segmentStartedMs_;

    stations_.clear();
    for (int i = 0; i < settings_.numEmissoras; ++i) {
        const StationSettings& s = settings_.stations[static_cast<std::size_t>(i)];
        auto station = std::make_unique<StationEngine>(stationName(i));
        station->setSilenceRule(alarm_.rule);
        try {
            station->open(createWorkingFile(i, carimboAtual_), carimboAtual_, s.panning.value_or(0),
                          realtimeThreads_);
            if (backend_) {
                if (!s.placaIndex || *s.placaIndex < 0 ||
                    static_cast<std::size_t>(*s.placaIndex) >= devices_.size()) {
                    throw CaptureError("capture source " + s.placa + " does not exist (" +
                                       std::to_string(devices_.size()) + " sources found)");
                }
                station->startCapture(*backend_, devices_[static_cast<std::size_t>(*s.placaIndex)]);
            }
        } catch (const std::exception& e) {
            std::string text = stationName(i) + ": " + e.what();
            log::error(text);
            if (station->isOpen()) {
                station->close(carimboAtual_);
                for (const ClosedSegment& seg : station->takeClosed()) {
                    held_.remove(seg.file);
                    std::error_code ec;
                    if (seg.frames == 0) std::filesystem::remove(seg.file, ec);
                }
            }
            // The stations before this one keep recording.
            throw RecorderError(text);
        }
        log::info(stationName(i) + ": recording " + workingFile(s.local, carimboAtual_).string() +
                  " at " + std::to_string(bitrateKbps_) + " kbps");
        stations_.push_back(std::move(station));
        if (i == 0) {
            recording_ = true;
            events_.captureStarted();
        }
    }
}

void RecorderController::stopRecording() {
    bool wasRecording = recording_;
    if (wasRecording) duration_.captureStopped();
    std::string start = carimboAtual_;
    std::string end = segmentStamp(clock_.now());
    // Every capture ends before any file is closed, so all stations end on the same instant.
    for (auto& s : stations_) s->stopCapture();
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        StationEngine& s = *stations_[i];
        s.close(end);
        reportFault(static_cast<int>(i), s);
        log::info(s.name() + ": stopped; " + std::to_string(s.framesCaptured()) +
                  " frames captured, " + std::to_string(s.droppedFrames()) + " lost to overruns");
    }
    collectClosed();
    stations_.clear();
    recording_ = false;
    // A stopped station raises no alarm: whoever was told of one hears that it is over.
    for (std::size_t i = 0; i < watch_.size(); ++i)
        if (watch_[i].alarm != AlarmState::Clear)
            reportAlarm(static_cast<int>(i), AlarmState::Clear);
    publishStatus();
    if (!wasRecording && !start.empty()) {
        // Idle: only a working file of the last segment that is still present is archived.
        for (int i = 0; i < settings_.numEmissoras; ++i) {
            ClosedSegment seg;
            seg.file = workingFile(settings_.stations[static_cast<std::size_t>(i)].local, start);
            seg.startStamp = start;
            seg.endStamp = end;
            archiveClosed(i, seg);
        }
    }
    if (wasRecording) events_.captureStopped();
}

void RecorderController::collectClosed() {
    for (std::size_t i = 0; i < stations_.size(); ++i)
        for (const ClosedSegment& seg : stations_[i]->takeClosed())
            archiveClosed(static_cast<int>(i), seg);
}

void RecorderController::archiveClosed(int station, const ClosedSegment& segment) {
    const StationSettings& s = settings_.stations[static_cast<std::size_t>(station)];
    const std::string who = stationName(station);
    held_.remove(segment.file);
    std::error_code ec;
    if (!std::filesystem::exists(segment.file, ec)) return;
    if (std::filesystem::file_size(segment.file, ec) == 0 && !ec) {
        // Nothing reached it (stopped right after it began, or the disk was full): an empty
        // file is no recording, and the player could not open it.
        std::filesystem::remove(segment.file, ec);
        log::info(who + ": " + segment.file.filename().string() + " is empty and was removed");
        return;
    }
    if (!segment.complete)
        log::error(who + ": " + segment.file.filename().string() +
                   " was ended early by a write error; it is archived with what it holds");
    std::string cause;
    std::filesystem::path to =
        archiveUnderFreeName(segment.file, s.local, segment.startStamp, segment.endStamp, cause);
    if (to.empty()) {
        log::error(who + ": cannot archive " + segment.file.string() + ": " + cause +
                   "; it keeps its working name");
        return;
    }
    log::info(who + ": archived " + to.string());
    events_.segmentArchived(station, to);
    if (s.copia != "S") return;
    if (s.localCopia.empty()) {
        log::error(who + ": backup copy of " + to.filename().string() +
                   " not made: no backup folder is set ([LocalCopia] " + who + ")");
        return;
    }
    std::filesystem::path target = std::filesystem::path(s.localCopia) / to.filename();
    housekeeper_.post([who, to, target] { copyToBackup(who, to, target); });
}

void RecorderController::rotate() {
    LocalTime now = clock_.now();
    // The closed segment keeps its start stamp (held by its station engine); it ends, and the
    // next one starts, in this minute.
    const std::string carimboFim = segmentStamp(now);
    duration_.captureStopped();
    duration_.captureStarted(now.msOfDay());
    carimboAtual_ = carimboFim;
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        std::unique_ptr<Mp3Writer> next;
        try {
            // A station whose source is lost gets its next file when the source returns.
            if (!stations_[i]->isCaptureLost())
                next = createWorkingFile(static_cast<int>(i), carimboAtual_);
        } catch (const std::exception& e) {
            std::string text = std::string("the next segment cannot start: ") + e.what();
            log::error(stationName(static_cast<int>(i)) + ": " + text);
            events_.stationFault(static_cast<int>(i), text);
        }
        std::uint64_t frame = stations_[i]->framesCaptured();
        if (i == 0) segmentStart_ = frame;
        segmentStartedMs_ = runningMs();
        stations_[i]->cut(frame, std::move(next), carimboFim, carimboAtual_);
    }
}

void RecorderController::reportFault(int station, StationEngine& s) {
    std::string fault = s.takeFault();
    if (fault.empty()) return;
    log::error(s.name() + ": " + fault);
    events_.stationFault(station, fault);
}

void RecorderController::poll() {
    const std::int64_t running = runningMs();
    if (running - lastPeriodicScanMs_ >= RecordedDuration::kDayMs) {
        lastPeriodicScanMs_ = running;
        runRetentionScan("every 24 hours");
    }
    reapAlarmCommands();
    if (running - lastStatusMs_ >= 1000) {
        lastStatusMs_ = running;
        publishStatus();
    }
    if (!recording_) return;

    LocalTime now = clock_.now();
    duration_.onBuffer(now.msOfDay());
    const std::uint64_t segFrames = segmentFrames();
    // Live capture rotates here, when station 1 has captured the segment's length; if station 1's
    // source has stalled or vanished, the running time decides, so the other station's segment
    // still ends. File mode rotates in feed(), when the next frame arrives.
    if (!fileClock_ && segFrames > 0 &&
        (stations_[0]->framesCaptured() - segmentStart_ >= segFrames ||
         running - segmentStartedMs_ >= settings_.segmentMs + kStalledCaptureGraceMs))
        rotate();
    collectClosed();

    // The end-of-day scan, once per date, in the day's last second.
    if (now.msOfDay() >= RecordedDuration::kDayMs - 1000 && endOfDayScanDate_ != dateText(now)) {
        endOfDayScanDate_ = dateText(now);
        runRetentionScan("end of day");
    }
    if (running - lastDiskCheckMs_ >= 1000) {
        lastDiskCheckMs_ = running;
        checkDiskSpace();
        // File mode runs faster than the clock it simulates: let the housekeeping keep pace, as
        // it would with audio arriving in real time, so that a run is reproducible.
        if (fileClock_) housekeeper_.waitIdle();
    }

    for (std::size_t i = 0; i < stations_.size(); ++i) {
        StationEngine& s = *stations_[i];
        reportFault(static_cast<int>(i), s);
        watchCapture(static_cast<int>(i), running);
        const AlarmState alarm = s.isCaptureLost() || watch_[i].stalled ? AlarmState::SourceLost
                                 : s.silent()                           ? AlarmState::Silence
                                                                        : AlarmState::Clear;
        if (alarm != watch_[i].alarm) reportAlarm(static_cast<int>(i), alarm);
        std::uint64_t dropped = s.droppedFrames();
        if (dropped > lastDropped_[i]) {
            watch_[i].lastOverrun = formatLocalTime(now);
            std::uint64_t lost = dropped - lastDropped_[i];
            log::warning(s.name() + ": overrun: " + std::to_string(lost) + " frames (" +
                         std::to_string(lost * 1000 / pcm::kRate) + " ms) of audio lost");
            lastDropped_[i] = dropped;
        }
        std::uint64_t overflows = s.serverOverflows();
        if (overflows > lastOverflows_[i]) {
            watch_[i].lastOverrun = formatLocalTime(now);
            // Without a sound server the ALSA device itself overran; the stream put as much
            // silence in place of what it dropped, so the segment keeps its timeline.
            const bool server = backend_ && backend_->soundServer();
            log::warning(s.name() +
                         (server ? ": overrun in the sound server: captured audio was dropped ("
                                 : ": overrun in the ALSA capture device: captured audio was "
                                   "dropped and replaced by silence (") +
                         std::to_string(overflows) + " times since the source was opened)");
            lastOverflows_[i] = overflows;
        }
        std::uint64_t unwritten = s.framesUnwritten();
        if (unwritten >= lastUnwritten_[i] + 10 * pcm::kRate) {
            log::warning(s.name() + ": " + std::to_string(unwritten / pcm::kRate) +
                         " s of audio not written (disk full, or no segment file)");
            lastUnwritten_[i] = unwritten;
        }
    }
}

void RecorderController::feed(const pcm::Frame* frames, std::size_t count) {
    while (recording_ && count > 0) {
        std::size_t n = count;
        const std::uint64_t segFrames = segmentFrames();
        // The segment whose time is up ends exactly before this frame; input that ends on a
        // boundary opens no empty segment.
        if (segFrames > 0 && fed_ - segmentStart_ >= segFrames) rotate();
        if (segFrames > 0) {
            // Cut exactly where the segment's time is up: the chunk stops there.
            std::uint64_t untilCut = segmentStart_ + segFrames - fed_;
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, untilCut));
        }
        for (auto& s : stations_) s->feed(frames, n);
        fed_ += n;
        frames += n;
        count -= n;
        if (fileClock_) fileClock_->setElapsedFrames(fed_, pcm::kRate);
        poll();
    }
}

StationStatus RecorderController::stationStatus(int station) const {
    StationStatus st;
    if (station < 0 || static_cast<std::size_t>(station) >= stations_.size()) return st;
    const StationEngine& s = *stations_[static_cast<std::size_t>(station)];
    st.recording = s.isOpen();
    st.workingFile = s.workingFile();
    st.framesCaptured = s.framesCaptured();
    st.droppedFrames = s.droppedFrames();
    st.sourceLost = s.isCaptureLost();
    st.levelDbfs = s.levelDbfs();
    if (static_cast<std::size_t>(station) < watch_.size()) {
        st.alarm = watch_[static_cast<std::size_t>(station)].alarm;
        st.lastOverrun = watch_[static_cast<std::size_t>(station)].lastOverrun;
    }
    return st;
}

const SignalTap* RecorderController::signalTap(int station) const {
    if (station < 0 || static_cast<std::size_t>(station) >= stations_.size()) return nullptr;
    return &stations_[static_cast<std::size_t>(station)]->tap();
}

}  // namespace zvt

namespace zvt {

// A live station whose capture failed: its segment ends where the audio stopped, and every few
// seconds the source is tried again; once it opens, a new segment (named after that minute)
// takes the audio from the first frame on. No file is written while the source is gone: the
// archive shows the outage as the gap it is, rather than as recorded silence.
void RecorderController::watchCapture(int station, std::int64_t running) {
    if (!backend_) return;
    StationEngine& s = *stations_[static_cast<std::size_t>(station)];
    Watch& w = watch_[static_cast<std::size_t>(station)];
    const std::string who = stationName(station);
    if (s.captureFailed()) {
        log::warning(who + ": capture source lost; the running segment ends here; reopening is " +
                     "tried every " + std::to_string(kReopenIntervalMs / 1000) + " s");
        loseSource(station, running);
        return;
    }
    if (!s.isCaptureLost()) {
        const std::uint64_t frames = s.framesCaptured();
        if (frames != w.framesSeen) {
            w.framesSeen = frames;
            w.framesMovedMs = running;
            w.stalled = false;
        } else if (running - w.framesMovedMs >= kSourceStallMs) {
            // No error, and no audio either: nothing is being recorded. The segment ends where
            // the audio stopped, and the source is reopened as if it had failed.
            log::warning(who + ": capture source delivers no audio (" +
                         std::to_string((running - w.framesMovedMs) / 1000) +
                         " s without a frame, no error reported); the running segment ends " +
                         "where the audio stopped; reopening is tried every " +
                         std::to_string(kReopenIntervalMs / 1000) + " s");
            w.stalled = true;
            loseSource(station, running);
        }
        return;
    }
    const StationSettings& cfg = settings_.stations[static_cast<std::size_t>(station)];
    if (!cfg.placaIndex || *cfg.placaIndex < 0 ||
        static_cast<std::size_t>(*cfg.placaIndex) >= devices_.size())
        return;
    const CaptureDevice& device = devices_[static_cast<std::size_t>(*cfg.placaIndex)];
    if (!s.isReopening()) {
        if (running >= w.retryAtMs) s.beginReopen(*backend_, device);
        return;
    }
    std::string why;
    const std::optional<bool> reopened = s.reopenResult(why);
    if (!reopened) return;  // the attempt is still under way
    if (!*reopened) {
        // Still gone; the next attempt follows.
        if (!w.retryLogged) log::warning(who + ": reopening failed, still trying: " + why);
        w.retryLogged = true;
        w.retryAtMs = running + kReopenIntervalMs;
        return;
    }
    const std::string stamp = segmentStamp(clock_.now());
    std::unique_ptr<Mp3Writer> next;
    try {
        next = createWorkingFile(station, stamp);
    } catch (const std::exception& e) {
        std::string text = std::string("the next segment cannot start: ") + e.what();
        log::error(who + ": " + text);
        events_.stationFault(station, text);
    }
    if (station == 0) {
        // The running segment's length is counted in station 1's frames: the frames missed
        // while the source was gone count as if captured, so the cut stays on schedule.
        const std::uint64_t due = static_cast<std::uint64_t>(
            std::max<std::int64_t>(0, running - segmentStartedMs_) * pcm::kRate / 1000);
        const std::uint64_t at = s.framesCaptured();
        segmentStart_ = at > due ? at - due : 0;
    }
    // The new stream counts its overruns from 0.
    lastOverflows_[static_cast<std::size_t>(station)] = 0;
    // A reopened source that delivers nothing is given up again after the same time.
    w.framesSeen = s.framesCaptured();
    w.framesMovedMs = running;
    log::warning(who + ": capture source " + device.description + " reopened after " +
                 std::to_string((running - w.lostAtMs) / 1000) + " s; recording " +
                 (next ? next->path().string() : std::string("nowhere")));
    s.resume(std::move(next), stamp);
}

// The running segment ends where the audio stopped, and reopening starts after an interval.
void RecorderController::loseSource(int station, std::int64_t running) {
    StationEngine& s = *stations_[static_cast<std::size_t>(station)];
    Watch& w = watch_[static_cast<std::size_t>(station)];
    s.captureLost(segmentStamp(clock_.now()));
    w.retryAtMs = running + kReopenIntervalMs;
    w.lostAtMs = running;
    w.retryLogged = false;
    lastOverflows_[static_cast<std::size_t>(station)] = 0;  // the stream that counted them is gone
}

void RecorderController::reportAlarm(int station, AlarmState state) {
    Watch& w = watch_[static_cast<std::size_t>(station)];
    w.alarm = state;
    const std::string who = stationName(station);
    switch (state) {
        case AlarmState::Silence: {
            char level[32];
            std::snprintf(level, sizeof level, "%.0f", alarm_.rule.levelDbfs);
            log::error(who + ": alarm: silence below " + level + " dBFS for more than " +
                       std::to_string(alarm_.rule.holdMs / 1000) + " s");
            break;
        }
        case AlarmState::SourceLost:
            log::error(who + ": alarm: capture source lost");
            break;
        case AlarmState::Clear:
            log::info(who + ": alarm cleared");
            break;
    }
    events_.alarmChanged(station, state);
    runAlarmCommand(station, state);
}

// The operator's program, started directly (no shell) with the station and the state as its
// last two arguments; its end is collected by later polls.
void RecorderController::runAlarmCommand(int station, AlarmState state) {
    if (alarm_.command.empty()) return;
    reapAlarmCommands();
    if (alarmCommands_.size() >= kMaxAlarmCommands) {
        log::error(stationName(station) + ": alarm command " + alarm_.command[0] + " not run for " +
                   alarmStateName(state) + ": " + std::to_string(alarmCommands_.size()) +
                   " alarm commands are still running");
        return;
    }
    std::vector<std::string> words = alarm_.command;
    words.push_back(stationName(station));
    words.push_back(alarmStateName(state));
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The recorder blocks its stop signals in every thread; the command gets the defaults.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        log::error(stationName(station) + ": alarm command " + words[0] +
                   " cannot run: " + std::strerror(err));
        return;
    }
    alarmCommands_.push_back({pid, steadyMs(), false});
}

void RecorderController::reapAlarmCommands() {
    const std::int64_t running = steadyMs();
    for (auto it = alarmCommands_.begin(); it != alarmCommands_.end();) {
        int status = 0;
        const pid_t r = waitpid(it->pid, &status, WNOHANG);
        if (r == 0) {
            if (!it->killed && running - it->startedMs >= kAlarmCommandLimitMs) {
                log::error("alarm command (pid " + std::to_string(it->pid) +
                           ") still running after " + std::to_string(kAlarmCommandLimitMs / 1000) +
                           " s; it is killed");
                kill(it->pid, SIGKILL);
                it->killed = true;
            }
            ++it;
            continue;
        }
        if (r > 0 && WIFEXITED(status) && WEXITSTATUS(status) != 0)
            log::warning("alarm command ended with status " + std::to_string(WEXITSTATUS(status)));
        if (r > 0 && WIFSIGNALED(status) && !it->killed)
            log::warning("alarm command ended by signal " + std::to_string(WTERMSIG(status)) +
                         " (" + strsignal(WTERMSIG(status)) + ")");
        it = alarmCommands_.erase(it);
    }
}

void RecorderController::publishStatus() {
    RecorderStatusRecord st;
    st.pid = static_cast<long>(getpid());
    st.updatedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    st.mbLivres = parseInteger(settings_.mbLivres).value_or(0);
    for (int i = 0; i < settings_.numEmissoras && i < 2; ++i) {
        StationStatusRecord r;
        const StationStatus s = stationStatus(i);
        r.id = stationName(i);
        r.name = settings_.stationListName(i);
        r.recording = s.recording;
        r.sourceLost = s.sourceLost;
        r.file = s.workingFile.string();
        r.levelDbfs = s.levelDbfs;
        r.lastOverrun = s.lastOverrun;
        r.alarm = alarmStateName(s.alarm);
        r.folder = settings_.stations[static_cast<std::size_t>(i)].local;
        r.bitrateKbps = bitrateKbps_;
        st.stations.push_back(std::move(r));
    }
    if (!writeStatusFile(statusFilePath(folder_), serializeStatus(st)) && !statusWarned_) {
        statusWarned_ = true;
        log::warning("the status file " + statusFilePath(folder_).string() +
                     " cannot be written; zvt status will not see this recorder");
    }
}

std::optional<double> RecorderController::archiveDaysLeft() const {
    std::lock_guard lock(diskMutex_);
    if (!disk_) return std::nullopt;
    const std::uint64_t freeBytes = static_cast<std::uint64_t>(disk_->freeMB) << 20;
    const std::uint64_t reserve =
        static_cast<std::uint64_t>(std::max(0, parseInteger(settings_.mbLivres).value_or(0))) << 20;
    return daysOfArchive(freeBytes, reserve, stationsOnDisk_ * bitrateKbps_ * 1000.0 / 8.0);
}

}  // namespace zvt
