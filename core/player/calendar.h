#pragma once
// Calendar dates for the player: the day the user picks, the days before and after it that the
// lookup searches around midnight, and their day stamps in segment names.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace zvt {

// A date of the proleptic Gregorian calendar.
struct Date {
    int year = 2000;
    int month = 1;  // 1..12
    int day = 1;    // 1..31

    auto operator<=>(const Date&) const = default;
};

bool isValidDate(const Date& d);

// `d` moved by `days` (negative: back), across month and year ends and leap days;
// e.g. 1 March 2028 - 1 = 29 February 2028, 31 December 2026 + 1 = 1 January 2027.
// `d` must be valid.
Date addDays(const Date& d, int days);

// "ddMMyy", the first six characters of the stamp of any minute of that day.
std::string dayStampOf(const Date& d);

// The date of a day stamp "ddMMyy" (century 2000-2099); nullopt unless it is six digits of a
// valid date.
std::optional<Date> dateOfDayStamp(std::string_view stamp);

// Strict "YYYY-MM-DD" (four, two and two digits, a valid date); nullopt otherwise.
std::optional<Date> parseIsoDate(std::string_view text);

}  // namespace zvt
