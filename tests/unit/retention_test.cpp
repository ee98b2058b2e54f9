/*
 * These tests cover the archive housekeeping functions, using real files in a temporary folder
 * whose last-write times are set by hand around a fixed local noon, so the outcomes never depend
 * on the wall clock. purgeOldSegments takes station folders, a retention in days, a "now" and a
 * set of held paths. It deletes what is due and reports what was deleted and what was due but
 * kept. diskFigures turns byte counts into whole megabytes and a used percentage, and
 * readDiskFigures and filesystemOf query a real folder. oldestArchivedSegments lists archive-named
 * segments, oldest write first.
 */
#include "core/archive/retention.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "core/platform/clock.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Ages in the table are plain multiples of this, subtracted from POSIX seconds, so local clock
// changes play no part.
constexpr std::time_t kDay = 86400;

// A fixed instant keeps every age in the tables, and so every purge decision, the same on each
// run.
std::time_t noonOf15March2026() {
    LocalTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 15;
    t.hour = 12;
    return posixTimeOf(t);
}

// A small file with the given last-write time (POSIX seconds) and permission bits.
void makeFile(const fs::path& path, std::time_t lastWrite, mode_t mode = 0644) {
    // The temporary stream is flushed and closed at the end of this statement, before the times
    // are set, so the write cannot move the last-write time afterwards.
    std::ofstream(path, std::ios::binary) << "segment bytes";
    // Access and modification times are both set to the same instant.
    const struct timespec times[2] = {{lastWrite, 0}, {lastWrite, 0}};
    // A failed ASSERT here returns only from this helper, and the calling test carries on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    // The mode is applied last, because a 0444 file could no longer be opened for the write above.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

bool contains(const std::vector<fs::path>& v, const fs::path& p) {
    return std::find(v.begin(), v.end(), p) != v.end();
}

// An empty string doubles as "not in the kept list", which is why callers compare against a reason
// or test for emptiness.
std::string keptReason(const PurgeReport& r, const fs::path& p) {
    for (const auto& [path, reason] : r.kept)
        if (path == p) return reason;
    return {};
}

// Two station folders and a backup folder, scanned with a retention of 0 and of 30 days. The
// decision rests on the last-write time alone, never on the name; folders, other extensions,
// read-only and held files stay; the backup folder is never touched.
TEST(Retention, PurgeDecidesByLastWriteTimeForATableOfFiles) {
    // goneAfter0 and goneAfter30 give the expected fate under a retention of 0 days and of 30
    // days.
    struct Case {
        const char* what;
        const char* folder;  // "st1", "st2" (both scanned) or "backup" (not passed in)
        const char* name;
        std::time_t age;  // now - last write
        mode_t mode;
        bool isProtected;
        bool goneAfter0, goneAfter30;
    };
    // The boundary is inclusive: at 30 days an age of exactly 30*kDay is deleted and one second
    // less stays. With 0 days an age of 0 is due, but a last write an hour ahead never is.
    const Case cases[] = {
        {"archived, older than the retention", "st1", "0101260000a0101260010.mp3", 31 * kDay, 0644,
         false, true, true},
        {"archived exactly the retention ago", "st1", "1302261200a1302261210.mp3", 30 * kDay, 0644,
         false, true, true},
        {"archived a second short of the retention", "st1", "1302261200a1302261211.mp3",
         30 * kDay - 1, 0644, false, true, false},
        {"old last write under a recent name", "st1", "1503261150a1503261200.mp3", 40 * kDay, 0644,
         false, true, true},
        {"recent last write under an old name", "st1", "0101200000a0101200010.mp3", 3600, 0644,
         false, true, false},
        {"last written this very second", "st1", "1503261150a1503261159.mp3", 0, 0644, false, true,
         false},
        {"last write in the future", "st1", "1503261300a1503261310.mp3", -3600, 0644, false, false,
         false},
        {"read-only", "st1", "0101260010a0101260020.mp3", 40 * kDay, 0444, false, false, false},
        {"working file being recorded", "st1", "1503261150.mp3", 40 * kDay, 0644, true, false,
         false},
        {"working file left by a crash", "st2", "0101260000.mp3", 40 * kDay, 0644, false, true,
         true},
        {"not a segment, upper-case extension", "st2", "Interview.MP3", 40 * kDay, 0644, false,
         true, true},
        {"not a segment, recent", "st2", "jingle.Mp3", 10 * kDay, 0644, false, true, false},
        {"another extension", "st2", "notes.wav", 40 * kDay, 0644, false, false, false},
        {"ends in mp3 without the dot", "st2", "backupmp3", 40 * kDay, 0644, false, false, false},
        {"archived in the second station", "st2", "0101260000a0101260010.mp3", 40 * kDay, 0644,
         false, true, true},
        {"backup copy", "backup", "0101260000a0101260010.mp3", 40 * kDay, 0644, false, false,
         false},
    };

    const std::time_t now = noonOf15March2026();
    // Each retention gets a fresh TempDir, so deletions from the first pass cannot affect the
    // second.
    for (const int days : {0, 30}) {
        SCOPED_TRACE("DiasRec " + std::to_string(days));
        TempDir dir;
        for (const char* f : {"st1", "st2", "backup"}) fs::create_directory(dir / f);
        // A folder that happens to match the pattern.
        fs::create_directory(dir / "st2" / "x.mp3");
        // The pattern-matching folder is made older than any retention, so only the fact that it
        // is a folder can keep it.
        const struct timespec old[2] = {{now - 40 * kDay, 0}, {now - 40 * kDay, 0}};
        ::utimensat(AT_FDCWD, (dir / "st2" / "x.mp3").c_str(), old, 0);

        // Held paths are spelled with a "." component, so the purge must match them after
        // normalising, not as raw strings.
        std::set<fs::path> held;
        for (const Case& c : cases) {
            makeFile(dir / c.folder / c.name, now - c.age, c.mode);
            // The recorder may name its files through another spelling of the same folder.
            if (c.isProtected) held.insert(dir / c.folder / "." / c.name);
        }

        const PurgeReport report =
            purgeOldSegments({dir / "st1", dir / "missing", dir / "st2"}, days, now, held);

        std::size_t expectedDeletions = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Outcomes are checked both on disk and in the report, so a file deleted but not
            // reported, or the reverse, fails.
            const bool gone = days == 0 ? c.goneAfter0 : c.goneAfter30;
            const fs::path path = dir / c.folder / c.name;
            EXPECT_EQ(fs::exists(path), !gone);
            EXPECT_EQ(contains(report.deleted, path), gone);
            expectedDeletions += gone ? 1 : 0;
        }
        // The equal count shows that nothing outside the table, such as the folder named x.mp3,
        // was deleted.
        EXPECT_EQ(report.deleted.size(), expectedDeletions);
        EXPECT_TRUE(fs::is_directory(dir / "st2" / "x.mp3"));
        EXPECT_FALSE(fs::exists(dir / "missing"));

        // The stations are scanned in the order given.
        const auto firstOfSt2 =
            std::find_if(report.deleted.begin(), report.deleted.end(),
                         [&](const fs::path& p) { return p.parent_path() == dir / "st2"; });
        // If st2 had no deletions, firstOfSt2 is end() and all_of is trivially true. Otherwise no
        // st1 path may follow the first st2 path.
        EXPECT_TRUE(std::all_of(firstOfSt2, report.deleted.end(),
                                [&](const fs::path& p) { return p.parent_path() == dir / "st2"; }));

        // Due files that stay are reported with their reason; nothing else is.
        EXPECT_EQ(keptReason(report, dir / "st1" / "0101260010a0101260020.mp3"), "read-only");
        EXPECT_FALSE(keptReason(report, dir / "st1" / "1503261150.mp3").empty());
        // Only the read-only file and the held working file are due yet kept. Future, .wav and
        // backup files are never reported.
        EXPECT_EQ(report.kept.size(), 2u);
    }
}

// Even a negative retention never makes a file due if it was written after now: the file 60 s old
// goes, and the one 60 s ahead stays.
TEST(Retention, NegativeRetentionDeletesNoFileWrittenAfterNow) {
    TempDir dir;
    const std::time_t now = noonOf15March2026();
    makeFile(dir / "1503261150a1503261200.mp3", now - 60);
    makeFile(dir / "1503261300a1503261310.mp3", now + 60);
    const PurgeReport report = purgeOldSegments({dir.path}, -5, now, {});
    EXPECT_EQ(report.deleted, std::vector<fs::path>{dir / "1503261150a1503261200.mp3"});
    EXPECT_TRUE(fs::exists(dir / "1503261300a1503261310.mp3"));
}

// Thirty days of ten-minute segments must be scanned well within the capture queue (0.23 s),
// since the scan may run while the recorder captures.
TEST(Retention, ScanOfAMonthOfSegmentsIsFast) {
    TempDir dir;
    const std::time_t now = std::time(nullptr);
    // 4320 files, one for each ten minutes of thirty days.
    constexpr int kSegments = 30 * 24 * 6;
    for (int i = 0; i < kSegments; ++i) {
        char name[32];
        // i stays below 10000, so the %04d field alone keeps every name unique. The files carry
        // the current time, so none is due.
        std::snprintf(name, sizeof name, "%02d0326%04da0000000000.mp3", i % 28 + 1, i % 10000);
        std::ofstream(dir / name) << 'x';
    }
    const auto start = std::chrono::steady_clock::now();
    const PurgeReport report = purgeOldSegments({dir.path}, 30, now, {});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(report.deleted.empty());
    // The 0.1 s limit leaves a margin under the 0.23 s queue named above.
    EXPECT_LT(std::chrono::duration<double>(elapsed).count(), 0.1);
}

TEST(DiskFigures, MegabytesAndUsedShareForATableOfDrives) {
    constexpr std::uint64_t MiB = 1024 * 1024;
    struct Case {
        const char* what;
        std::uint64_t freeBytes, totalBytes;
        std::int64_t freeMB, totalMB;
        int usedPercent;
    };
    // Worked case: 1,500,000,000 bytes / 1,048,576 truncates to 1430 MB. Percentages come from the
    // truncated megabytes (the second case gives 100), rounded half to even, and a total of 0 MB
    // gives 0.
    const Case cases[] = {
        {"1,500,000,000 free bytes are 1430 MB", 1'500'000'000, 2000 * MiB, 1430, 2000, 28},
        {"each count truncated on its own", MiB - 1, 2 * MiB - 1, 0, 1, 100},
        {"12.5 % goes down to the even 12", 7 * MiB, 8 * MiB, 7, 8, 12},
        {"13.5 % goes up to the even 14", 173 * MiB, 200 * MiB, 173, 200, 14},
        {"0.5 % goes down to 0", 199 * MiB, 200 * MiB + 5, 199, 200, 0},
        {"50.5 % goes down to 50", 99 * MiB, 200 * MiB, 99, 200, 50},
        {"a third rounds down", 2 * MiB, 3 * MiB, 2, 3, 33},
        {"two thirds", MiB, 3 * MiB, 1, 3, 67},
        {"full", 0, 500 * MiB, 0, 500, 100},
        {"empty", 500 * MiB, 500 * MiB, 500, 500, 0},
        {"no size at all", 0, 0, 0, 0, 0},
        {"smaller than a megabyte", 1000, 1000, 0, 0, 0},
        {"16 TiB drive", 4'000'000 * MiB, 16'777'216 * MiB, 4'000'000, 16'777'216, 76},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DiskFigures f = diskFigures(c.freeBytes, c.totalBytes);
        EXPECT_EQ(f.freeMB, c.freeMB);
        EXPECT_EQ(f.totalMB, c.totalMB);
        // usedMB() must agree with total minus free for every row.
        EXPECT_EQ(f.usedMB(), c.totalMB - c.freeMB);
        EXPECT_EQ(f.usedPercent, c.usedPercent);
    }
}

// A real folder gives figures within range, while an empty or nonexistent path gives no value.
TEST(DiskFigures, ReadFromTheFolderOrNothing) {
    TempDir dir;
    const auto figures = readDiskFigures(dir.path);
    ASSERT_TRUE(figures.has_value());
    EXPECT_GT(figures->totalMB, 0);
    EXPECT_LE(figures->freeMB, figures->totalMB);
    EXPECT_GE(figures->usedPercent, 0);
    EXPECT_LE(figures->usedPercent, 100);

    EXPECT_FALSE(readDiskFigures("").has_value());
    EXPECT_FALSE(readDiskFigures(dir / "missing").has_value());
}

// A path that does not exist yet resolves to the device of its existing ancestor, and an empty
// path to no value.
TEST(DiskFigures, FilesystemOfAPathNotYetCreatedIsItsParents) {
    TempDir dir;
    struct stat st {};
    ASSERT_EQ(::stat(dir.path.c_str(), &st), 0);
    EXPECT_EQ(filesystemOf(dir.path), std::uint64_t{st.st_dev});
    EXPECT_EQ(filesystemOf(dir / "not" / "yet" / "there.mp3"), std::uint64_t{st.st_dev});
    EXPECT_FALSE(filesystemOf("").has_value());
}

// Ordering is by last-write time, not by name: the ages 300, 300, 200 and 100 s give the expected
// list. The 300 s tie puts 0201 before 0301, the held file is left out, and the working, foreign
// and upper-case-extension files are never listed.
TEST(Retention, OldestArchivedSegmentsComeFirstAndOnlyArchivedOnes) {
    TempDir dir;
    fs::create_directory(dir / "st1");
    fs::create_directory(dir / "st2");
    const std::time_t now = noonOf15March2026();
    // Names deliberately out of step with the last-write times.
    makeFile(dir / "st1" / "0101260000a0101260010.mp3", now - 100);
    makeFile(dir / "st1" / "0201260000a0201260010.mp3", now - 300);
    makeFile(dir / "st2" / "0301260000a0301260010_2.mp3", now - 300);  // tie: by name
    makeFile(dir / "st2" / "0401260000a0401260010.mp3", now - 200);
    makeFile(dir / "st2" / "0501260000a0501260010.mp3", now - 900);   // held: excluded
    makeFile(dir / "st1" / "0101260000.mp3", now - 5000);             // working file
    makeFile(dir / "st1" / "Interview.mp3", now - 5000);              // not ours
    makeFile(dir / "st1" / "0101260000a0101260010.MP3", now - 5000);  // not an archive name

    const auto order = oldestArchivedSegments({dir / "st1", dir / "missing", dir / "st2"},
                                              {dir / "st2" / "0501260000a0501260010.mp3"});
    const std::vector<fs::path> expected{
        dir / "st1" / "0201260000a0201260010.mp3", dir / "st2" / "0301260000a0301260010_2.mp3",
        dir / "st2" / "0401260000a0401260010.mp3", dir / "st1" / "0101260000a0101260010.mp3"};
    EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace zvt
