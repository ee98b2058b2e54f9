#include "core/recorder/duration.h"

#include <cstdio>

namespace zvt {

std::string timeOfDayText(std::int64_t ms) {
    std::int64_t s = ((ms % RecordedDuration::kDayMs) + RecordedDuration::kDayMs) %
                     RecordedDuration::kDayMs / 1000;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(s / 3600),
                  static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    return buf;
}

void RecordedDuration::captureStarted(std::int64_t nowMsOfDay) {
    start_ = nowMsOfDay;
    elapsed_ = 0;
}

void RecordedDuration::captureStopped() {
    accumulated_ += elapsed_;
    elapsed_ = 0;
}

void RecordedDuration::onBuffer(std::int64_t now) {
    std::int64_t e = now >= start_ ? now - start_ : now - (start_ - kDayMs);
    // Elapsed time is measured on the time of day, so it wraps after 24 hours; a smaller value
    // than last time means a tick skipped past the start's time of day: a whole day went by.
    if (e < elapsed_) e += kDayMs;
    elapsed_ = e;
    std::int64_t total = accumulated_ + elapsed_;
    timeText_ = timeOfDayText(total);
    // A full day is counted when the read-out reaches 23:59:59; the time then restarts from
    // zero. Comparing the total rather than the text keeps the count right when a tick skips
    // that second.
    if (total >= kDayMs - 1000) {
        timeText_ = "23:59:59";
        ++days_;
        start_ = now;
        elapsed_ = 0;
        accumulated_ = 0;
    }
}

std::string RecordedDuration::daysText() const {
    std::string s = std::to_string(days_);
    if (s.size() < 2) s.insert(0, 2 - s.size(), '0');
    return s.substr(0, 2);
}

}  // namespace zvt
