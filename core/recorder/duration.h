#pragma once
// The recorded-duration read-outs: days ("LDias", two digits) and hh:mm:ss ("LTempo") of the
// time during which capture ran in this run of the program. A pure state machine over times of
// day, so it can be driven by any clock.

#include <cstdint>
#include <string>

namespace zvt {

class RecordedDuration {
  public:
    static constexpr std::int64_t kDayMs = 86400000;

    // Capture began at this time of day (InicioCaptura).
    void captureStarted(std::int64_t nowMsOfDay);
    // Capture ended: the elapsed time joins the accumulated time (TempoAcumulado).
    void captureStopped();
    // A capture buffer arrived at this time of day: recompute the elapsed time (across midnight
    // when the time of day is earlier than the start) and the texts. When the total reaches
    // 23:59:59 a day is counted and the time restarts from zero; that call still shows 23:59:59.
    void onBuffer(std::int64_t nowMsOfDay);

    std::string timeText() const { return timeText_; }
    std::string daysText() const;
    int days() const { return days_; }

  private:
    std::int64_t start_ = 0;        // InicioCaptura
    std::int64_t elapsed_ = 0;      // TempoDecorrido
    std::int64_t accumulated_ = 0;  // TempoAcumulado
    int days_ = 0;                  // DiasGravados
    std::string timeText_ = "00:00:00";
};

// "hh:mm:ss" of the time-of-day part of a duration in milliseconds.
std::string timeOfDayText(std::int64_t ms);

}  // namespace zvt
