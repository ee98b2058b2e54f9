#pragma once
// The arithmetic of the player's read-outs: the time-of-day counter, the position slider and
// the hour and minute spinners. Pure functions, so that the window only shows their results.

#include <cstdint>
#include <string>

namespace zvt {

inline constexpr int kSecondsPerDay = 24 * 60 * 60;

// Milliseconds to whole seconds, rounded to the nearest; an exact half goes to the even
// neighbour (1500 ms -> 2 s, 2500 ms -> 2 s), so the counter and the sum of segment lengths
// round alike. Negative input counts as 0.
std::int64_t roundedSeconds(std::int64_t ms);

// The time of day `seconds` after midnight (any value: wraps into 0..86399).
int wrapTimeOfDay(std::int64_t seconds);

// The counter: the time of day of clock offset (seconds after midnight) plus the play position,
// as "HH:MM:SS" on a 24-hour clock that wraps at midnight. A segment that started at 23:55,
// played for six minutes, reads "00:01:00".
std::string counterText(int clockOffsetSeconds, std::int64_t positionMs);

// The slider's value for a position: position x 100 / length rounded to the nearest percent
// (an exact half to the even neighbour), held within 0..100; 0 for an empty file.
int sliderPercent(std::int64_t positionMs, std::int64_t lengthMs);

// The position a slider value stands for: percent x length / 100, rounded to the millisecond.
std::int64_t sliderTargetMs(int percent, std::int64_t lengthMs);

// The spinners run one step past their range so the operator can spin round: hour 24 -> 0 and
// -1 -> 23, minute 60 -> 0 and -1 -> 59. Other values are returned as they are; a minute that
// wraps does not carry into the hour.
int wrapHour(int value);
int wrapMinute(int value);

}  // namespace zvt
