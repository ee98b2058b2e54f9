/*
 * Turns play positions into the player's read-outs: whole seconds, a wrapped "HH:MM:SS" counter,
 * and conversions between a position and a slider percent. All of them share one half-to-even
 * integer division, so they round alike.
 */
#include "core/player/transport_clock.h"

#include <algorithm>
#include <cstdio>

namespace zvt {

namespace {

// numerator / denominator (both >= 0, denominator > 0), rounded half to even.
std::int64_t divideRoundingHalfEven(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t quotient = numerator / denominator;
    const std::int64_t twiceRemainder = 2 * (numerator % denominator);
    // A remainder past half rounds up; an exact half rounds up only from an odd quotient:
    // 2500/1000 gives 2, and 1500/1000 also gives 2.
    if (twiceRemainder > denominator) return quotient + 1;
    if (twiceRemainder == denominator && quotient % 2 != 0) return quotient + 1;
    return quotient;
}

}  // namespace

std::int64_t roundedSeconds(std::int64_t ms) {
    return divideRoundingHalfEven(std::max<std::int64_t>(ms, 0), 1000);
}

int wrapTimeOfDay(std::int64_t seconds) {
    // In C++ the remainder keeps the dividend's sign, so -10 gives -10 here and 86390 after the
    // correction.
    const std::int64_t r = seconds % kSecondsPerDay;
    return static_cast<int>(r < 0 ? r + kSecondsPerDay : r);
}

std::string counterText(int clockOffsetSeconds, std::int64_t positionMs) {
    const int t = wrapTimeOfDay(clockOffsetSeconds + roundedSeconds(positionMs));
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
    return text;
}

int sliderPercent(std::int64_t positionMs, std::int64_t lengthMs) {
    if (lengthMs <= 0) return 0;
    const std::int64_t p = std::clamp<std::int64_t>(positionMs, 0, lengthMs);
    // For example, 333 ms of 1000 ms gives 33300 / 1000, which is 33.
    return static_cast<int>(divideRoundingHalfEven(p * 100, lengthMs));
}

std::int64_t sliderTargetMs(int percent, std::int64_t lengthMs) {
    if (lengthMs <= 0) return 0;
    return divideRoundingHalfEven(std::clamp(percent, 0, 100) * lengthMs, 100);
}

int wrapHour(int value) {
    if (value == 24) return 0;
    if (value == -1) return 23;
    return value;
}

int wrapMinute(int value) {
    if (value == 60) return 0;
    if (value == -1) return 59;
    return value;
}

}  // namespace zvt
