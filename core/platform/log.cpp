/*
 * Keeps one process-wide logger state behind a mutex. write formats a timestamped line and sends
 * it to stderr: in journal form when stderr is the systemd journal stream, otherwise filtered by
 * the minimum level. It then appends the line to the open file, rotating that file to ".1" when
 * the byte bound would be passed. While no file is open, write only reaches stderr.
 */
#include "core/platform/log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

#include <sys/stat.h>

namespace zvt::log {
namespace {

struct State {
    std::mutex mutex;
    std::ofstream file;
    std::filesystem::path path;
    std::uintmax_t maxBytes = 0;
    std::uintmax_t written = 0;
    Level stderrMinimum = Level::Info;
    // Decided once, when state() first builds the object; a later redirection of stderr is not
    // noticed.
    bool journal = stderrIsJournal();

    // systemd connects a service's stderr to the journal and names that stream in
    // JOURNAL_STREAM ("device:inode"); a program started from there but writing elsewhere (a
    // redirected stderr) is not on the journal.
    static bool stderrIsJournal() {
        const char* stream = std::getenv("JOURNAL_STREAM");
        if (!stream) return false;
        unsigned long long dev = 0, ino = 0;
        if (std::sscanf(stream, "%llu:%llu", &dev, &ino) != 2) return false;
        struct stat st {};
        if (fstat(2, &st) != 0) return false;
        return static_cast<unsigned long long>(st.st_dev) == dev &&
               static_cast<unsigned long long>(st.st_ino) == ino;
    }
};

State& state() {
    // A function-local static is built on the first call with thread-safe initialisation, so no
    // caller depends on the order in which files' statics start.
    static State s;
    return s;
}

std::string timestamp() {
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms % 1000));
    return buf;
}

// The syslog priority as journald reads it from a "<N>" line prefix.
const char* journalPrefix(Level l) {
    switch (l) {
        case Level::Info:
            return "<6>";
        case Level::Warning:
            return "<4>";
        case Level::Error:
            return "<3>";
    }
    return "<6>";
}

const char* name(Level l) {
    switch (l) {
        case Level::Info:
            return "info";
        case Level::Warning:
            return "warning";
        case Level::Error:
            return "error";
    }
    return "";
}

}  // namespace

void openFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.file.close();
    s.path = path;
    s.maxBytes = maxBytes;
    std::error_code ec;
    // Counting the existing size makes an appended file rotate at the same bound. On any
    // filesystem error the count restarts at zero.
    s.written = std::filesystem::exists(path, ec) ? std::filesystem::file_size(path, ec) : 0;
    if (ec) s.written = 0;
    s.file.open(path, std::ios::app);
}

void closeFile() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.file.close();
}

void setStderrMinimum(Level minimum) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.stderrMinimum = minimum;
}

void write(Level level, std::string_view message) {
    State& s = state();
    // The line is formatted before the lock is taken, so that work is not done while holding it.
    std::string line = timestamp() + " " + name(level) + ": " + std::string(message) + "\n";
    std::lock_guard lock(s.mutex);
    if (s.journal) {
        // On the journal every line goes to stderr, with its priority and without the time,
        // which the journal records itself.
        const std::string entry = journalPrefix(level) + std::string(message) + "\n";
        std::fputs(entry.c_str(), stderr);
    } else if (level >= s.stderrMinimum) {
        std::fputs(line.c_str(), stderr);
    }
    if (!s.file.is_open()) return;
    // A maxBytes of zero turns rotation off. Example: with the 4 MiB default (4194304) and 4194300
    // bytes written, a 100-byte line first moves the file to ".1", then starts the new file with
    // that line.
    if (s.maxBytes && s.written + line.size() > s.maxBytes) {
        s.file.close();
        std::error_code ec;
        // A failed rename is ignored; the truncating open below starts the file over either way.
        std::filesystem::rename(s.path, s.path.string() + ".1", ec);
        s.file.open(s.path, std::ios::trunc);
        s.written = 0;
    }
    s.file << line;
    // Flushing each line keeps the file current with what has been logged so far.
    s.file.flush();
    s.written += line.size();
}

}  // namespace zvt::log
