/*
 * Turns a station folder into time spans and checks them for gaps and overlaps. archiveSpans
 * converts archive and working names into POSIX times through parseSegmentStamp and posixTimeOf.
 * findTimelineIssues sorts those spans and sweeps them once, keeping a mark of how far the
 * requested range is covered.
 */
#include "core/archive/timeline.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/archive/stamps.h"

namespace zvt {

namespace {

// Returns false for a stamp that is not a valid minute, leaving out untouched.
bool stampTime(const std::string& stamp, std::time_t& out) {
    std::optional<LocalTime> t = parseSegmentStamp(stamp);
    if (!t) return false;
    out = posixTimeOf(*t);
    return true;
}

}  // namespace

std::vector<ArchiveSpan> archiveSpans(const std::filesystem::path& folder) {
    std::vector<ArchiveSpan> spans;
    std::error_code ec;
    // A listing error stops the loop and returns the spans gathered so far; a missing folder gives
    // none.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        ArchiveSpan span;
        span.name = name;
        if (isArchiveFileName(name)) {
            // Characters 0-9 hold the start stamp and 11-20 the end stamp; any "_n" suffix plays
            // no part.
            if (!stampTime(name.substr(0, 10), span.start) ||
                !stampTime(name.substr(11, 10), span.end))
                continue;
        } else if (isWorkingFileName(name)) {
            struct stat st {};
            if (!stampTime(name.substr(0, 10), span.start) || ::stat(it->path().c_str(), &st) != 0)
                continue;
            // A working file ends at its last write to the second, while an archive's end is a
            // whole minute.
            span.end = st.st_mtime;
        } else {
            continue;
        }
        if (span.end < span.start) continue;  // a name that contradicts itself covers nothing
        spans.push_back(std::move(span));
    }
    return spans;
}

std::vector<TimelineIssue> findTimelineIssues(std::vector<ArchiveSpan> spans, std::time_t from,
                                              std::time_t to) {
    // Sorting by start, then by end, lets a single pass find every gap and overlap.
    std::sort(spans.begin(), spans.end(), [](const ArchiveSpan& a, const ArchiveSpan& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    std::vector<TimelineIssue> issues;
    std::time_t covered = from;  // everything before this is covered (or outside the range)
    bool any = false;
    for (const ArchiveSpan& s : spans) {
        // Spans wholly outside [from, to) are skipped, and the rest are clipped to it. A chained
        // span starting exactly at covered raises nothing.
        if (s.end <= from || s.start >= to) continue;
        const std::time_t start = std::max(s.start, from);
        const std::time_t end = std::min(s.end, to);
        if (start > covered) {
            issues.push_back({TimelineIssue::Kind::Gap, covered, start});
        } else if (any && start < covered) {
            issues.push_back({TimelineIssue::Kind::Overlap, start, std::min(end, covered)});
        }
        covered = std::max(covered, end);
        any = true;
    }
    // This records the trailing gap after the last span. With no spans in range, covered is still
    // from, so the whole range becomes one gap.
    if (covered < to) issues.push_back({TimelineIssue::Kind::Gap, covered, to});
    return issues;
}

}  // namespace zvt
