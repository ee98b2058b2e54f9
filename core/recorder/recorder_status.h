#pragma once
// What a running recorder publishes about itself for `zvt status`: a small file beside cfg.ini,
// rewritten about once a second (a temporary file renamed over it, so a reader never sees half
// of one), holding the process id and the time of writing, so that the file of a recorder that
// died is recognised as stale. One "key=value" line per field; backslash, newline and carriage
// return in values are escaped.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zvt {

struct StationStatusRecord {
    std::string id;    // "R1"
    std::string name;  // the station list's name
    bool recording = false;
    bool sourceLost = false;
    std::string file;           // the segment being written; "" when none
    double levelDbfs = -200.0;  // the latest block of recorded audio
    std::string lastOverrun;    // "YYYY-MM-DD HH:MM:SS" of the last reported loss; "" when none
    std::string alarm = "clear";
    std::string folder;
    int bitrateKbps = 0;
};

struct RecorderStatusRecord {
    long pid = 0;
    std::int64_t updatedMs = 0;  // POSIX time in milliseconds
    std::int64_t mbLivres = 0;   // the low-space threshold ("MB Livres")
    std::vector<StationStatusRecord> stations;
};

std::filesystem::path statusFilePath(const std::filesystem::path& programFolder);
std::string serializeStatus(const RecorderStatusRecord& status);
// nullopt when the text is no status file (no pid or time).
std::optional<RecorderStatusRecord> parseStatus(const std::string& text);
// Writes atomically (temporary file + rename); false when it could not be written.
bool writeStatusFile(const std::filesystem::path& path, const std::string& text);

// Days the free space still holds recordings arriving at `bytesPerSecond`, once `reserveBytes`
// must stay free (the recorder deletes old segments below that); 0 when the free space is at or
// below the reserve, nullopt without a rate.
std::optional<double> daysOfArchive(std::uint64_t freeBytes, std::uint64_t reserveBytes,
                                    double bytesPerSecond);

}  // namespace zvt
