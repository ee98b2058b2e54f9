/*
 * Checks RecordedDuration, which is given a start time with captureStarted and the time of each
 * buffer with onBuffer, all as milliseconds since midnight. It adds the recorded time across stops
 * and restarts and shows it as HH:MM:SS text plus a two-character day count.
 */
#include "core/recorder/duration.h"

#include <gtest/gtest.h>

namespace zvt {
namespace {

// Milliseconds since midnight, e.g. hms(23, 55, 0) = ((23 × 60 + 55) × 60 + 0) × 1000 = 86 100
// 000.
constexpr std::int64_t hms(int h, int m, int s) {
    return ((h * 60LL + m) * 60 + s) * 1000;
}

// A buffer time earlier than the start time, as with 23:55 to 00:05, must count as the 10 minutes
// across midnight rather than a negative span.
TEST(RecordedDuration, CountsAcrossMidnight) {
    RecordedDuration d;
    d.captureStarted(hms(23, 55, 0));
    d.onBuffer(hms(0, 5, 0));
    EXPECT_EQ(d.timeText(), "00:10:00");
    EXPECT_EQ(d.daysText(), "00");
}

TEST(RecordedDuration, AccumulatesAcrossStopAndStart) {
    RecordedDuration d;
    d.captureStarted(hms(10, 0, 0));
    d.onBuffer(hms(10, 5, 0));
    d.captureStopped();
    d.captureStarted(hms(11, 0, 0));
    d.onBuffer(hms(11, 3, 0));
    EXPECT_EQ(d.timeText(), "00:08:00");
    // A stop while idle adds nothing.
    d.captureStopped();
    // This second stop comes while already stopped.
    d.captureStopped();
    d.captureStarted(hms(12, 0, 0));
    d.onBuffer(hms(12, 0, 0));
    EXPECT_EQ(d.timeText(), "00:08:00");
}

// The day is counted when the shown time reaches 23:59:59, and the next buffer starts the time
// again from 00:00:00.
TEST(RecordedDuration, CountsADayAt235959AndRestarts) {
    RecordedDuration d;
    d.captureStarted(hms(0, 0, 0));
    d.onBuffer(hms(23, 59, 58));
    EXPECT_EQ(d.timeText(), "23:59:58");
    EXPECT_EQ(d.daysText(), "00");
    d.onBuffer(hms(23, 59, 59));
    EXPECT_EQ(d.timeText(), "23:59:59");
    EXPECT_EQ(d.daysText(), "01");
    d.onBuffer(hms(23, 59, 59) + 100);  // the next buffer, 100 ms later
    EXPECT_EQ(d.timeText(), "00:00:00");
    d.onBuffer(hms(0, 0, 1) + 200);  // 2.2 s after the restart
    EXPECT_EQ(d.timeText(), "00:00:02");
}

// The buffers jump from just under a full day past it, so the day must be counted without a buffer
// that shows 23:59:59.
TEST(RecordedDuration, ADaySkippedByASparseTickStillCounts) {
    RecordedDuration d;
    d.captureStarted(hms(6, 0, 0));
    d.onBuffer(hms(5, 59, 58));
    d.onBuffer(hms(6, 0, 1));  // the tick that would have read 23:59:59 never came
    EXPECT_EQ(d.daysText(), "01");
}

// Each pass records one whole day, so 100 passes give days() = 100, while the text keeps only
// "10".
TEST(RecordedDuration, DaysTextKeepsTwoCharacters) {
    RecordedDuration d;
    for (int day = 0; day < 100; ++day) {
        d.captureStarted(hms(0, 0, 0));
        d.onBuffer(hms(23, 59, 59));
    }
    EXPECT_EQ(d.days(), 100);
    EXPECT_EQ(d.daysText(), "10");  // a longer number is cut to its first two characters
}

}  // namespace
}  // namespace zvt
