/*
 * Turns a recorder status record into "key=value" text and back, names the file it is kept in,
 * writes that file by way of a temporary file renamed over it, and estimates how many days of
 * recording the free space holds. serializeStatus writes the top-level keys, then the station
 * count, then each station's fields under an "s<index>." prefix. parseStatus accepts the lines in
 * any order, with one exception: a station field only lands if a "stations" line has already sized
 * the vector it indexes into. Values pass through escape on the way out and unescape on the way
 * back.
 */
#include "core/recorder/recorder_status.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace zvt {

namespace {

// Each newline or carriage return becomes a backslash plus a letter, so every value stays on one
// line for parseStatus's getline. Doubling the backslash keeps a literal backslash followed by "n"
// distinct from an escaped newline.
std::string escape(const std::string& v) {
    std::string out;
    for (char c : v) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string unescape(const std::string& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A lone backslash at the very end is kept as it is. Any other escaped character stands
        // for itself, so a doubled backslash reads back as one backslash.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const char c = v[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// Reads a leading number and ignores anything after it: "12abc" gives 12 and succeeds, while "" or
// "abc" fail.
template <typename T>
bool number(const std::string& text, T& out) {
    std::istringstream in(text);
    in >> out;
    return !in.fail();
}

}  // namespace

std::filesystem::path statusFilePath(const std::filesystem::path& programFolder) {
    return programFolder / "ZarvoVesmoraTandorel.status";
}

std::string serializeStatus(const RecorderStatusRecord& st) {
    std::ostringstream out;
    // The station count is written before any station field because parseStatus sizes the vector
    // from it.
    out << "pid=" << st.pid << "\nupdated=" << st.updatedMs << "\nmblivres=" << st.mbLivres
        << "\nstations=" << st.stations.size() << "\n";
    for (std::size_t i = 0; i < st.stations.size(); ++i) {
        const StationStatusRecord& s = st.stations[i];
        // For example, the second station's lines start with "s1.", as in "s1.id=R2".
        const std::string p = "s" + std::to_string(i) + ".";
        out << p << "id=" << escape(s.id) << "\n"
            << p << "name=" << escape(s.name) << "\n"
            << p << "recording=" << (s.recording ? 1 : 0) << "\n"
            << p << "sourcelost=" << (s.sourceLost ? 1 : 0) << "\n"
            << p << "file=" << escape(s.file) << "\n"
            << p << "level=" << s.levelDbfs << "\n"
            << p << "overrun=" << escape(s.lastOverrun) << "\n"
            << p << "alarm=" << escape(s.alarm) << "\n"
            << p << "folder=" << escape(s.folder) << "\n"
            << p << "kbps=" << s.bitrateKbps << "\n";
    }
    return out.str();
}

std::optional<RecorderStatusRecord> parseStatus(const std::string& text) {
    RecorderStatusRecord st;
    bool havePid = false, haveTime = false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        // The split is at the first '=', so a value may itself contain '='; only the value is
        // unescaped.
        const std::string value = unescape(line.substr(eq + 1));
        if (key == "pid") {
            havePid = number(value, st.pid);
        } else if (key == "updated") {
            haveTime = number(value, st.updatedMs);
        } else if (key == "mblivres") {
            number(value, st.mbLivres);
        } else if (key == "stations") {
            std::size_t n = 0;
            // A count above 16, or one that cannot be read, leaves the stations as they were, so
            // the fields that follow are then dropped.
            if (number(value, n) && n <= 16) st.stations.resize(n);
        } else if (key.size() > 3 && key[0] == 's' && key.find('.') != std::string::npos) {
            std::size_t i = 0;
            // "s1.kbps" yields index text "1", so i is 1; an index at or past the current count
            // skips the line.
            if (!number(key.substr(1, key.find('.') - 1), i) || i >= st.stations.size()) continue;
            StationStatusRecord& s = st.stations[i];
            const std::string field = key.substr(key.find('.') + 1);
            if (field == "id") s.id = value;
            if (field == "name") s.name = value;
            if (field == "recording") s.recording = value == "1";
            if (field == "sourcelost") s.sourceLost = value == "1";
            if (field == "file") s.file = value;
            if (field == "level") number(value, s.levelDbfs);
            if (field == "overrun") s.lastOverrun = value;
            if (field == "alarm") s.alarm = value;
            if (field == "folder") s.folder = value;
            if (field == "kbps") number(value, s.bitrateKbps);
        }
    }
    // pid and updated are the only required keys; mbLivres and the stations may be absent.
    if (!havePid || !haveTime) return std::nullopt;
    return st;
}

bool writeStatusFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path part = path;
    part += ".part";
    {
        std::ofstream f(part, std::ios::trunc);
        f << text;
        f.flush();
        // The stream is flushed and checked inside the inner block, so the file is closed before
        // the rename. On failure the ".part" file may be left behind.
        if (!f) return false;
    }
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    return !ec;
}

std::optional<double> daysOfArchive(std::uint64_t freeBytes, std::uint64_t reserveBytes,
                                    double bytesPerSecond) {
    if (bytesPerSecond <= 0) return std::nullopt;
    // This check must come before the subtraction, which would wrap around for unsigned values.
    if (freeBytes <= reserveBytes) return 0.0;
    // Example: 1,000,000,000 free with a 136,000,000 reserve leaves 864,000,000 bytes; at 10,000
    // bytes per second that is 86,400 s, or 1.0 day.
    return static_cast<double>(freeBytes - reserveBytes) / bytesPerSecond / 86400.0;
}

}  // namespace zvt
