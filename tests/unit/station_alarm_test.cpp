// The dead-air rule, the alarm's cfg.ini keys and command line, and the status file.

#include <gtest/gtest.h>

#include "core/platform/json_text.h"
#include "core/recorder/recorder_status.h"
#include "core/recorder/station_alarm.h"

namespace zvt {
namespace {

// feed(level, ms) returns true when the alarm is raised, false when it clears, and no value
// otherwise. For example, 500 + 500 ms below the level reach exactly the 1000 ms hold and raise
// nothing, and one more millisecond raises it.
TEST(SilenceDetector, RaisesAfterTheHoldTimeAndClearsAfterLastingSound) {
    struct Step {
        double level, ms;
        std::optional<bool> change;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // Rule: below -50 dBFS for more than 1 s; cleared by 2 s at or above -47 dBFS.
    const std::vector<Case> cases = {
        {"exactly the hold time is not yet longer than it",
         {{-80, 500, {}}, {-80, 500, {}}, {-80, 1, true}}},
        {"sound before the time is up starts the count again",
         {{-80, 900, {}}, {-20, 100, {}}, {-80, 900, {}}, {-80, 200, true}}},
        {"the level itself is not silence", {{-50, 5000, {}}}},
        {"just below the level is", {{-50.01, 1001, true}}},
        {"raised once, cleared once, raised again",
         {{-90, 2000, true},
          {-90, 2000, {}},
          {-10, 1900, {}},
          {-10, 100, false},
          {-10, 100, {}},
          {-90, 1100, true}}},
        {"digital silence", {{-200, 1001, true}}},
        {"one loud block does not clear it", {{-90, 1100, true}, {-10, 100, {}}, {-90, 5000, {}}}},
        {"hovering just above the level never clears it",
         {{-90, 1100, true}, {-49, 3000, {}}, {-47.01, 3000, {}}, {-60, 100, {}}, {-49, 3000, {}}}},
        {"the level plus the margin for the clearing time clears it",
         {{-90, 1100, true}, {-47, 1000, {}}, {-47, 1000, false}}},
        {"a dip below the margin starts the clearing time again",
         {{-90, 1100, true}, {-20, 1900, {}}, {-48, 100, {}}, {-20, 1900, {}}, {-20, 100, false}}},
        {"after clearing, silence needs the whole hold time again",
         {{-90, 1100, true}, {-20, 2000, false}, {-90, 1000, {}}, {-90, 1, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SilenceDetector d({-50.0, 1000});
        // Comparing optionals makes both an unexpected change and a missing one fail.
        for (const Step& s : c.steps) EXPECT_EQ(d.feed(s.level, s.ms), s.change);
    }
}

// The result matches 10·log10 of the louder channel's mean square over a full-scale sine's, with
// -200 as the floor for no energy or no frames.
TEST(SilenceDetector, BlockLevelIsSineReferencedRmsOfTheLouderChannel) {
    // A full-scale sine: mean square 32767^2 / 2.
    const double fullScaleMs = 32767.0 * 32767.0 / 2;
    EXPECT_NEAR(blockLevelDbfs(fullScaleMs * 100, 0, 100), 0.0, 1e-9);
    // One hundredth of full-scale mean square is -20 dB.
    EXPECT_NEAR(blockLevelDbfs(0, fullScaleMs * 100 / 100, 100), -20.0, 1e-9);
    EXPECT_EQ(blockLevelDbfs(0, 0, 100), -200.0);
    EXPECT_EQ(blockLevelDbfs(0, 0, 0), -200.0);
}

TEST(AlarmSettings, DefaultsForMissingOrUnreadableKeys) {
    std::vector<std::string> warnings;
    // Empty keys fall back to -50 dBFS, 30 s and no command, with no warning.
    AlarmSettings s = parseAlarmSettings("", "", "", warnings);
    EXPECT_EQ(s.rule.levelDbfs, -50.0);
    EXPECT_EQ(s.rule.holdMs, 30000);
    EXPECT_TRUE(s.command.empty());
    EXPECT_TRUE(warnings.empty());

    // The hold is given in seconds, so "5" becomes 5000 ms.
    s = parseAlarmSettings("-60", "5", "/usr/bin/logger -t \"dead air\"", warnings);
    EXPECT_EQ(s.rule.levelDbfs, -60.0);
    EXPECT_EQ(s.rule.holdMs, 5000);
    EXPECT_EQ(s.command, (std::vector<std::string>{"/usr/bin/logger", "-t", "dead air"}));
    EXPECT_TRUE(warnings.empty());

    // A positive level, a zero hold and an unclosed quote each fall back to the default and add
    // one warning, three in all.
    s = parseAlarmSettings("10", "0", "x \"open", warnings);
    EXPECT_EQ(s.rule.levelDbfs, -50.0);
    EXPECT_EQ(s.rule.holdMs, 30000);
    EXPECT_TRUE(s.command.empty());
    EXPECT_EQ(warnings.size(), 3u);
}

TEST(AlarmSettings, CommandWordsAreNeverShellText) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    // Whitespace separates words, quotes group, a backslash escapes the next character, and ";" or
    // "$" are plain text. A pair of quotes yields one empty word.
    const std::vector<Case> cases = {
        {"", {}},
        {"  a   b\tc ", {"a", "b", "c"}},
        {"a;rm -rf $HOME", {"a;rm", "-rf", "$HOME"}},
        {"\"\"", {""}},
        {"a\\ b \\\"c", {"a b", "\"c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto words = splitCommandLine(c.text);
        ASSERT_TRUE(words);
        EXPECT_EQ(*words, c.words);
    }
}

// The name mixes '=', a backslash, quotes, a newline and accented letters, and the paths contain
// '='. The second station is default-constructed, to check that empty records survive too.
TEST(RecorderStatus, RoundTripsThroughItsFileWithAwkwardValues) {
    RecorderStatusRecord st;
    st.pid = 4242;
    st.updatedMs = 1'765'000'000'123;
    st.mbLivres = 200;
    StationStatusRecord r;
    r.id = "R1";
    r.name = "Rádio = \\ \"Um\"\nsegunda linha";
    r.recording = true;
    r.sourceLost = true;
    r.file = "/srv/a=b/1212261640.mp3";
    r.levelDbfs = -23.5;
    r.lastOverrun = "2026-12-12 16:40:01";
    r.alarm = "source-lost";
    r.folder = "/srv/a=b";
    r.bitrateKbps = 64;
    st.stations = {r, StationStatusRecord{}};
    auto back = parseStatus(serializeStatus(st));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pid, 4242);
    EXPECT_EQ(back->updatedMs, st.updatedMs);
    EXPECT_EQ(back->mbLivres, 200);
    ASSERT_EQ(back->stations.size(), 2u);
    const StationStatusRecord& b = back->stations[0];
    EXPECT_EQ(b.name, r.name);
    EXPECT_TRUE(b.recording);
    EXPECT_TRUE(b.sourceLost);
    EXPECT_EQ(b.file, r.file);
    EXPECT_DOUBLE_EQ(b.levelDbfs, -23.5);
    EXPECT_EQ(b.lastOverrun, r.lastOverrun);
    EXPECT_EQ(b.alarm, "source-lost");
    EXPECT_EQ(b.bitrateKbps, 64);
    EXPECT_FALSE(back->stations[1].recording);

    // Text that is not in the status format gives no record.
    EXPECT_FALSE(parseStatus("garbage\n"));
    EXPECT_EQ(jsonQuoted("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
}

TEST(RecorderStatus, DaysOfArchive) {
    // 64 kbps = 8,000 bytes a second = 691.2 MB a day.
    EXPECT_NEAR(*daysOfArchive(691'200'000ull * 3 + 1000, 1000, 8000), 3.0, 1e-9);
    // When the first value is below the second, the answer is 0, not a negative figure.
    EXPECT_EQ(*daysOfArchive(500, 1000, 8000), 0.0);
    // A zero rate yields no value instead of a division by zero.
    EXPECT_FALSE(daysOfArchive(1 << 30, 0, 0));
}

}  // namespace
}  // namespace zvt
