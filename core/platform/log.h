#pragma once
// The recorder's log: every fault with its time and cause goes to stderr and, once a log file
// is opened, to a size-bounded file beside the program (the old half is kept as ".1").
// Thread-safe; never call it from a real-time audio callback.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zvt::log {

enum class Level { Info, Warning, Error };

// Opens (appends to) the log file; when it grows past maxBytes it is renamed to path + ".1"
// and a new file begins.
void openFile(const std::filesystem::path& path, std::uintmax_t maxBytes = 4u << 20);
void closeFile();
// Lines below `minimum` are not copied to stderr (the file still receives every line).
void setStderrMinimum(Level minimum);

void write(Level level, std::string_view message);
inline void info(std::string_view m) {
    write(Level::Info, m);
}
inline void warning(std::string_view m) {
    write(Level::Warning, m);
}
inline void error(std::string_view m) {
    write(Level::Error, m);
}

}  // namespace zvt::log
