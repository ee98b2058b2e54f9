/*
 * Table tests for the player's clock arithmetic: rounding milliseconds to seconds, the time-of-day
 * counter text, the position slider's percent and seek target, and the wrapping of the hour and
 * minute spinners.
 */
#include "core/player/transport_clock.h"

#include <gtest/gtest.h>

namespace zvt {
namespace {

// Seconds since midnight, e.g. at(23, 55) is 86100.
constexpr int at(int h, int m, int s = 0) {
    return h * 3600 + m * 60 + s;
}

// Exact halves go to the even second (500 gives 0, 1500 gives 2, 2500 gives 2); -700 ms gives 0.
TEST(TransportClock, SecondsRoundHalfToEven) {
    const struct {
        std::int64_t ms, seconds;
    } cases[] = {{0, 0},    {499, 0},  {500, 0},  {501, 1},  {1499, 1},
                 {1500, 2}, {2500, 2}, {3500, 4}, {-700, 0}, {600000, 600}};
    for (const auto& c : cases) EXPECT_EQ(roundedSeconds(c.ms), c.seconds) << c.ms << " ms";
}

// The counter is the offset plus the rounded position, wrapped to one day: 23:55 plus 6 minutes
// shows 00:01:00.
TEST(TransportClock, CounterIsTheTimeOfDayOfThePosition) {
    const struct {
        int offset;
        std::int64_t positionMs;
        const char* text;
    } cases[] = {
        {0, 0, "00:00:00"},
        {at(10, 0), at(0, 5) * 1000LL, "10:05:00"},
        {at(23, 55), at(0, 6) * 1000LL, "00:01:00"},  // across midnight
        {at(23, 59, 59), 1000, "00:00:00"},
        {at(10, 0), 2500, "10:00:02"},  // a half second goes to the even neighbour
        {at(10, 0), 3500, "10:00:04"},
        {at(9, 59), 59499, "09:59:59"},
        {at(12, 0), 36LL * 3600 * 1000, "00:00:00"},  // positions past a day still wrap
    };
    for (const auto& c : cases) {
        EXPECT_EQ(counterText(c.offset, c.positionMs), c.text)
            << "offset " << c.offset << " position " << c.positionMs;
    }
    EXPECT_EQ(wrapTimeOfDay(-1), at(23, 59, 59));
}

// Both directions round and clamp to 0..100 percent: 15 of 1000 is 1.5 and gives 2, 999 gives 100,
// and a zero length gives 0; 33% of 1001 ms is 330.33 and gives 330.
TEST(TransportClock, SliderPercentAndItsTarget) {
    const struct {
        std::int64_t position, length;
        int percent;
    } toPercent[] = {{0, 1000, 0},     {370, 1000, 37},   {5, 1000, 0},   {15, 1000, 2},
                     {999, 1000, 100}, {1200, 1000, 100}, {-10, 1000, 0}, {500, 0, 0}};
    for (const auto& c : toPercent) {
        EXPECT_EQ(sliderPercent(c.position, c.length), c.percent)
            << c.position << " of " << c.length;
    }
    const struct {
        int percent;
        std::int64_t length, target;
    } toTarget[] = {{37, 600000, 222000}, {0, 600000, 0},    {100, 600000, 600000}, {33, 1001, 330},
                    {50, 1, 0},           {150, 1000, 1000}, {-5, 1000, 0},         {50, 0, 0}};
    for (const auto& c : toTarget) {
        EXPECT_EQ(sliderTargetMs(c.percent, c.length), c.target)
            << c.percent << "% of " << c.length;
    }
}

// Only one step past either end wraps: -1 goes to the top and the top plus one to 0, while a value
// such as 59 is returned unchanged by wrapHour.
TEST(TransportClock, SpinnersWrapOneStepPastTheirRange) {
    const struct {
        int value, hour, minute;
    } cases[] = {{-1, 23, 59}, {0, 0, 0}, {23, 23, 23}, {24, 0, 24}, {59, 59, 59}, {60, 60, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(wrapHour(c.value), c.hour) << c.value;
        EXPECT_EQ(wrapMinute(c.value), c.minute) << c.value;
    }
}

}  // namespace
}  // namespace zvt
