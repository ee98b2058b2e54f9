#pragma once
// Wall-clock time as the recorder sees it: local civil time, and a simulated clock for file mode.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

namespace zvt {

// A moment in local civil time, broken into fields. Seconds carry no fraction; `millisecond`
// keeps the sub-second part where a clock has it.
struct LocalTime {
    int year = 2000;  // four digits
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;     // 0..23
    int minute = 0;   // 0..59
    int second = 0;   // 0..59
    int millisecond = 0;

    // Milliseconds since the start of the day.
    std::int64_t msOfDay() const {
        return ((hour * 60LL + minute) * 60LL + second) * 1000LL + millisecond;
    }
    bool operator==(const LocalTime&) const = default;
};

// The local time of a POSIX time (seconds since the epoch) plus milliseconds.
LocalTime localTimeOf(std::time_t t, int millisecond = 0);

// The POSIX time of a local civil time (DST resolved by the C library, as mktime does).
std::time_t posixTimeOf(const LocalTime& t);

// Parses "YYYY-MM-DD HH:MM:SS" (or "YYYY-MM-DD HH:MM"); false when the text is not such a
// moment or names an impossible date.
bool parseLocalTime(const std::string& text, LocalTime& out);

// "YYYY-MM-DD HH:MM:SS", for logs and messages.
std::string formatLocalTime(const LocalTime& t);

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime now() const = 0;
};

// The machine's clock in the local time zone.
class SystemClock final : public Clock {
  public:
    LocalTime now() const override;
};

// A clock that starts at a given moment and moves only when told: file mode advances it by one
// second for every 44,100 frames processed. Readable from any thread.
class SimulatedClock final : public Clock {
  public:
    explicit SimulatedClock(const LocalTime& start);
    LocalTime now() const override;
    // Moves the clock to `frames` audio frames (at `rate` per second) after the start.
    void setElapsedFrames(std::uint64_t frames, unsigned rate);

  private:
    std::time_t start_;
    std::atomic<std::int64_t> elapsedMs_{0};
};

}  // namespace zvt
