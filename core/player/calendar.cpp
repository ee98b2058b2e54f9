/*
 * Gives Gregorian date checks, day arithmetic, and parsing of the DDMMYY day stamp and ISO
 * YYYY-MM-DD text. Day arithmetic converts a date to a count of days since 1970-01-01, adds, and
 * converts back. Both parsers read fixed-width digits and reject impossible dates through
 * isValidDate.
 */
#include "core/player/calendar.h"

#include "core/archive/stamps.h"

namespace zvt {

namespace {

bool isLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return kDays[m - 1] + (m == 2 && isLeapYear(y) ? 1 : 0);
}

// Days since 1970-01-01 and back (H. Hinnant's civil-date algorithms): exact for every
// Gregorian date, so day arithmetic never walks month by month.
long long daysFromCivil(int y, int m, int d) {
    // Starting the year in March puts February last, so the leap day needs no special case.
    // Example for 1970-01-01: yy=1969, era=4, yoe=369, mp=10, doy=306, doe=135080, and
    // 584388+135080-719468=0.
    long long yy = y - (m <= 2 ? 1 : 0);
    // Floor division for negative years puts dates before year 0 in the correct 400-year era.
    long long era = (yy >= 0 ? yy : yy - 399) / 400;
    long long yoe = yy - era * 400;
    long long mp = (m + 9) % 12;
    long long doy = (153 * mp + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Date civilFromDays(long long z) {
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long d = doy - (153 * mp + 2) / 5 + 1;
    long long m = mp < 10 ? mp + 3 : mp - 9;
    long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return Date{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

// The value of `count` ASCII digits at `at`, or -1 when any of them is not a digit.
int digitsAt(std::string_view s, std::size_t at, std::size_t count) {
    // The length is checked before indexing, so short text yields -1 instead of reading past the
    // end.
    if (s.size() < at + count) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        value = value * 10 + (s[i] - '0');
    }
    return value;
}

std::optional<Date> checked(Date d) {
    if (!isValidDate(d)) return std::nullopt;
    return d;
}

}  // namespace

bool isValidDate(const Date& d) {
    // The year is not range-checked; only month and day limits are applied.
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= daysInMonth(d.year, d.month);
}

Date addDays(const Date& d, int days) {
    return civilFromDays(daysFromCivil(d.year, d.month, d.day) + days);
}

std::string dayStampOf(const Date& d) {
    return dayStamp(d.year, d.month, d.day);
}

std::optional<Date> dateOfDayStamp(std::string_view stamp) {
    // Order is day, month, two-digit year, mapped to 2000..2099. So "290224" is 29 February 2024,
    // and "290223" fails validation.
    if (stamp.size() != 6) return std::nullopt;
    int day = digitsAt(stamp, 0, 2), month = digitsAt(stamp, 2, 2), year = digitsAt(stamp, 4, 2);
    if (day < 0 || month < 0 || year < 0) return std::nullopt;
    return checked(Date{2000 + year, month, day});
}

std::optional<Date> parseIsoDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    if (year < 0 || month < 0 || day < 0) return std::nullopt;
    return checked(Date{year, month, day});
}

}  // namespace zvt
