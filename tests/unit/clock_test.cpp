/*
 * Checks that local times parse and format again unchanged, that leap days and impossible moments
 * are told apart, and that a simulated clock started at a given moment moves forward by the audio
 * frames it is told have elapsed.
 */
#include "core/platform/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/archive/stamps.h"

namespace zvt {
namespace {

TEST(Clock, ParsesMomentsAndRejectsImpossibleOnes) {
    LocalTime t;
    ASSERT_TRUE(parseLocalTime("2026-12-09 23:20:30", t));
    EXPECT_EQ(formatLocalTime(t), "2026-12-09 23:20:30");
    ASSERT_TRUE(parseLocalTime("2028-02-29 00:00", t));
    for (const char* bad : {"2027-02-29 00:00:00", "2026-13-01 00:00:00", "2026-12-09 24:00:00",
                            "2026-12-09", "09/12/2026 10:00:00", "2026-12-09 10:00:00x"})
        EXPECT_FALSE(parseLocalTime(bad, t)) << bad;
}

TEST(Clock, SimulatedClockAdvancesOneSecondPer44100Frames) {
    // Fixes the process time zone to UTC, so the expected moments do not depend on the machine's
    // zone.
    setenv("TZ", "UTC", 1);
    tzset();
    LocalTime start;
    ASSERT_TRUE(parseLocalTime("2026-12-09 23:59:30", start));
    SimulatedClock clock(start);
    EXPECT_EQ(segmentStamp(clock.now()), "0912262359");
    // 44100 × 30 frames at 44100 Hz is 30 s, which carries 23:59:30 past midnight into the next
    // day.
    clock.setElapsedFrames(44100ULL * 30, 44100);
    EXPECT_EQ(formatLocalTime(clock.now()), "2026-12-10 00:00:00");
    // Another 22050 frames at 44100 Hz is half a second, so the millisecond field reads 500.
    clock.setElapsedFrames(44100ULL * 30 + 22050, 44100);
    EXPECT_EQ(clock.now().millisecond, 500);
}

}  // namespace
}  // namespace zvt
