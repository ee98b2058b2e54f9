/*
 * These tests cover segment naming. segmentStamp writes a local time as day, month, two-digit
 * year, hour and minute, dropping the seconds. A working file is that stamp plus ".mp3", and an
 * archive file joins the start and end stamps with 'a'. The name predicates and parseSegmentStamp
 * reject anything off that pattern, and parsing a stamp then formatting it gives the same text
 * back.
 */
#include "core/archive/stamps.h"

#include <gtest/gtest.h>

namespace zvt {
namespace {

LocalTime at(int y, int mo, int d, int h, int mi, int s = 0) {
    LocalTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return t;
}

TEST(SegmentStamp, NamesForATableOfMoments) {
    struct Case {
        const char* what;
        LocalTime start, end;
        const char* working;
        const char* archive;
    };
    const Case cases[] = {
        {"afternoon, seconds dropped", at(2026, 12, 9, 15, 30, 12), at(2026, 12, 9, 15, 40, 13),
         "0912261530.mp3", "0912261530a0912261540.mp3"},
        {"across midnight", at(2026, 12, 9, 23, 55), at(2026, 12, 10, 0, 5), "0912262355.mp3",
         "0912262355a1012260005.mp3"},
        {"new year", at(2026, 12, 31, 23, 58), at(2027, 1, 1, 0, 8), "3112262358.mp3",
         "3112262358a0101270008.mp3"},
        {"leap day", at(2028, 2, 29, 0, 0), at(2028, 2, 29, 0, 10), "2902280000.mp3",
         "2902280000a2902280010.mp3"},
        {"same minute", at(2026, 3, 1, 7, 7, 1), at(2026, 3, 1, 7, 7, 59), "0103260707.mp3",
         "0103260707a0103260707.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string start = segmentStamp(c.start);
        std::string end = segmentStamp(c.end);
        EXPECT_EQ(workingFile("/a/R1", start), std::filesystem::path("/a/R1") / c.working);
        EXPECT_EQ(archiveFile("/a/R1", start, end), std::filesystem::path("/a/R1") / c.archive);
        EXPECT_TRUE(isWorkingFileName(c.working));
        EXPECT_TRUE(isArchiveFileName(c.archive));
        // An archive name is always 10 + 1 + 10 + 4 characters.
        EXPECT_EQ(std::string(c.archive).size(), 25u);
        ASSERT_TRUE(parseSegmentStamp(start).has_value());
        // Parsing then formatting must return the same stamp, since seconds were already dropped.
        EXPECT_EQ(segmentStamp(*parseSegmentStamp(start)), start);
    }
}

TEST(SegmentStamp, DayStampIsTheFirstSixCharacters) {
    EXPECT_EQ(dayStamp(2026, 12, 9), "091226");
    EXPECT_EQ(dayStamp(2000, 1, 1), "010100");
    EXPECT_EQ(segmentStamp(at(2026, 12, 9, 1, 2)).substr(0, 6), dayStamp(2026, 12, 9));
}

TEST(SegmentStamp, RejectsNamesThatAreNotSegments) {
    for (const char* bad : {"091226153.mp3", "0912261530.MP3", "x912261530.mp3", "0912261530"})
        EXPECT_FALSE(isWorkingFileName(bad)) << bad;
    // These fail on the separator letter, a nine-digit end stamp, another extension and a trailing
    // suffix.
    for (const char* bad : {"0912261530b0912261540.mp3", "0912261530a091226154.mp3",
                            "0912261530a0912261540.wav", "0912261530a0912261540.mp3.part"})
        EXPECT_FALSE(isArchiveFileName(bad)) << bad;
    // These fail on day 32, month 13, hour 24 with minute 60, 29 February in a non-leap year, and
    // a short stamp.
    for (const char* bad : {"3202261530", "0913261530", "0912262460", "2902270000", "09122615"})
        EXPECT_FALSE(parseSegmentStamp(bad).has_value()) << bad;
}

}  // namespace
}  // namespace zvt
