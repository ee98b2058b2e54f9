// The player's lookup: station list from cfg.ini, folder listing, calendar steps, the Play
// command's searches and start offsets, and the continuation to the next segment.

#include "core/player/lookup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "tests/support/test_support.h"

namespace zvt {
namespace {

namespace fs = std::filesystem;

// Creates empty files (the lookup goes by names only).
void touch(const fs::path& folder, const std::vector<std::string>& names) {
    // Each file gets one byte so that it is a regular, non-empty file; the lookup only reads the
    // names.
    for (const std::string& name : names) std::ofstream(folder / name).put('x');
}

// Gives minutes since midnight, the unit of `target` and `clockStart`; for example hm(9, 50) = 9 *
// 60 + 50 = 590.
int hm(int hour, int minute) {
    return hour * 60 + minute;
}

constexpr Date kDec10{2026, 12, 10};

TEST(LookupCalendar, DayStepsAndStamps) {
    struct Case {
        const char* what;
        Date from;
        int days;
        Date to;
    };
    const Case cases[] = {
        {"1 March, leap year", {2028, 3, 1}, -1, {2028, 2, 29}},
        {"1 March, common year", {2027, 3, 1}, -1, {2027, 2, 28}},
        {"1 March, century not leap", {2100, 3, 1}, -1, {2100, 2, 28}},
        {"1 March, 400-year leap", {2000, 3, 1}, -1, {2000, 2, 29}},
        {"31 December", {2026, 12, 31}, 1, {2027, 1, 1}},
        {"1 January back", {2027, 1, 1}, -1, {2026, 12, 31}},
        {"end of a 30-day month", {2026, 4, 30}, 1, {2026, 5, 1}},
        {"leap day forward", {2028, 2, 28}, 1, {2028, 2, 29}},
        {"a year of days", {2026, 12, 10}, 365, {2027, 12, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is also checked in reverse, so a step forward and the same step back must both
        // land on the other date.
        EXPECT_EQ(addDays(c.from, c.days), c.to);
        EXPECT_EQ(addDays(c.to, -c.days), c.from);
    }
    // A day stamp is DDMMYY, which is the first six characters of every segment name used below.
    EXPECT_EQ(dayStampOf({2026, 12, 9}), "091226");
    EXPECT_EQ(dayStampOf({2027, 1, 1}), "010127");
    EXPECT_EQ(dateOfDayStamp("290228"), (Date{2028, 2, 29}));
    // 2027 is a common year, so 29 February does not exist and no date is returned.
    EXPECT_FALSE(dateOfDayStamp("290227"));
    EXPECT_EQ(parseIsoDate("2026-12-10"), kDec10);
    // The ISO form is strict: it needs a four-digit year and two-digit month and day, uses only
    // '-' as separator, and allows no trailing text; an impossible day such as 29 February 2026 is
    // also refused.
    for (const char* bad :
         {"2026-02-29", "2026-13-01", "2026-1-10", "26-12-10", "2026-12-10x", "2026/12/10", ""})
        EXPECT_FALSE(parseIsoDate(bad)) << bad;
}

TEST(LookupListing, WildcardsMatchWholeNamesWithoutRegardToCase) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    // Names are start DDMMYYHHMM, then "a", then end DDMMYYHHMM, with an optional suffix before
    // ".mp3"; the fourth case fails because its end stamp is 111226, and the ".part" case fails
    // because the whole name must match.
    const Case cases[] = {
        {"1012261000a1012261010.mp3", "101226*a101226*.mp3", true},
        {"1012261000A1012261010.MP3", "101226*a101226*.mp3", true},
        {"1012261000a1012261010_2.mp3", "101226*a101226*.mp3", true},
        {"1012262355a1112260005.mp3", "101226*a101226*.mp3", false},
        {"1012261000.mp3", "101226*a101226*.mp3", false},  // working file: no "a"
        {"1012261000a1012261010.mp3.part", "101226*a101226*.mp3", false},
        {"abc", "*", true},
        {"", "*", true},
        {"ab", "a*b", true},  // "*" matches an empty run
        {"aXb", "a?b", true},
        {"aáb", "a?b", true},  // "?" is one character, not one byte
        {"ab", "a?b", false},
        {"aaab", "*aab", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchesWildcard(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST(LookupListing, ListsMatchingFilesSortedWithoutRegardToCase) {
    test::TempDir dir;
    // The dot-named copy, notes.txt and the directory made next must all be left out of the
    // listing.
    touch(dir.path, {"1012261000a1012261010_2.mp3", "1012261000A1012261010.mp3",
                     "1012260950a1012261000.mp3", ".1012260900a1012260910.mp3", "notes.txt"});
    fs::create_directory(dir / "1012260800a1012260810.mp3");
    // The symlink name sorts first, so its place in the expected list shows that links to files
    // are listed.
    fs::create_symlink(dir / "1012260950a1012261000.mp3", dir / "1012260700a1012260710.mp3");

    // Order ignores case, so "A1010.mp3" and "a1010_2.mp3" agree up to ".mp3" and "_2.mp3"; '.'
    // (0x2E) comes before '_' (0x5F), which puts the plain name first.
    const std::vector<std::string> expected = {
        "1012260700a1012260710.mp3",  // a link to a file is a file
        "1012260950a1012261000.mp3", "1012261000A1012261010.mp3",
        "1012261000a1012261010_2.mp3",  // after the plain name
    };
    EXPECT_EQ(listSegments(dir.path, "*.mp3"), expected);
    // A missing folder yields an empty list rather than an error.
    EXPECT_TRUE(listSegments(dir / "missing", "*").empty());
}

// `window` is the kind of match expected, `offsetMinutes` is the playback position inside the
// file, and `clock` is the segment's start in minutes since midnight.
struct PlayCase {
    const char* what;
    std::vector<std::string> files;
    Date date;
    int hour, minute;
    const char* name;  // nullptr: not found
    LookupWindow window;
    int offsetMinutes;
    int clock;
};

TEST(LookupPlay, ChoosesTheSegmentAndWhereToStart) {
    const std::vector<std::string> morning = {"1012260950a1012261000.mp3",
                                              "1012261000a1012261010.mp3"};
    // 60-minute segments, the one of midnight running 23:45 -> 00:45.
    const std::vector<std::string> hourly = {
        "0912262245a0912262345.mp3", "0912262345a1012260045.mp3", "1012260045a1012260145.mp3"};
    const auto same = LookupWindow::SameDay;
    const auto after = LookupWindow::AfterMidnight;
    const auto before = LookupWindow::BeforeMidnight;
    // A segment matches when the target lies within start..end with both ends included, and the
    // first name in sorted order wins. Near midnight, 23:50 to 23:55 finds a segment that starts
    // at 23:55 with offset 0 (BeforeMidnight). Up to 00:10, a segment from the previous day that
    // runs past midnight is found (AfterMidnight). For example, 00:10 in 23:45..00:45 gives (24*60
    // - 1425) + 10 = 25 minutes, while 00:30 in the same file is not found.
    const PlayCase cases[] = {
        {"end bound inclusive", morning, kDec10, 10, 0, "1012260950a1012261000.mp3", same, 10,
         hm(9, 50)},
        {"inside the second", morning, kDec10, 10, 5, "1012261000a1012261010.mp3", same, 5,
         hm(10, 0)},
        {"last end of the day", morning, kDec10, 10, 10, "1012261000a1012261010.mp3", same, 10,
         hm(10, 0)},
        {"after the last segment", morning, kDec10, 10, 11, nullptr, same, 0, 0},
        {"other day", morning, {2026, 12, 11}, 10, 5, nullptr, same, 0, 0},
        {"00:05 in the segment of the night before",
         {"0912262355a1012260005.mp3"},
         kDec10,
         0,
         5,
         "0912262355a1012260005.mp3",
         after,
         10,
         hm(23, 55)},
        {"23:52 before the segment crossing midnight",
         {"1012262355a1112260005.mp3"},
         kDec10,
         23,
         52,
         "1012262355a1112260005.mp3",
         before,
         0,
         hm(23, 55)},
        {"23:58 inside it",
         {"1012262355a1112260005.mp3"},
         kDec10,
         23,
         58,
         "1012262355a1112260005.mp3",
         before,
         3,
         hm(23, 55)},
        {"23:49 is outside the window",
         {"1012262355a1112260005.mp3"},
         kDec10,
         23,
         49,
         nullptr,
         same,
         0,
         0},
        {"00:10 is the window's last minute", hourly, kDec10, 0, 10, "0912262345a1012260045.mp3",
         after, 25, hm(23, 45)},
        {"00:30 is outside both windows", hourly, kDec10, 0, 30, nullptr, same, 0, 0},
        {"00:45 finds the next day's own segment", hourly, kDec10, 0, 45,
         "1012260045a1012260145.mp3", same, 0, hm(0, 45)},
        {"1 March of a leap year looks at 29 February",
         {"2902282355a0103280005.mp3"},
         {2028, 3, 1},
         0,
         1,
         "2902282355a0103280005.mp3",
         after,
         6,
         hm(23, 55)},
        {"1 March of a common year looks at 28 February",
         {"2802272355a0103270005.mp3"},
         {2027, 3, 1},
         0,
         0,
         "2802272355a0103270005.mp3",
         after,
         5,
         hm(23, 55)},
        {"31 December looks at 1 January",
         {"3112262355a0101270005.mp3"},
         {2026, 12, 31},
         23,
         50,
         "3112262355a0101270005.mp3",
         before,
         0,
         hm(23, 55)},
        {"upper-case names",
         {"1012261000A1012261010.MP3"},
         kDec10,
         10,
         5,
         "1012261000A1012261010.MP3",
         same,
         5,
         hm(10, 0)},
        {"a renamed second segment",
         {"1012261000a1012261010_2.mp3"},
         kDec10,
         10,
         5,
         "1012261000a1012261010_2.mp3",
         same,
         5,
         hm(10, 0)},
        {"the plain name before its \"_2\"",
         {"1012261000a1012261010_2.mp3", "1012261000a1012261010.mp3"},
         kDec10,
         10,
         5,
         "1012261000a1012261010.mp3",
         same,
         5,
         hm(10, 0)},
        {"a working file never matches", {"1012261000.mp3"}, kDec10, 10, 5, nullptr, same, 0, 0},
        {"a bad start time is skipped, not fatal",
         {"1012260960a1012261010.mp3", "1012261000a1012261010.mp3"},
         kDec10,
         10,
         5,
         "1012261000a1012261010.mp3",
         same,
         5,
         hm(10, 0)},
        {"a bad end time is skipped, not fatal",
         {"1012260950a1012262400.mp3"},
         kDec10,
         10,
         5,
         nullptr,
         same,
         0,
         0},
        {"the window skips a bad first name",
         {"0912262299a1012260005.mp3", "0912262355a1012260005.mp3"},
         kDec10,
         0,
         5,
         "0912262355a1012260005.mp3",
         after,
         10,
         hm(23, 55)},
        {"a hidden copy is not listed",
         {".1012261000a1012261010.mp3"},
         kDec10,
         10,
         5,
         nullptr,
         same,
         0,
         0},
    };
    // Each case gets its own empty folder, so files from one case cannot match in another.
    for (const PlayCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        touch(dir.path, c.files);
        SegmentLookup r = findForPlay(dir.path, c.date, c.hour, c.minute);
        // `target` is hour*60 + minute whether or not a segment is found.
        EXPECT_EQ(r.target, hm(c.hour, c.minute));
        if (!c.name) {
            EXPECT_EQ(r.status, LookupStatus::NotFound) << r.name;
            // A failed search carries this operator message; a found one carries an empty message.
            EXPECT_EQ(r.message(), "Arquivo de áudio não encontrado...");
            continue;
        }
        ASSERT_TRUE(r.found());
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.file, dir / c.name);
        EXPECT_EQ(r.window, c.window);
        // The offset is in milliseconds; for example, 25 minutes is 25 * 60000 = 1,500,000.
        EXPECT_EQ(r.startOffsetMs, c.offsetMinutes * 60000LL);
        EXPECT_EQ(r.clockStart, c.clock);
        // In every Play case the clock start equals the segment's own start.
        EXPECT_EQ(r.segmentStart, c.clock);
        EXPECT_EQ(r.message(), "");
    }
}

TEST(LookupPlay, FolderMissing) {
    test::TempDir dir;
    // The folder name holds " (", which sets up the fourth case of the loop below.
    const fs::path parenthesised = dir / "Emissora (FM)";
    fs::create_directory(parenthesised);
    touch(parenthesised, {"1012261000a1012261010.mp3"});
    touch(dir.path, {"file"});
    const StationItem station{parenthesised.string(), "Rádio"};

    // The cases are an empty path, a missing folder, a path that is a regular file, and a
    // station's text cut at its first " ("; that cut gives dir/"Emissora", which does not exist
    // even though "Emissora (FM)" does.
    for (const fs::path& folder :
         {fs::path(), dir / "missing", dir / "file", fs::path(folderOfItem(station.text()))}) {
        SCOPED_TRACE(folder);
        SegmentLookup r = findForPlay(folder, kDec10, 10, 5);
        EXPECT_EQ(r.status, LookupStatus::FolderMissing);
        EXPECT_EQ(r.message(), "Local dos arquivos de áudio inexistente!");
        EXPECT_EQ(findNext(folder, "1012260950a1012261000.mp3").status,
                  LookupStatus::FolderMissing);
    }
    // An hour of 24 or a minute of 60 throws even when the folder holds files.
    EXPECT_THROW(findForPlay(dir.path, kDec10, 24, 0), std::invalid_argument);
    EXPECT_THROW(findForPlay(dir.path, kDec10, 0, 60), std::invalid_argument);
}

TEST(LookupContinuation, FollowsTheRecordingAcrossGapsAndMidnight) {
    test::TempDir dir;
    // The names cover a midnight crossing, a same-minute restart with a "_2" copy, a day that ends
    // at 23:59, and a resume on the next morning.
    touch(dir.path,
          {
              "1012260950a1012261000.mp3", "1012261000a1012261010.mp3", "1012262345a1012262355.mp3",
              "1012262355a1112260005.mp3",  // crosses midnight
              "1112260005a1112260015.mp3",
              "1112261200a1112261200.mp3",  // restarted in the same minute
              "1112261200a1112261200_2.mp3", "1112261200a1112261210.mp3",
              "1212262350a1212262359.mp3",  // the day ends without a crossing
              "1312260800a1312260810.mp3",  // recording resumed next morning
          });
    struct Case {
        const char* playing;
        const char* next;  // nullptr: none
        Date date;
    };
    // The next segment is the one after the playing name in sorted order, across gaps and days.
    // `date` is the day of that next segment's start, so 1212262350 leads to 13 December. The last
    // file finds nothing, and a name not in the folder still gets the segment after it.
    const Case cases[] = {
        {"1012260950a1012261000.mp3", "1012261000a1012261010.mp3", kDec10},
        {"1012261000a1012261010.mp3", "1012262345a1012262355.mp3", kDec10},  // over a gap
        {"1012262345a1012262355.mp3", "1012262355a1112260005.mp3", kDec10},
        {"1012262355a1112260005.mp3", "1112260005a1112260015.mp3", {2026, 12, 11}},
        {"1112260005a1112260015.mp3", "1112261200a1112261200.mp3", {2026, 12, 11}},
        {"1112261200a1112261200.mp3", "1112261200a1112261200_2.mp3", {2026, 12, 11}},
        {"1112261200a1112261200_2.mp3", "1112261200a1112261210.mp3", {2026, 12, 11}},
        {"1212262350a1212262359.mp3", "1312260800a1312260810.mp3", {2026, 12, 13}},
        {"1312260800a1312260810.mp3", nullptr, {}},
        {"0912262355a1012260005.mp3", "1012260950a1012261000.mp3", kDec10},  // not in the folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playing);
        SegmentLookup r = findNext(dir.path, c.playing);
        if (!c.next) {
            EXPECT_EQ(r.status, LookupStatus::NotFound) << r.name;
            continue;
        }
        ASSERT_TRUE(r.found());
        EXPECT_EQ(r.name, c.next);
        EXPECT_EQ(r.date, c.date);
        EXPECT_EQ(r.window, LookupWindow::Continuation);
        EXPECT_EQ(r.startOffsetMs, 0);
        // A continuation always starts at the beginning of the file, so offset 0 and the clock
        // start equals the segment start.
        EXPECT_EQ(r.clockStart, r.segmentStart);
    }

    // From an end moment alone: the player's continuation after the segment of 23:55-00:05.
    SegmentLookup r = findContinuation(dir.path, {2026, 12, 11}, hm(0, 5));
    // Given 11 December and 00:05 as the end, this is the segment that starts at that moment.
    EXPECT_EQ(r.name, "1112260005a1112260015.mp3");
    EXPECT_EQ(r.target, hm(0, 5));

    // A full path is accepted and gives the same next segment as the bare name.
    EXPECT_EQ(findNext(dir.path, (dir / "1012260950a1012261000.mp3").string()).name,
              "1012261000a1012261010.mp3");
    // Unlike the Play search, which skips bad names in the folder, a bad playing name throws: one
    // lacks the "a" and its end, the other has minute 60.
    EXPECT_THROW(findNext(dir.path, "1012261000.mp3"), std::invalid_argument);
    EXPECT_THROW(findNext(dir.path, "1012261000a1012262460.mp3"), std::invalid_argument);
}

TEST(LookupStations, ReadsTheListFromCfgIni) {
    struct Case {
        const char* what;
        const char* ini;  // nullptr: no cfg.ini
        std::vector<std::string> texts;
        int languageIndex;
        const char* error;
    };
    // An item's text is "folder (name)", read from key Rn of [Local] and [Emissoras]; missing keys
    // give empty parts, such as " ()". With no cfg.ini, or with a bad count, the list is empty and
    // languageIndex is 0; it is -1 only when iIdioma alone is missing.
    const Case cases[] = {
        {"no cfg.ini", nullptr, {}, 0, ""},
        {"two stations, the second without a name",
         "[Geral]\nEmissoras=2\n[System]\niIdioma=3\n[Local]\nR1=/a/E1\nR2=/a/E2\n"
         "[Emissoras]\nR1=Um\n",
         {"/a/E1 (Um)", "/a/E2 ()"},
         3,
         ""},
        {"more stations than keys, iIdioma missing",
         "[Geral]\nEmissoras=3\n[Local]\nR1=/a/E1\n",
         {"/a/E1 ()", " ()", " ()"},
         -1,
         ""},
        {"no stations", "[Geral]\nEmissoras=0\n[System]\niIdioma=1\n", {}, 1, ""},
        {"Emissoras not a number",
         "[Geral]\nEmissoras=dois\n[System]\niIdioma=1\n",
         {},
         0,
         "'dois' is not a valid integer value"},
        {"Emissoras missing",
         "[Geral]\n[System]\niIdioma=1\n[Local]\nR1=/a/E1\n",
         {},
         0,
         "'' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir home;
        if (c.ini) std::ofstream(home / "cfg.ini") << c.ini;
        StationList list = loadStations(home.path);
        std::vector<std::string> texts;
        for (const StationItem& item : list.items) texts.push_back(item.text());
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(list.languageIndex, c.languageIndex);
        EXPECT_EQ(list.error, c.error);
    }

    test::TempDir home;
    // The largest int as a count still yields only kMaxListedStations items.
    std::ofstream(home / "cfg.ini") << "[Geral]\nEmissoras=2147483647\n";
    EXPECT_EQ(loadStations(home.path).items.size(), std::size_t(kMaxListedStations));
}

TEST(LookupStations, FolderOfAnItemIsTheTextBeforeTheFirstParenthesis) {
    EXPECT_EQ(folderOfItem("/a/E1 (Um)"), "/a/E1");
    // The cut needs a space before "(": " ()" gives "", while "/a/E1(x)" is kept whole.
    EXPECT_EQ(folderOfItem(" ()"), "");
    EXPECT_EQ(folderOfItem("/a/Emissora (FM) (Um)"), "/a/Emissora");
    EXPECT_EQ(folderOfItem("/a/E1(x)"), "/a/E1(x)");
    EXPECT_EQ(folderOfItem(""), "");
}

}  // namespace
}  // namespace zvt
