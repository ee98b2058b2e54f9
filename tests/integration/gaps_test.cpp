// `zvt gaps` over a synthetic archive: a missing hour, an overlap, a day boundary.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

TEST(ZvtGaps, ListsTheMissingHourAndTheOverlapAcrossMidnight) {
    test::TempDir home;
    const auto folder = home / "R1";
    std::filesystem::create_directories(folder);
    // 9 Dec 22:00 .. 10 Dec 02:00 in 10-minute segments, without 23:00-24:00, with one
    // segment recorded twice over (00:30-00:45 overlapping 00:40-00:50), over midnight.
    auto stamp = [](int day, int h, int m) {
        char s[16];
        // Month 12 and year 26 are fixed and the rest is zero-padded, so stamp(10, 0, 30) gives
        // "1012260030".
        std::snprintf(s, sizeof s, "%02d12%02d%02d%02d", day, 26, h, m);
        return std::string(s);
    };
    auto touch = [&](const std::string& name) { std::ofstream(folder / name) << "x"; };
    // t counts minutes from midnight of the 9th, from 1320 (22:00) up to but not including 1560
    // (02:00); t / 1440 moves to the 10th, so t = 1450 gives 00:10 on the 10th.
    for (int t = 22 * 60; t < 26 * 60; t += 10) {
        // Minutes 1380 to 1439, 23:00 to 24:00, get no file, which leaves the 60-minute gap.
        if (t >= 23 * 60 && t < 24 * 60) continue;
        int s = t, e = t + 10;
        touch(stamp(9 + s / 1440, s % 1440 / 60, s % 60) + "a" +
              stamp(9 + e / 1440, e % 1440 / 60, e % 60) + ".mp3");
    }
    // The _2 suffix gives a second name for 00:30 to 00:45, which runs 5 minutes into the regular
    // 00:40 to 00:50 file.
    touch(stamp(10, 0, 30) + "a" + stamp(10, 0, 45) + "_2.mp3");

    auto run = [&](const char* from, const char* to) {
        return test::runProcess({test::programPath("zvt"), "gaps", "--folder", folder.string(),
                                 "--from", from, "--to", to},
                                {{"TZ", "UTC"}});
    };
    test::ProcessResult r = run("2026-12-09", "2026-12-10");
    EXPECT_EQ(r.exitCode, 3) << r.err;
    // The range starts at 00:00 on the 9th, so the time before the first file counts as a gap, 22
    // × 60 = 1320 min; exit code 3 is expected with gaps present.
    EXPECT_NE(r.out.find("gap\t2026-12-09 00:00\t2026-12-09 22:00\t1320 min"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("gap\t2026-12-09 23:00\t2026-12-10 00:00\t60 min"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("overlap\t2026-12-10 00:40\t2026-12-10 00:45\t5 min"), std::string::npos)
        << r.out;
    // The range includes all of the 10th, so the trailing gap runs from the last file's end at
    // 02:00 to midnight of the 11th.
    EXPECT_NE(r.out.find("gap\t2026-12-10 02:00\t2026-12-11 00:00"), std::string::npos) << r.out;

    // Bad usage and a missing folder.
    EXPECT_EQ(run("2026-12-10", "2026-12-09").exitCode, 2);
    // Like the reversed range above, a date not written as YYYY-MM-DD is a usage error with exit
    // code 2.
    EXPECT_EQ(run("10/12/2026", "2026-12-09").exitCode, 2);
    test::ProcessResult missing =
        test::runProcess({test::programPath("zvt"), "gaps", "--folder", (home / "none").string(),
                          "--from", "2026-12-09", "--to", "2026-12-09"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("Local dos arquivos de áudio inexistente!"), std::string::npos);
}

}  // namespace
}  // namespace zvt
