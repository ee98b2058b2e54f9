/*
 * Builds and checks the stamps and file names shared by recorder, player and retention. Stamps are
 * written as fixed two-digit fields and parsed back by checking the digits, with the calendar
 * check left to parseLocalTime. Names are recognised only by their length, digit positions and
 * fixed characters.
 */
#include "core/archive/stamps.h"

#include <cctype>
#include <cstdio>

namespace zvt {

namespace {

bool allDigits(const std::string& s, std::size_t from, std::size_t count) {
    // The size check comes first, so the digit loop never reads past the end of the string.
    if (s.size() < from + count) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// The caller has already checked both characters are digits; since '0'..'9' are contiguous, "07"
// gives 7.
int twoDigits(const std::string& s, std::size_t at) {
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

}  // namespace

std::string segmentStamp(const LocalTime& t) {
    char buf[16];
    // Each field is reduced modulo 100 to keep it to two digits. The year is also made
    // non-negative, so 2026 gives 26 and -1 gives 99.
    std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d", t.day % 100, t.month % 100,
                  ((t.year % 100) + 100) % 100, t.hour % 100, t.minute % 100);
    return buf;
}

std::string dayStamp(int year, int month, int day) {
    LocalTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    // Hour and minute keep whatever LocalTime holds by default; they are cut off, leaving
    // "ddMMyy".
    return segmentStamp(t).substr(0, 6);
}

std::filesystem::path workingFile(const std::filesystem::path& folder, const std::string& stamp) {
    return folder / (stamp + ".mp3");
}

std::filesystem::path archiveFile(const std::filesystem::path& folder, const std::string& start,
                                  const std::string& end, int n) {
    // Any n of 1 or less gives the plain name.
    std::string suffix = n > 1 ? "_" + std::to_string(n) : "";
    return folder / (start + "a" + end + suffix + ".mp3");
}

std::optional<LocalTime> parseSegmentStamp(const std::string& stamp) {
    if (stamp.size() != 10 || !allDigits(stamp, 0, 10)) return std::nullopt;
    LocalTime t;
    t.day = twoDigits(stamp, 0);
    t.month = twoDigits(stamp, 2);
    // A two-digit year maps into 2000-2099, so "0912261530" reads as 9 December 2026, 15:30.
    t.year = 2000 + twoDigits(stamp, 4);
    t.hour = twoDigits(stamp, 6);
    t.minute = twoDigits(stamp, 8);
    // The fields are turned back into text for parseLocalTime, which decides whether the minute
    // exists. Its result is what is returned.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute);
    LocalTime checked;
    if (!parseLocalTime(text, checked)) return std::nullopt;
    return checked;
}

bool isWorkingFileName(const std::string& name) {
    // Exactly 14 characters. The extension must be lower case here, unlike the retention scan's
    // case-blind ".mp3" test.
    return name.size() == 14 && allDigits(name, 0, 10) && name.compare(10, 4, ".mp3") == 0;
}

bool isArchiveFileName(const std::string& name) {
    if (name.size() < 25 || !allDigits(name, 0, 10) || name[10] != 'a' ||
        !allDigits(name, 11, 10) || name.compare(name.size() - 4, 4, ".mp3") != 0)
        return false;
    // Longer names need "_" at index 21 and at least one digit with no leading zero. For example,
    // "..._2.mp3" has 27 characters, while "_0" or "_02" do not match.
    if (name.size() == 25) return true;
    // "_n" between the end stamp and ".mp3"
    return name[21] == '_' && name.size() > 26 && allDigits(name, 22, name.size() - 26) &&
           name[22] != '0';
}

}  // namespace zvt
