#include "core/recorder/recorder_controller.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/archive/format_catalogue.h"
#include "core/archive/stamps.h"
#include "core/platform/log.h"
#include "core/recorder/station_engine.h"

namespace zvt {

namespace {

std::string stationName(int i) { return "R" + std::to_string(i + 1); }

// Renames without ever replacing an existing file: a segment that already carries the target
// name is kept, and the caller learns why the rename did not happen.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::string& cause) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // Filesystems without RENAME_NOREPLACE: a hard link fails on an existing target too.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
    }
    cause = errno == EEXIST ? "a file of that name already exists" : std::strerror(errno);
    return false;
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
    if (isRecording() || !stations_.empty()) {
        try {
            stopRecording();
        } catch (const std::exception& e) {
            log::error(std::string("stopping at exit: ") + e.what());
        }
    }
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
    }
    return result;
}

std::string RecorderController::formatCaption() const { return formatCaption_; }

int RecorderController::stationCount() const { return settings_.numEmissoras; }

bool RecorderController::isRecording() const {
    return recording_ && !stations_.empty() && stations_[0]->isOpen();
}

void RecorderController::startRecording() {
    if (recording_) return;  // never apply a start to a running chain
    if (settings_.numEmissoras < 1)
        throw RecorderError("No station is configured: cfg.ini [Geral] Emissoras could not be read");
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
    lastDropped_.assign(static_cast<std::size_t>(settings_.numEmissoras), 0);

    Mp3Settings mp3;
    mp3.bitrateKbps = bitrateKbps_;
    stations_.clear();
    for (int i = 0; i < settings_.numEmissoras; ++i) {
        const StationSettings& s = settings_.stations[static_cast<std::size_t>(i)];
        auto station = std::make_unique<StationEngine>(stationName(i));
        std::filesystem::path folder = s.local;
        std::filesystem::path file = workingFile(folder, carimboAtual_);
        try {
            station->open(file, mp3, s.panning.value_or(0));
            if (backend_) {
                if (!s.placaIndex || *s.placaIndex < 0 ||
                    static_cast<std::size_t>(*s.placaIndex) >= devices_.size()) {
                    throw CaptureError("capture source " + s.placa + " does not exist (" +
                                       std::to_string(devices_.size()) + " sources found)");
                }
                station->startCapture(*backend_,
                                      devices_[static_cast<std::size_t>(*s.placaIndex)]);
            }
        } catch (const std::exception& e) {
            std::string text = stationName(i) + ": " + e.what();
            log::error(text);
            if (station->isOpen()) {
                station->close();
                if (station->framesEncoded() == 0) {
                    std::error_code ec;
                    std::filesystem::remove(file, ec);
                }
            }
            // The stations before this one keep recording.
            throw RecorderError(text);
        }
        log::info(stationName(i) + ": recording " + file.string() + " at " +
                  std::to_string(bitrateKbps_) + " kbps");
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
        if (!s.close()) log::error(s.name() + ": the segment file could not be completed");
        reportFault(static_cast<int>(i), s);
        log::info(s.name() + ": " + std::to_string(s.framesEncoded()) + " frames, " +
                  std::to_string(s.droppedFrames()) + " lost to overruns");
    }
    std::size_t closed = stations_.size();
    stations_.clear();
    recording_ = false;
    if (!start.empty()) {
        // Idle: only a working file of the last segment that is still present is archived.
        int count = wasRecording ? static_cast<int>(closed) : settings_.numEmissoras;
        for (int i = 0; i < count; ++i) archive(i, start, end);
    }
    if (wasRecording) events_.captureStopped();
}

void RecorderController::archive(int station, const std::string& startStamp,
                                 const std::string& endStamp) {
    const StationSettings& s = settings_.stations[static_cast<std::size_t>(station)];
    std::filesystem::path from = workingFile(s.local, startStamp);
    std::filesystem::path to = archiveFile(s.local, startStamp, endStamp);
    std::error_code ec;
    if (!std::filesystem::exists(from, ec)) return;
    std::string cause;
    if (!renameNoReplace(from, to, cause)) {
        log::error(stationName(station) + ": cannot archive " + from.string() + " as " +
                   to.filename().string() + ": " + cause + "; it keeps its working name");
        return;
    }
    log::info(stationName(station) + ": archived " + to.string());
    events_.segmentArchived(station, to);
}

void RecorderController::reportFault(int station, StationEngine& s) {
    std::string fault = s.takeFault();
    if (fault.empty()) return;
    log::error(s.name() + ": " + fault);
    events_.stationFault(station, fault);
}

void RecorderController::poll() {
    if (recording_) duration_.onBuffer(clock_.now().msOfDay());
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        StationEngine& s = *stations_[i];
        reportFault(static_cast<int>(i), s);
        std::uint64_t dropped = s.droppedFrames();
        if (i >= lastDropped_.size()) lastDropped_.resize(i + 1, 0);
        if (dropped > lastDropped_[i]) {
            std::uint64_t lost = dropped - lastDropped_[i];
            log::warning(s.name() + ": overrun: " + std::to_string(lost) + " frames (" +
                         std::to_string(lost * 1000 / pcm::kRate) + " ms) of audio lost");
            lastDropped_[i] = dropped;
        }
    }
}

void RecorderController::feed(const pcm::Frame* frames, std::size_t count) {
    if (!recording_) return;
    for (auto& s : stations_) s->feed(frames, count);
    fed_ += count;
    if (fileClock_) fileClock_->setElapsedFrames(fed_, pcm::kRate);
    poll();
}

StationStatus RecorderController::stationStatus(int station) const {
    StationStatus st;
    if (station < 0 || static_cast<std::size_t>(station) >= stations_.size()) return st;
    const StationEngine& s = *stations_[static_cast<std::size_t>(station)];
    st.recording = s.isOpen();
    st.workingFile = s.workingFile();
    st.framesCaptured = s.framesCaptured();
    st.droppedFrames = s.droppedFrames();
    return st;
}

}  // namespace zvt
