/*
 * Reads the station list from cfg.ini and finds archived segments by their names alone.
 * listSegments reads a folder with readdir, keeps the regular files matching a wildcard pattern
 * and sorts them without regard to case. candidates drops the names without valid times, and
 * findForPlay and findContinuation take the first fitting name in that order, building the result
 * with chosen or failed. findNext feeds the playing name's end stamp to findContinuation.
 */
#include "core/player/lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "core/platform/log.h"
#include "core/settings/profile_file.h"
#include "core/settings/recorder_settings.h"

namespace zvt {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kStartTimeAt = 6;  // characters 7-10
constexpr std::size_t kEndTimeAt = 17;   // characters 18-21
constexpr int kMinutesPerDay = 24 * 60;

// Only ASCII capitals are lowered; every other byte, those of UTF-8 sequences included, passes
// unchanged, so folding never alters a multi-byte character.
char foldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive order of the folder listing; names equal but for case keep byte order so
// that the order never depends on how the folder happens to enumerate.
bool nameBefore(const std::string& a, const std::string& b) {
    auto less = [](char x, char y) {
        // Compared as unsigned, the bytes of non-ASCII characters (0x80 and up) sort after all
        // ASCII ones whether or not char is signed.
        return static_cast<unsigned char>(foldCase(x)) < static_cast<unsigned char>(foldCase(y));
    };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), less)) return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), less)) return false;
    // Reached only for names equal after folding: "ABC.mp3" and "abc.mp3" fold alike, and byte
    // order puts "ABC.mp3" first.
    return a < b;
}

// The index just past the UTF-8 character that begins at `i`.
std::size_t nextCharacter(std::string_view s, std::size_t i) {
    // Skips the continuation bytes (top bits 10) after the lead byte, so from the start of a
    // two-byte character it returns i + 2.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    return i;
}

// A name of a listing with its two times.
struct Candidate {
    std::string name;
    int start = 0;
    int end = 0;
};

// listSegments, keeping only the names whose characters 7-10 and 18-21 are valid times; the
// others are logged and skipped, so that a stray file cannot block the lookup of a station.
std::vector<Candidate> candidates(const fs::path& folder, const std::string& pattern) {
    std::vector<Candidate> out;
    // The listing comes sorted and skipping keeps that order, so "first" in the lookups below
    // means first in listSegments order.
    for (std::string& name : listSegments(folder, pattern)) {
        auto start = segmentMinuteAt(name, kStartTimeAt);
        auto end = segmentMinuteAt(name, kEndTimeAt);
        if (!start || !end) {
            log::warning("lookup: skipped \"" + name + "\" in " + folder.string() +
                         ": characters 7-10 and 18-21 of the name are not a valid start and end "
                         "time");
            continue;
        }
        out.push_back({std::move(name), *start, *end});
    }
    return out;
}

bool folderExists(const fs::path& folder) {
    std::error_code ec;
    return !folder.empty() && fs::is_directory(folder, ec);
}

std::int64_t offsetMs(int elapsedMinutes) {
    // A negative elapsed time, a target before the segment's start, plays from the beginning;
    // otherwise 7 minutes gives 420,000 ms, widened to 64 bits before multiplying.
    return elapsedMinutes < 0 ? 0 : static_cast<std::int64_t>(elapsedMinutes) * 60000;
}

SegmentLookup chosen(const fs::path& folder, const Candidate& c, const Date& date, int target,
                     int elapsedMinutes, LookupWindow window) {
    SegmentLookup r;
    r.status = LookupStatus::Found;
    r.window = window;
    r.file = folder / c.name;
    r.name = c.name;
    r.date = date;
    r.segmentStart = c.start;
    r.segmentEnd = c.end;
    r.target = target;
    r.startOffsetMs = offsetMs(elapsedMinutes);
    r.clockStart = c.start;
    return r;
}

SegmentLookup failed(LookupStatus status, int target) {
    SegmentLookup r;
    r.status = status;
    r.target = target;
    return r;
}

}  // namespace

// ---- Station list ----------------------------------------------------------------------------

std::string StationItem::text() const {
    return folder + " (" + name + ")";
}

StationList loadStations(const fs::path& programFolder) {
    StationList list;
    const fs::path file = programFolder / "cfg.ini";
    if (!ProfileFile::exists(file)) return list;
    try {
        // Any exception thrown while reading lands in the catch below, which empties the items but
        // leaves languageIndex as far as it was read.
        ProfileFile ini(file);
        std::string count = ini.readString("Geral", "Emissoras");
        std::optional<int> n = parseInteger(count);
        if (!n) {
            list.error = invalidIntegerMessage(count);
            return list;
        }
        list.languageIndex = ini.readInt("System", "iIdioma", -1);
        // With Emissoras=5000, listed is 1000 and a warning is logged; a zero or negative count
        // runs the loop below no times.
        int listed = std::min(*n, kMaxListedStations);
        if (*n > listed)
            log::warning(file.string() + ": [Geral] Emissoras=" + std::to_string(*n) +
                         "; only the first " + std::to_string(listed) + " stations are listed");
        for (int i = 1; i <= listed; ++i) {
            std::string key = "R" + std::to_string(i);
            list.items.push_back({ini.readString("Local", key), ini.readString("Emissoras", key)});
        }
    } catch (const std::exception& e) {
        list.items.clear();
        list.error = e.what();
    }
    return list;
}

std::string folderOfItem(std::string_view itemText) {
    // find gives npos when there is no " (", and substr(0, npos) keeps the whole text; "/srv/r1
    // (Radio)" gives "/srv/r1".
    return std::string(itemText.substr(0, itemText.find(" (")));
}

// ---- Folder listing --------------------------------------------------------------------------

bool matchesWildcard(std::string_view name, std::string_view pattern) {
    // Greedy matching with one backtrack point, the last "*" (starP) and the name position it was
    // tried from (starN). "ab.mp3" against "*.mp3": the star first takes nothing, "." fails
    // against "a" then "b", each failure widening the star by one character, then the rest
    // matches.
    std::size_t n = 0, p = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            n = nextCharacter(name, n);
            ++p;
        } else if (p < pattern.size() && foldCase(pattern[p]) == foldCase(name[n])) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // Let the last "*" take one more character and try again from there.
            starN = nextCharacter(name, starN);
            n = starN;
            p = starP + 1;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> listSegments(const fs::path& folder, std::string_view pattern) {
    // readdir directly: a folder holds every segment of every day (100,000 names and more), and
    // the name and type it returns are all the match needs; std::filesystem costs twice as much.
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        if (errno != ENOENT)
            log::warning("lookup: cannot list " + folder.string() + ": " + std::strerror(errno));
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        // Hidden and non-matching names are dropped first, so stat is called only for names that
        // matched.
        if (name.empty() || name[0] == '.' || !matchesWildcard(name, pattern)) continue;
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            // Filesystems that do not report the type, and links: ask for the file itself.
            struct stat st {};
            // stat follows links, so a link to a regular file counts and a dangling link, failing
            // stat, does not.
            regular = ::stat((folder / entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
        }
        if (regular) names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), nameBefore);
    return names;
}

// ---- Segment names ---------------------------------------------------------------------------

std::optional<int> segmentMinuteAt(std::string_view name, std::size_t at) {
    // Bounds first, so the indexes below stay inside the name; "0912262355a..." at 6 reads "2355",
    // giving 23 × 60 + 55 = 1435.
    if (name.size() < at + 4) return std::nullopt;
    for (std::size_t i = at; i < at + 4; ++i)
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
    int hour = (name[at] - '0') * 10 + (name[at + 1] - '0');
    int minute = (name[at + 2] - '0') * 10 + (name[at + 3] - '0');
    if (hour > 23 || minute > 59) return std::nullopt;
    return hour * 60 + minute;
}

std::optional<SegmentName> parseSegmentName(std::string_view name) {
    // Index 10 is the "a" joining the stamps, either case. "0912262355a1012260005" gives start
    // 23:55 of stamp "091226" and end 00:05 of stamp "101226".
    if (name.size() < 21 || foldCase(name[10]) != 'a') return std::nullopt;
    auto startDate = dateOfDayStamp(name.substr(0, 6));
    auto endDate = dateOfDayStamp(name.substr(11, 6));
    auto start = segmentMinuteAt(name, kStartTimeAt);
    auto end = segmentMinuteAt(name, kEndTimeAt);
    if (!startDate || !endDate || !start || !end) return std::nullopt;
    return SegmentName{*startDate, *start, *endDate, *end};
}

// ---- Lookups ---------------------------------------------------------------------------------

std::string SegmentLookup::message() const {
    switch (status) {
        case LookupStatus::Found:
            return {};
        case LookupStatus::FolderMissing:
            return kMsgFolderMissing;
        case LookupStatus::NotFound:
            break;
    }
    return std::string(kMsgNotFound) + "...";
}

SegmentLookup findForPlay(const fs::path& folder, const Date& date, int hour, int minute) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        throw std::invalid_argument("findForPlay: " + std::to_string(hour) + ":" +
                                    std::to_string(minute) + " is not a time of day");
    const int target = hour * 60 + minute;
    if (!folderExists(folder)) return failed(LookupStatus::FolderMissing, target);

    const std::string d = dayStampOf(date);
    for (const Candidate& c : candidates(folder, d + "*a" + d + "*.mp3"))
        if (c.start <= target && target <= c.end)
            return chosen(folder, c, date, target, target - c.start, LookupWindow::SameDay);

    // The windows around midnight take the first segment crossing that midnight, without
    // comparing times: the one that began just before the chosen minute, or that begins just
    // after it.
    if (hour == 0 && minute <= 10) {
        const Date previous = addDays(date, -1);
        auto list = candidates(folder, dayStampOf(previous) + "*a" + d + "*.mp3");
        // The offset adds a day to the target: a segment begun at 23:55 (1435) with target 00:05
        // (5) gives 5 + 1440 - 1435 = 10 minutes in.
        if (!list.empty())
            return chosen(folder, list.front(), previous, target,
                          target + kMinutesPerDay - list.front().start,
                          LookupWindow::AfterMidnight);
    } else if (hour == 23 && minute >= 50) {
        // A segment begun at 23:55 with target 23:52 gives -3 minutes, so playback starts at 0;
        // the result keeps the chosen date, its start day.
        auto list = candidates(folder, d + "*a" + dayStampOf(addDays(date, 1)) + "*.mp3");
        if (!list.empty())
            return chosen(folder, list.front(), date, target, target - list.front().start,
                          LookupWindow::BeforeMidnight);
    }
    return failed(LookupStatus::NotFound, target);
}

SegmentLookup findContinuation(const fs::path& folder, const Date& endDate, int endMinute,
                               std::string_view playingName) {
    if (!folderExists(folder)) return failed(LookupStatus::FolderMissing, endMinute);

    const std::string sameDay = dayStampOf(endDate) + "*a*.mp3";
    const std::string playing(playingName);
    // The skip applies only when the playing name is itself in this listing; a name from another
    // day, or an empty one, skips nothing.
    const bool playingListed = !playing.empty() && matchesWildcard(playing, sameDay);
    for (const Candidate& c : candidates(folder, sameDay)) {
        // After "0912260930a0912260930.mp3" ends at 09:30, its "_2" copy sorts after it and starts
        // at 09:30, so it is next; after the copy, neither is chosen again.
        if (playingListed && !nameBefore(playing, c.name)) continue;
        // endMinute - c.start is zero or negative here, so playback starts at the file's
        // beginning.
        if (c.start >= endMinute)
            return chosen(folder, c, endDate, endMinute, endMinute - c.start,
                          LookupWindow::Continuation);
    }

    const Date next = addDays(endDate, 1);
    // The next day's first name is its earliest start, played from offset 0 with the calendar
    // moved to that day.
    auto list = candidates(folder, dayStampOf(next) + "*a*.mp3");
    if (!list.empty())
        return chosen(folder, list.front(), next, endMinute, 0, LookupWindow::Continuation);
    return failed(LookupStatus::NotFound, endMinute);
}

SegmentLookup findNext(const fs::path& folder, std::string_view playingName) {
    // filename() strips any directories, so a full path is accepted and the bare name is what
    // findContinuation compares against its listing.
    const std::string name = fs::path(playingName).filename().string();
    auto fields = parseSegmentName(name);
    if (!fields)
        throw std::invalid_argument("\"" + std::string(playingName) +
                                    "\" is not the name of a recorded segment");
    // The end stamp picks the day searched: a segment from 23:55 to 00:05 continues from 00:05 of
    // the next day.
    return findContinuation(folder, fields->endDate, fields->endMinute, name);
}

}  // namespace zvt
