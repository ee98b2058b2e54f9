#include "core/archive/retention.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/archive/stamps.h"

namespace zvt {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSecondsPerDay = 86400;

// The form in which paths are compared: absolute and lexically normal, so that "a/./b.mp3"
// and "/cwd/a/b.mp3" name the same file. Symbolic links are not resolved: the recorder names
// its working files by the same folder text it gives here.
fs::path comparable(const fs::path& p) {
    std::error_code ec;
    fs::path absolute = fs::absolute(p, ec);
    return (ec ? p : absolute).lexically_normal();
}

std::set<fs::path> comparableSet(const std::set<fs::path>& paths) {
    std::set<fs::path> out;
    for (const auto& p : paths) out.insert(comparable(p));
    return out;
}

bool endsWithMp3IgnoringCase(const std::string& name) {
    if (name.size() < 4) return false;
    static constexpr char kExt[] = ".mp3";
    for (std::size_t i = 0; i < 4; ++i) {
        char c = name[name.size() - 4 + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kExt[i]) return false;
    }
    return true;
}

// Calls `visit(path, stat)` for every regular file directly in `folder` (symbolic links and
// folders are skipped). One lstat per entry. Returns the reason when the folder exists but
// cannot be listed; a missing folder is no error.
template <typename Visit>
std::string forEachRegularFile(const fs::path& folder, Visit&& visit) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
            return {};
        return ec.message();
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // gone, or no file
        visit(path, st);
    }
    if (ec) return ec.message();
    return {};
}

}  // namespace

PurgeReport purgeOldSegments(const std::vector<fs::path>& folders, int days, std::time_t now,
                             const std::set<fs::path>& protectedFiles) {
    PurgeReport report;
    const std::set<fs::path> held = comparableSet(protectedFiles);
    const std::int64_t limit = static_cast<std::int64_t>(now) -
                               static_cast<std::int64_t>(std::max(days, 0)) * kSecondsPerDay;

    for (const auto& folder : folders) {
        const std::string problem =
            forEachRegularFile(folder, [&](const fs::path& path, const struct stat& st) {
                if (!endsWithMp3IgnoringCase(path.filename().string())) return;
                if (static_cast<std::int64_t>(st.st_mtime) > limit) return;
                if (held.count(comparable(path)) != 0) {
                    report.kept.emplace_back(path, "being recorded");
                    return;
                }
                // No write permission for anyone: the operator's way of keeping a file. (The
                // directory's permissions alone would otherwise decide on Linux.)
                if ((st.st_mode & 0222) == 0) {
                    report.kept.emplace_back(path, "read-only");
                    return;
                }
                if (::unlink(path.c_str()) != 0) {
                    if (errno == ENOENT) return;  // removed by someone else meanwhile
                    report.kept.emplace_back(path, std::strerror(errno));
                    return;
                }
                report.deleted.push_back(path);
            });
        if (!problem.empty())
            report.kept.emplace_back(folder, "cannot list the folder: " + problem);
    }
    return report;
}

DiskFigures diskFigures(std::uint64_t freeBytes, std::uint64_t totalBytes) {
    DiskFigures f;
    const std::uint64_t freeMB = freeBytes / 1024 / 1024;
    const std::uint64_t totalMB = totalBytes / 1024 / 1024;
    f.freeMB = static_cast<std::int64_t>(freeMB);
    f.totalMB = static_cast<std::int64_t>(totalMB);
    if (totalMB == 0) return f;
    // 100 x used / total rounded half to even, in integers: no floating-point tie can be missed.
    const std::uint64_t used = freeMB < totalMB ? totalMB - freeMB : 0;
    const std::uint64_t numerator = 100 * used;
    std::uint64_t quotient = numerator / totalMB;
    const std::uint64_t twiceRemainder = 2 * (numerator % totalMB);
    if (twiceRemainder > totalMB || (twiceRemainder == totalMB && quotient % 2 == 1)) ++quotient;
    f.usedPercent = static_cast<int>(quotient);
    return f;
}

std::optional<DiskFigures> readDiskFigures(const fs::path& folder) {
    if (folder.empty()) return std::nullopt;
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0) return std::nullopt;
    const auto unit = static_cast<std::uint64_t>(vfs.f_frsize);
    return diskFigures(static_cast<std::uint64_t>(vfs.f_bavail) * unit,
                       static_cast<std::uint64_t>(vfs.f_blocks) * unit);
}

std::optional<std::uint64_t> filesystemOf(const fs::path& path) {
    if (path.empty()) return std::nullopt;
    fs::path p = comparable(path);
    for (;;) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) return static_cast<std::uint64_t>(st.st_dev);
        if (!p.has_relative_path()) return std::nullopt;  // the root itself failed
        p = p.parent_path();
    }
}

std::vector<fs::path> oldestArchivedSegments(const std::vector<fs::path>& folders,
                                             const std::set<fs::path>& protectedFiles) {
    const std::set<fs::path> held = comparableSet(protectedFiles);
    struct Candidate {
        std::time_t mtime;
        long nanoseconds;
        fs::path path;
    };
    std::vector<Candidate> found;
    for (const auto& folder : folders) {
        forEachRegularFile(folder, [&](const fs::path& path, const struct stat& st) {
            if (!isArchiveFileName(path.filename().string())) return;
            if (held.count(comparable(path)) != 0) return;
            found.push_back({st.st_mtim.tv_sec, st.st_mtim.tv_nsec, path});
        });
    }
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        if (a.mtime != b.mtime) return a.mtime < b.mtime;
        if (a.nanoseconds != b.nanoseconds) return a.nanoseconds < b.nanoseconds;
        return a.path.filename() < b.path.filename() ||
               (a.path.filename() == b.path.filename() && a.path < b.path);
    });
    std::vector<fs::path> out;
    out.reserve(found.size());
    for (auto& c : found) out.push_back(std::move(c.path));
    return out;
}

}  // namespace zvt
