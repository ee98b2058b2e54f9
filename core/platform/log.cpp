#include "core/platform/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

namespace zvt::log {
namespace {

struct State {
    std::mutex mutex;
    std::ofstream file;
    std::filesystem::path path;
    std::uintmax_t maxBytes = 0;
    std::uintmax_t written = 0;
    Level stderrMinimum = Level::Info;
};

State& state() {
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
    std::string line = timestamp() + " " + name(level) + ": " + std::string(message) + "\n";
    std::lock_guard lock(s.mutex);
    if (level >= s.stderrMinimum) std::fputs(line.c_str(), stderr);
    if (!s.file.is_open()) return;
    if (s.maxBytes && s.written + line.size() > s.maxBytes) {
        s.file.close();
        std::error_code ec;
        std::filesystem::rename(s.path, s.path.string() + ".1", ec);
        s.file.open(s.path, std::ios::trunc);
        s.written = 0;
    }
    s.file << line;
    s.file.flush();
    s.written += line.size();
}

}  // namespace zvt::log
