#pragma once
// The archive of a station as a timeline: which stretches of time its segment files cover,
// where nothing was recorded and where two segments cover the same time. Minute resolution,
// as the names carry it: segments that chain (one's end stamp is the next one's start stamp)
// leave no gap.

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace zvt {

struct ArchiveSpan {
    std::time_t start = 0, end = 0;  // local minute of the stamps, as POSIX times
    std::string name;
};

struct TimelineIssue {
    enum class Kind { Gap, Overlap } kind;
    std::time_t from = 0, to = 0;
};

// The spans of the segment files in `folder`: archive names by their stamps, and a working file
// (still being written, or left by a crash) from its start stamp to its last write. Other names
// are ignored.
std::vector<ArchiveSpan> archiveSpans(const std::filesystem::path& folder);

// Gaps and overlaps within [from, to), in time order. Pure.
std::vector<TimelineIssue> findTimelineIssues(std::vector<ArchiveSpan> spans, std::time_t from,
                                              std::time_t to);

}  // namespace zvt
