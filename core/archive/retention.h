#pragma once
// Keeping the archive within its days and its disk: the retention scan, the low-space action
// and the free-space read-out. Everything here touches only the files it is given or lists in
// the station folders it is given; backup folders are never passed in and never touched.
// These functions block on the filesystem: call them from the housekeeping thread, never from
// the capture path or the window.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zvt {

struct PurgeReport {
    std::vector<std::filesystem::path> deleted;
    // Files that were due but stay (read-only, held by a recording chain, delete refused),
    // each with its reason.
    std::vector<std::pair<std::filesystem::path, std::string>> kept;
};

// Deletes every "*.mp3" file (name matched without regard to case; folders and symbolic links
// skipped) directly in each of `folders`, in the order given, whose last write is at or before
// now - days. Only the last-write time counts, never the name. A file is kept when it is in
// `protectedFiles` (the working files being written; paths compared in absolute, lexically
// normal form), when it is read-only (no write permission bit: the operator's way to keep a
// file), or when the delete fails. A folder that does not exist is skipped; one that exists but
// cannot be listed appears in `kept` with the reason. `days` may be 0 (everything written up to
// now); a negative value counts as 0, so a file written after now is never due. One lstat per
// directory entry: a month of ten-minute segments takes milliseconds.
PurgeReport purgeOldSegments(const std::vector<std::filesystem::path>& folders, int days,
                             std::time_t now,
                             const std::set<std::filesystem::path>& protectedFiles);

// The disk read-out of a folder.
struct DiskFigures {
    std::int64_t freeMB = 0;   // bytes available to the recorder / 1024 / 1024 (each truncated)
    std::int64_t totalMB = 0;  // size of the filesystem, same units
    std::int64_t usedMB() const { return totalMB - freeMB; }
    int usedPercent = 0;  // 100 * used / total, to the nearest whole number, half to even
};

// Figures from byte counts (pure; the examples 1,500,000,000 free bytes -> 1430 MB, 12.5 % -> 12,
// 13.5 % -> 14 hold). A total of 0 gives 0 %.
DiskFigures diskFigures(std::uint64_t freeBytes, std::uint64_t totalBytes);

// statvfs of the folder (free = f_bavail x f_frsize, total = f_blocks x f_frsize); nullopt when
// the folder is empty text or cannot be queried (missing, unreachable).
std::optional<DiskFigures> readDiskFigures(const std::filesystem::path& folder);

// The filesystem a path lies on (st_dev of the path, or of its nearest existing parent).
std::optional<std::uint64_t> filesystemOf(const std::filesystem::path& path);

// Low space: the archived segments (archive names only, see isArchiveFileName) in `folders`,
// oldest last write first, excluding `protectedFiles`. The caller deletes them one at a time
// while space stays short.
std::vector<std::filesystem::path> oldestArchivedSegments(
    const std::vector<std::filesystem::path>& folders,
    const std::set<std::filesystem::path>& protectedFiles);

}  // namespace zvt
