#pragma once
// The dead-air alarm of a station: silence below a level for longer than a hold time, or a
// capture source that has failed or vanished. SilenceDetector is pure (levels and durations
// in, state changes out); the station's encoder thread feeds it, so it sees every recorded
// block in live and file mode alike, and the controller turns its state into alarm reports.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zvt {

enum class AlarmState { Clear, Silence, SourceLost };

// The word for a state in logs, in the alarm command's arguments and in `zvt status`:
// "clear", "silence", "source-lost".
const char* alarmStateName(AlarmState state);

struct SilenceRule {
    double levelDbfs = -50.0;     // a block below this level is silent
    std::int64_t holdMs = 30000;  // silence lasting longer than this raises the alarm
    // A raised alarm clears only after this long at or above the level plus this margin, so
    // that material hovering near the level does not raise and clear it over and over.
    double clearMarginDb = 3.0;
    std::int64_t clearMs = 2000;
};

// The alarm's settings from cfg.ini [Alarme]; every key is optional.
//   NivelSilencio  level in dBFS (default -50; 0 or below)
//   TempoSilencio  seconds (default 30; at least 1)
//   Comando        program run on every change, with the station ("R1") and the state
//                  appended as two more arguments; empty: none
struct AlarmSettings {
    SilenceRule rule;
    std::vector<std::string> command;  // program and its own arguments, already split
};
// Values that cannot be read fall back to the default, each with a warning in `warnings`.
AlarmSettings parseAlarmSettings(const std::string& nivel, const std::string& tempo,
                                 const std::string& comando, std::vector<std::string>& warnings);

// Splits a command line into words at blanks; double quotes group a word ("a b"), a
// backslash takes the next character as it is. Nothing else is special: no shell runs it.
// nullopt when a quote is left open.
std::optional<std::vector<std::string>> splitCommandLine(const std::string& text);

// The level of a block of audio, in dBFS as the test tools measure it: the RMS of the louder
// channel, sine-referenced (a full-scale sine reads 0 dBFS); digital silence reads -200.
double blockLevelDbfs(double sumSquaresLeft, double sumSquaresRight, std::size_t frames);

class SilenceDetector {
  public:
    explicit SilenceDetector(SilenceRule rule = {}) : rule_(rule) {}

    // `ms` milliseconds of audio at `levelDbfs` follow. Returns true when this block raises
    // the alarm (silence has now lasted longer than the hold time), false when it clears it
    // (sound at or above the level plus the clearing margin has now lasted the clearing time),
    // nullopt when nothing changes.
    std::optional<bool> feed(double levelDbfs, double ms);

    bool silent() const { return raised_; }
    double silentMs() const { return silentMs_; }
    const SilenceRule& rule() const { return rule_; }

  private:
    SilenceRule rule_;
    double silentMs_ = 0;
    double soundMs_ = 0;  // while raised: how long the sound has been loud enough to clear it
    bool raised_ = false;
};

}  // namespace zvt
