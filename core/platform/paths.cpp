/*
 * Resolves the program folder from ZVT_HOME, made absolute and normalised, or else from the
 * /proc/self/exe link. When that link cannot be read, it falls back to the working directory.
 */
#include "core/platform/paths.h"

#include <cstdlib>

namespace zvt {

std::filesystem::path programFolder() {
    namespace fs = std::filesystem;
    if (const char* home = std::getenv("ZVT_HOME"); home && *home) {
        std::error_code ec;
        fs::path p = fs::absolute(home, ec);
        return (ec ? fs::path(home) : p).lexically_normal();
    }
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path();
    return exe.parent_path();
}

std::filesystem::path settingsFile() {
    return programFolder() / "cfg.ini";
}

}  // namespace zvt
