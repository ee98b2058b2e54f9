/*
 * Implements `zvt gaps`: it turns the two dates into a half-open range of local midnights and cuts
 * the range off at the current minute. It then prints each gap and overlap that findTimelineIssues
 * reports over the folder's archive spans, and exits with 3 only if at least one gap was printed.
 */
#include "cli/gaps_command.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "cli/station_arg.h"
#include "core/archive/timeline.h"
#include "core/platform/clock.h"
#include "core/player/calendar.h"
#include "core/player/lookup.h"
#include "core/settings/recorder_settings.h"

namespace zvt::cli {

namespace {

int usage(const std::string& text) {
    std::fprintf(stderr, "zvt gaps: %s\n", text.c_str());
    return 2;
}

std::time_t midnightOf(const Date& d) {
    LocalTime t;
    t.year = d.year;
    t.month = d.month;
    t.day = d.day;
    return posixTimeOf(t);
}

// Keeps the first 16 characters of formatLocalTime's text, dropping the seconds.
std::string text(std::time_t t) {
    LocalTime lt = localTimeOf(t);
    return formatLocalTime(lt).substr(0, 16);
}

}  // namespace

int runGaps(const GapsOptions& o) {
    if (o.hasStation == o.hasFolder) return usage("give one of --station N and --folder DIR");
    std::optional<Date> from = parseIsoDate(o.from);
    if (!from) return usage("--from \"" + o.from + "\" is not a date of the form YYYY-MM-DD");
    std::optional<Date> to = parseIsoDate(o.to);
    if (!to) return usage("--to \"" + o.to + "\" is not a date of the form YYYY-MM-DD");
    const std::time_t begin = midnightOf(*from);
    // end is the midnight after --to, so the --to day is included whole; --from and --to on the
    // same date cover that one day.
    std::time_t end = midnightOf(addDays(*to, 1));
    if (end <= begin) return usage("--to is before --from");

    std::string folder;
    int status = 0;
    if (!archiveFolderArg("zvt gaps", o.hasStation, o.station, o.folder, folder, status))
        return status;
    if (folder.empty() || !std::filesystem::is_directory(folder)) {
        std::fprintf(stderr, "%s\n", kMsgFolderMissing);
        return 2;
    }
    // Time that has not come yet is no gap.
    const std::time_t now = std::time(nullptr) / 60 * 60;
    // Clamping no lower than begin makes a future range empty rather than reversed.
    if (end > now) end = std::max(begin, now);

    bool gaps = false;
    for (const TimelineIssue& i : findTimelineIssues(archiveSpans(folder), begin, end)) {
        const bool gap = i.kind == TimelineIssue::Kind::Gap;
        gaps = gaps || gap;
        std::printf("%s\t%s\t%s\t%lld min\n", gap ? "gap" : "overlap", text(i.from).c_str(),
                    text(i.to).c_str(), static_cast<long long>((i.to - i.from) / 60));
    }
    // Overlaps are printed but never change the exit status.
    return gaps ? 3 : 0;
}

}  // namespace zvt::cli
