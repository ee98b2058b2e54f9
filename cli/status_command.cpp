/*
 * Reports the recorder's state as a JSON document built by hand. It parses the status file that a
 * running recorder keeps in the program folder; the recorder counts as running only while its
 * process exists and the file was updated within kStaleMs. Otherwise the stations, their folders
 * and the bit rate come from cfg.ini instead, and the live fields print as false or null. For each
 * station it computes the free space of its folder and the days of archive left, using the summed
 * rate of every station on the same filesystem.
 */
#include "cli/status_command.h"

#include <signal.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/archive/format_catalogue.h"
#include "core/archive/retention.h"
#include "core/platform/clock.h"
#include "core/platform/json_text.h"
#include "core/platform/paths.h"
#include "core/recorder/recorder_status.h"
#include "core/settings/recorder_settings.h"

namespace zvt::cli {

namespace {

// A status file older than this, or whose process is gone, belongs to a recorder that died.
constexpr std::int64_t kStaleMs = 10000;

// Prints with fixed decimals, e.g. number(-12.345, 1) gives "-12.3".
std::string number(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string nullOr(const std::string& text) {
    return text.empty() ? "null" : jsonQuoted(text);
}

bool processAlive(long pid) {
    if (pid <= 0) return false;
    // Signal 0 only checks that the process exists: EPERM means it exists but belongs to another
    // user, so it still counts as alive.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<std::uint64_t> freeBytes(const std::string& folder) {
    struct statvfs v {};
    if (folder.empty() || statvfs(folder.c_str(), &v) != 0) return std::nullopt;
    // f_bavail counts the blocks free to unprivileged users, times the fragment size in bytes.
    return static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
}

}  // namespace

int runStatus() {
    const std::filesystem::path home = programFolder();
    std::optional<RecorderStatusRecord> status;
    {
        std::ifstream f(statusFilePath(home));
        std::stringstream text;
        text << f.rdbuf();
        // f stays good whenever the file opened, and parseStatus decides whether the text is a
        // record. A missing file leaves status empty, which reads as stopped.
        if (f) status = parseStatus(text.str());
    }
    const std::int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    std::string state = "stopped";
    if (status) {
        // Example: a file stamped 12 s ago is stale even when its process still runs.
        const bool fresh = nowMs - status->updatedMs <= kStaleMs;
        state = processAlive(status->pid) && fresh ? "running" : "stale";
    }
    const bool running = state == "running";

    // Without a live recorder the stations and the rate come from cfg.ini, read only.
    if (!running) {
        RecorderStatusRecord fromConfig;
        // Without cfg.ini the record stays empty and the document lists no stations.
        if (std::filesystem::exists(home / "cfg.ini")) {
            RecorderSettings settings;
            try {
                LoadResult r = loadSettings(home, settings);
                if (!r.ok())
                    std::fprintf(stderr, "zvt status: %s: %s\n", r.errorContext.c_str(),
                                 r.error.c_str());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "zvt status: %s\n", e.what());
                return 1;
            }
            int kbps = 0;
            try {
                // A Formato that is not an integer throws; the exception is swallowed and the bit
                // rate stays 0, so that station adds nothing to the forecast.
                kbps = applyFormat(settings.formato).bitrateKbps;
            } catch (const std::exception&) {
            }
            fromConfig.mbLivres = parseInteger(settings.mbLivres).value_or(0);
            // At most two stations are listed, whatever numEmissoras says.
            for (int i = 0; i < settings.numEmissoras && i < 2; ++i) {
                StationStatusRecord s;
                s.id = "R" + std::to_string(i + 1);
                s.name = settings.stationListName(i);
                s.folder = settings.stations[static_cast<std::size_t>(i)].local;
                s.bitrateKbps = kbps;
                s.alarm.clear();
                fromConfig.stations.push_back(s);
            }
        }
        // A stale record's pid and time are kept, so the document still shows which recorder died
        // and when.
        fromConfig.pid = status ? status->pid : 0;
        fromConfig.updatedMs = status ? status->updatedMs : 0;
        status = fromConfig;
    }

    // The forecast: the free space above "MB Livres", at the rate of every station that records
    // onto the same filesystem.
    std::vector<std::optional<std::uint64_t>> fsOf;
    for (const StationStatusRecord& s : status->stations)
        fsOf.push_back(s.folder.empty() ? std::nullopt : filesystemOf(s.folder));

    std::string out = "{\n  \"recorder\": " + jsonQuoted(state);
    if (status->pid > 0) out += ",\n  \"pid\": " + std::to_string(status->pid);
    if (status->updatedMs > 0) {
        out += ",\n  \"updated\": " + jsonQuoted(formatLocalTime(localTimeOf(
                                          static_cast<std::time_t>(status->updatedMs / 1000))));
    }
    out += ",\n  \"stations\": [";
    for (std::size_t i = 0; i < status->stations.size(); ++i) {
        const StationStatusRecord& s = status->stations[i];
        double bytesPerSecond = 0;
        // Example: two stations at 64 kbps on one filesystem give each of them 16,000 bytes per
        // second. A station whose filesystem is unknown adds nothing and matches no other station.
        for (std::size_t j = 0; j < status->stations.size(); ++j)
            if (fsOf[j] && fsOf[j] == fsOf[i])
                bytesPerSecond += status->stations[j].bitrateKbps * 1000.0 / 8.0;
        const std::optional<std::uint64_t> free = freeBytes(s.folder);
        std::optional<double> days;
        if (free)
            days = daysOfArchive(
                *free,
                static_cast<std::uint64_t>(std::max<std::int64_t>(status->mbLivres, 0)) << 20,
                bytesPerSecond);
        out += i ? ",\n    {" : "\n    {";
        out += "\"station\": " + std::to_string(i + 1) + ", \"id\": " + jsonQuoted(s.id) +
               ", \"name\": " + jsonQuoted(s.name);
        out += ", \"recording\": " + std::string(running && s.recording ? "true" : "false");
        out += ", \"file\": " + nullOr(running ? s.file : "");
        // The level is clamped at -200 dBFS, so silence never prints as -inf, which is not a JSON
        // number.
        out += ", \"level_dbfs\": " +
               (running && s.recording ? number(std::max(s.levelDbfs, -200.0), 1) : "null");
        out += ", \"last_overrun\": " + nullOr(running ? s.lastOverrun : "");
        out += ", \"alarm\": " + nullOr(running ? s.alarm : "");
        out += ", \"source_lost\": " + std::string(running && s.sourceLost ? "true" : "false");
        out += ", \"folder\": " + jsonQuoted(s.folder);
        out += ", \"bitrate_kbps\": " + std::to_string(s.bitrateKbps);
        // Converts bytes to whole MiB, rounded down.
        out += ", \"free_mb\": " + (free ? std::to_string(*free >> 20) : "null");
        out += ", \"days_left\": " + (days ? number(*days, 1) : "null");
        out += "}";
    }
    // An empty station list closes as [] on the same line.
    out += status->stations.empty() ? "]\n}\n" : "\n  ]\n}\n";
    std::fputs(out.c_str(), stdout);
    return running ? 0 : 3;
}

}  // namespace zvt::cli
