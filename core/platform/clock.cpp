/*
 * Converts between POSIX seconds and broken-down local time through the C library, and parses and
 * prints the "YYYY-MM-DD HH:MM:SS" form. It supplies two Clock sources: SystemClock reads the
 * machine time, and SimulatedClock adds an atomically published millisecond offset to a fixed
 * start.
 */
#include "core/platform/clock.h"

#include <chrono>
#include <cstdio>

namespace zvt {

LocalTime localTimeOf(std::time_t t, int millisecond) {
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalTime lt;
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second reads as :59
    lt.millisecond = millisecond;
    return lt;
}

std::time_t posixTimeOf(const LocalTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // A value of -1 lets mktime decide whether daylight saving applies, so a summer local time is
    // not shifted by an hour.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

bool parseLocalTime(const std::string& text, LocalTime& out) {
    LocalTime t;
    char tail = 0;
    // A seventh conversion means something follows the seconds, and the text is rejected. Exactly
    // five conversions are taken as HH:MM with zero seconds.
    int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &t.year, &t.month, &t.day,
                        &t.hour, &t.minute, &t.second, &tail);
    if (n == 5) {
        t.second = 0;
    } else if (n != 6) {
        return false;
    }
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.hour < 0 || t.minute < 0 ||
        t.minute > 59 || t.second < 0 || t.second > 59)
        return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is a leap year and 1900 is not, so "1900-02-29 00:00" fails the day
    // check below.
    bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    int maxDay = kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
    if (t.day > maxDay) return false;
    out = t;
    return true;
}

std::string formatLocalTime(const LocalTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

LocalTime SystemClock::now() const {
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return localTimeOf(static_cast<std::time_t>(ms / 1000), static_cast<int>(ms % 1000));
}

SimulatedClock::SimulatedClock(const LocalTime& start) : start_(posixTimeOf(start)) {}

LocalTime SimulatedClock::now() const {
    std::int64_t ms = elapsedMs_.load(std::memory_order_acquire);
    return localTimeOf(start_ + static_cast<std::time_t>(ms / 1000), static_cast<int>(ms % 1000));
}

void SimulatedClock::setElapsedFrames(std::uint64_t frames, unsigned rate) {
    // Whole seconds and the remainder are scaled separately, so frames*1000 is never formed.
    // Example: 66150 frames at 44100 gives 1*1000 + 22050*1000/44100 = 1500 ms.
    auto ms = static_cast<std::int64_t>(frames / rate * 1000 + frames % rate * 1000 / rate);
    elapsedMs_.store(ms, std::memory_order_release);
}

}  // namespace zvt
