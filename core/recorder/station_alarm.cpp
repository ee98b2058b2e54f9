/*
 * Maps alarm states to words, reads the [Alarme] settings from strings with fallbacks and
 * warnings, splits the alarm command into words, and measures a block's level. blockLevelDbfs
 * produces the level that SilenceDetector::feed consumes. feed counts continuous silent time to
 * raise the alarm and continuous loud-enough time to clear it.
 */
#include "core/recorder/station_alarm.h"

#include <cmath>

#include "core/settings/recorder_settings.h"

namespace zvt {

const char* alarmStateName(AlarmState state) {
    switch (state) {
        case AlarmState::Clear:
            return "clear";
        case AlarmState::Silence:
            return "silence";
        case AlarmState::SourceLost:
            return "source-lost";
    }
    // This line is reached only for a value outside the enum's named states.
    return "clear";
}

AlarmSettings parseAlarmSettings(const std::string& nivel, const std::string& tempo,
                                 const std::string& comando, std::vector<std::string>& warnings) {
    AlarmSettings s;
    if (!nivel.empty()) {
        std::optional<int> v = parseInteger(nivel);
        // For example, "-60" sets -60, while "5" keeps the default of -50 and adds a warning.
        if (v && *v <= 0)
            s.rule.levelDbfs = *v;
        else
            warnings.push_back("cfg.ini [Alarme] NivelSilencio: '" + nivel +
                               "' is not a level in dBFS (0 or below); -50 is used");
    }
    if (!tempo.empty()) {
        std::optional<int> v = parseInteger(tempo);
        // For example, "45" gives 45000 ms; the multiplication is done in 64 bits, after the cast.
        if (v && *v >= 1)
            s.rule.holdMs = static_cast<std::int64_t>(*v) * 1000;
        else
            warnings.push_back("cfg.ini [Alarme] TempoSilencio: '" + tempo +
                               "' is not a number of seconds (1 or more); 30 is used");
    }
    // An empty Comando splits into no words, so the command stays empty.
    if (std::optional<std::vector<std::string>> words = splitCommandLine(comando)) {
        s.command = std::move(*words);
    } else {
        warnings.push_back("cfg.ini [Alarme] Comando: a quote is not closed; no command is run");
    }
    return s;
}

std::optional<std::vector<std::string>> splitCommandLine(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash as the very last character has nothing to escape, so it is kept as an
        // ordinary character.
        if (c == '\\' && i + 1 < text.size()) {
            word += text[++i];
            inWord = true;
        } else if (c == '"') {
            // Quotes are dropped and may open mid-word, so a"b c"d gives the single word "ab cd";
            // a bare pair of quotes gives an empty word.
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            // Runs of blanks produce no empty words, because inWord is already false.
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) return std::nullopt;
    if (inWord) words.push_back(std::move(word));
    return words;
}

double blockLevelDbfs(double sumSquaresLeft, double sumSquaresRight, std::size_t frames) {
    if (frames == 0) return -200.0;
    const double meanSquare =
        std::max(sumSquaresLeft, sumSquaresRight) / static_cast<double>(frames);
    if (meanSquare <= 0) return -200.0;
    // A sine of peak 32767 has an RMS of 32767 / sqrt(2).
    const double rms = std::sqrt(meanSquare) * std::sqrt(2.0) / 32767.0;
    return std::max(20.0 * std::log10(rms), -200.0);
}

std::optional<bool> SilenceDetector::feed(double levelDbfs, double ms) {
    if (!raised_) {
        // Any block at or above the level restarts the count, so only unbroken silence raises the
        // alarm.
        if (levelDbfs >= rule_.levelDbfs) {
            silentMs_ = 0;
            return std::nullopt;
        }
        silentMs_ += ms;
        // With the default rule and 100 ms blocks at -60, silentMs reaches 30000 on the 300th
        // block without raising, since the test is <=; the 301st block raises.
        if (silentMs_ <= static_cast<double>(rule_.holdMs)) return std::nullopt;
        raised_ = true;
        soundMs_ = 0;
        return true;
    }
    if (levelDbfs < rule_.levelDbfs + rule_.clearMarginDb) {
        soundMs_ = 0;  // not yet loud enough, or interrupted: the clearing time starts again
        return std::nullopt;
    }
    soundMs_ += ms;
    // Clearing needs 20 blocks of 100 ms in a row at -47 or louder; the 20th block returns false.
    if (soundMs_ < static_cast<double>(rule_.clearMs)) return std::nullopt;
    raised_ = false;
    silentMs_ = 0;
    soundMs_ = 0;
    return false;
}

}  // namespace zvt
