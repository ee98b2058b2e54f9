/*
 * Implements `zvt find`: it checks the options in order, stops at the first bad one with exit
 * status 2, and resolves the station or folder to an absolute path. It then asks either findNext
 * (with --after) or findForPlay (with date and time) and maps the lookup status to an exit status.
 * A found segment is printed as its path, its start offset in milliseconds and its clock start.
 */
#include "cli/find_command.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "cli/station_arg.h"
#include "core/platform/paths.h"
#include "core/player/calendar.h"
#include "core/player/lookup.h"
#include "core/settings/recorder_settings.h"

namespace zvt::cli {

namespace {

namespace fs = std::filesystem;

int fail(int status, const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return status;
}

int usage(const std::string& text) {
    return fail(2, "zvt find: " + text);
}

// Minutes after midnight of a strict "HH:MM" or "HH:MM:SS" (24-hour).
std::optional<int> parseTimeOfDay(const std::string& text) {
    // Only "HH:MM" (5 characters) or "HH:MM:SS" (8 characters) is accepted.
    if (text.size() != 5 && text.size() != 8) return std::nullopt;
    // A non-digit pair yields 99, which fails every range check below, so letters are rejected
    // without a separate test.
    auto twoDigits = [&](std::size_t at) -> int {
        char a = text[at], b = text[at + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') return 99;
        return (a - '0') * 10 + (b - '0');
    };
    if (text[2] != ':' || twoDigits(0) > 23 || twoDigits(3) > 59) return std::nullopt;
    // Seconds are validated but dropped: "07:05:30" gives 7 × 60 + 5 = 425.
    if (text.size() == 8 && (text[5] != ':' || twoDigits(6) > 59)) return std::nullopt;
    return twoDigits(0) * 60 + twoDigits(3);
}

std::string clockText(int minutes) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    return text;
}

}  // namespace

int runFind(const FindOptions& o) {
    // Exactly one of --station and --folder must be given; both or neither is a usage error.
    if (o.hasStation == o.hasFolder) return usage("give one of --station N and --folder DIR");
    std::optional<int> station;
    if (o.hasStation) {
        station = parseStationNumber(o.station);
        if (!station)
            return usage("--station \"" + o.station + "\" is not a station number (1, 2, ...)");
    }
    // --date is parsed and required even with --after, though only findForPlay uses it.
    std::optional<Date> date = parseIsoDate(o.date);
    if (!date) return usage("--date \"" + o.date + "\" is not a date of the form YYYY-MM-DD");
    std::optional<int> time;
    if (o.hasTime) {
        time = parseTimeOfDay(o.time);
        if (!time) return usage("--time \"" + o.time + "\" is not a time of day HH:MM");
    } else if (!o.hasAfter) {
        return usage("--time HH:MM is required");
    }
    // Only the file name part of --after is checked against the segment name pattern; any leading
    // folders are ignored.
    if (o.hasAfter && !parseSegmentName(fs::path(o.after).filename().string()))
        return usage("--after \"" + o.after +
                     "\" is not the name of a segment file (ddMMyyhhnn a ddMMyyhhnn .mp3)");

    std::string folder = o.folder;
    if (station) {
        int status = 0;
        if (!stationFolder("zvt find", *station, folder, status)) return status;
    }
    // The printed path is absolute, as the player hands it to playback.
    fs::path where = folder.empty() ? fs::path() : fs::absolute(folder);

    // With --after the end stamp of NAME gives the moment to continue from; for a NAME that
    // crossed midnight that is the day after the calendar's date, where the next segment is.
    SegmentLookup found =
        o.hasAfter ? findNext(where, o.after) : findForPlay(where, *date, *time / 60, *time % 60);
    // FolderMissing exits with 2, while NotFound breaks out and exits with 3.
    switch (found.status) {
        case LookupStatus::Found:
            std::printf("%s\t%lld\t%s\n", found.file.c_str(),
                        static_cast<long long>(found.startOffsetMs),
                        clockText(found.clockStart).c_str());
            return 0;
        case LookupStatus::FolderMissing:
            return fail(2, found.message());
        case LookupStatus::NotFound:
            break;
    }
    return fail(3, found.message());
}

}  // namespace zvt::cli
