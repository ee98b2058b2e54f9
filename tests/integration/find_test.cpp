// `zvt find` end to end: the built program against a temporary program folder holding cfg.ini
// and a station folder of empty segment files.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

namespace fs = std::filesystem;

// A program folder with two stations; station 1 records into home/E1, which holds a morning
// and the night from 10 to 11 December 2026.
struct Home {
    test::TempDir home;
    // Declared after home, so it is initialised from it; cfg.ini also names a second station
    // folder, E2, which is never created, and the missing-folder cases rely on that.
    fs::path station = home / "E1";
    Home() {
        // Each segment name is a start stamp, 'a' and an end stamp, two digits each for day,
        // month, year, hour and minute, so 1012261000 is 10:00 on the 10th.
        std::ofstream(home / "cfg.ini")
            << "[Geral]\nEmissoras=2\n[System]\niIdioma=-1\n[Local]\nR1=" << station.string()
            << "\nR2=" << (home / "E2").string() << "\n[Emissoras]\nR1=Um\nR2=Dois\n";
        fs::create_directory(station);
        // Two ten-minute files from 09:50 to 10:10, then two across midnight, 23:55 to 00:05 and
        // 00:05 to 00:15; nothing covers 10:10 to 23:55.
        for (const char* name : {"1012260950a1012261000.mp3", "1012261000a1012261010.mp3",
                                 "1012262355a1112260005.mp3", "1112260005a1112260015.mp3"})
            std::ofstream(station / name).put('x');
    }
    // Takes args by value, so putting the program path and the find subcommand in front leaves the
    // caller's case unchanged; the program reads the cfg.ini above through ZVT_HOME.
    test::ProcessResult find(std::vector<std::string> args) const {
        args.insert(args.begin(), {test::programPath("zvt"), "find"});
        return test::runProcess(args, {{"ZVT_HOME", home.path.string()}});
    }
};

TEST(ZvtFind, PrintsTheFileItsStartOffsetAndClockStart) {
    Home h;
    // Every expected line is this folder, '/', the file name, a tab, the offset into that file in
    // milliseconds, a tab and the file's start as HH:MM; --station and --folder must give the same
    // path text.
    const std::string e1 = h.station.string() + "/";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // At 10:05 the 10:00 file is 5 min in, 300000 ms; at exactly 10:00 the file ending then is
    // chosen, 10 min in, 600000. 23:52 lies between files and the 23:55 file is expected from 0.
    // At 00:03:59 the offset is 480000, 8 whole minutes after 23:55, so the seconds add nothing.
    // --after gives the following file from offset 0, with or without --time.
    const Case cases[] = {
        {{"--station", "1", "--date", "2026-12-10", "--time", "10:05"},
         e1 + "1012261000a1012261010.mp3\t300000\t10:00\n"},
        {{"--folder", h.station.string(), "--date", "2026-12-10", "--time", "10:00"},
         e1 + "1012260950a1012261000.mp3\t600000\t09:50\n"},
        {{"--station", "1", "--date", "2026-12-10", "--time", "23:52"},
         e1 + "1012262355a1112260005.mp3\t0\t23:55\n"},
        {{"--station", "1", "--date", "2026-12-11", "--time", "00:03:59"},
         e1 + "1012262355a1112260005.mp3\t480000\t23:55\n"},
        {{"--station", "1", "--date", "2026-12-10", "--time", "10:00", "--after",
          "1012260950a1012261000.mp3"},
         e1 + "1012261000a1012261010.mp3\t0\t10:00\n"},
        // The segment that crossed midnight goes on with the next day's first one.
        {{"--station", "1", "--date", "2026-12-10", "--after", "1012262355a1112260005.mp3"},
         e1 + "1112260005a1112260015.mp3\t0\t00:05\n"},
    };
    for (const Case& c : cases) {
        test::ProcessResult r = h.find(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

// Exit code 2 is expected for a missing folder and for bad usage, 3 when nothing is found; stdout
// must stay empty in every case.
TEST(ZvtFind, ReportsMissingFolderNothingFoundAndBadUsage) {
    Home h;
    const std::string folderMissing = "Local dos arquivos de áudio inexistente!";
    const std::string notFound = "Arquivo de áudio não encontrado...";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;  // a part of stderr
    };
    // Station 2's E2 does not exist and station 3 is beyond Emissoras=2, so both fail like a wrong
    // --folder. 10:11 is in the gap after 10:10 and, unlike 23:52, finds nothing; the last file
    // has no successor. --time is needed only without --after, and --station and --folder cannot
    // be given together.
    const Case cases[] = {
        {{"--station", "2", "--date", "2026-12-10", "--time", "10:05"}, 2, folderMissing},
        {{"--station", "3", "--date", "2026-12-10", "--time", "10:05"}, 2, folderMissing},
        {{"--folder", (h.home / "none").string(), "--date", "2026-12-10", "--time", "10:05"},
         2,
         folderMissing},
        {{"--station", "1", "--date", "2026-12-10", "--time", "10:11"}, 3, notFound},
        {{"--station", "1", "--date", "2026-12-09", "--time", "10:05"}, 3, notFound},
        {{"--station", "1", "--date", "2026-12-11", "--after", "1112260005a1112260015.mp3"},
         3,
         notFound},
        {{"--station", "1", "--date", "2026-12-10"}, 2, "--time"},
        {{"--station", "1", "--time", "10:00"}, 2, "--date"},
        {{"--date", "2026-12-10", "--time", "10:00"}, 2, "--station"},
        {{"--station", "1", "--folder", "/tmp", "--date", "2026-12-10", "--time", "10:00"},
         2,
         "--folder"},
        {{"--station", "x", "--date", "2026-12-10", "--time", "10:00"}, 2, "--station"},
        {{"--station", "0", "--date", "2026-12-10", "--time", "10:00"}, 2, "--station"},
        {{"--station", "1", "--date", "2026-02-30", "--time", "10:00"}, 2, "--date"},
        {{"--station", "1", "--date", "2026-12-10", "--time", "24:00"}, 2, "--time"},
        {{"--station", "1", "--date", "2026-12-10", "--time", "9:5"}, 2, "--time"},
        {{"--station", "1", "--date", "2026-12-10", "--after", "1012261000.mp3"}, 2, "--after"},
    };
    for (const Case& c : cases) {
        test::ProcessResult r = h.find(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, "");
        // For the usage cases the expected text is only the offending option's name, so the
        // message has to name that option.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

// Around midnight and the turn of a month or year, a station without a name, and a folder
// whose own path holds " (" (cut there by the list text, so only --folder reaches it).
TEST(ZvtFind, NightWindowsCalendarEdgesAndStationTexts) {
    // Builds its own home rather than using Home, because this cfg.ini needs an empty station name
    // and a folder whose path contains " (".
    test::TempDir home;
    const fs::path night = home / "E1";
    const fs::path parenthesised = home / "Emissora (FM)";
    std::ofstream(home / "cfg.ini")
        << "[Geral]\nEmissoras=2\n[Local]\nR1=" << night.string()
        << "\nR2=" << parenthesised.string() << "\n[Emissoras]\nR1=\nR2=FM\n";
    for (const fs::path& folder : {night, parenthesised}) fs::create_directory(folder);
    for (const char* name :
         {"0912262355a1012260005.mp3", "2802272355a0103270005.mp3", "3112262355a0101270005.mp3"})
        std::ofstream(night / name).put('x');
    std::ofstream(parenthesised / "1012261000a1012261010.mp3").put('x');

    const std::string e1 = night.string() + "/";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string err;  // a part of stderr
    };
    // At 00:05 the file ending then is 10 min in, 600000; 00:30 is past every file. At 00:03 on 1
    // March the file from 23:55 on 28 February is 8 min in, 480000; at 23:57 on 31 December the
    // offset is 2 min, 120000.
    const Case cases[] = {
        // Station 1 has an empty name: its item text is "<folder> ()".
        {{"--station", "1", "--date", "2026-12-10", "--time", "00:05"},
         0,
         e1 + "0912262355a1012260005.mp3\t600000\t23:55\n",
         ""},
        {{"--station", "1", "--date", "2026-12-10", "--time", "00:30"},
         3,
         "",
         "Arquivo de áudio não encontrado..."},
        {{"--station", "1", "--date", "2027-03-01", "--time", "00:03"},
         0,
         e1 + "2802272355a0103270005.mp3\t480000\t23:55\n",
         ""},
        {{"--station", "1", "--date", "2026-12-31", "--time", "23:57"},
         0,
         e1 + "3112262355a0101270005.mp3\t120000\t23:55\n",
         ""},
        {{"--station", "2", "--date", "2026-12-10", "--time", "10:05"},
         2,
         "",
         "Local dos arquivos de áudio inexistente!"},
        {{"--folder", parenthesised.string(), "--date", "2026-12-10", "--time", "10:05"},
         0,
         parenthesised.string() + "/1012261000a1012261010.mp3\t300000\t10:00\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {test::programPath("zvt"), "find"});
        test::ProcessResult r = test::runProcess(args, {{"ZVT_HOME", home.path.string()}});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.out, c.out);
        // An empty expected err is found at position 0 of any stderr, so the success cases check
        // no error text.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

TEST(ZvtFind, StationListErrorNamesTheKey) {
    Home h;
    // Replaces the Home's cfg.ini with one whose station count is not a number; the message must
    // name the key and quote the value, with exit code 2.
    std::ofstream(h.home / "cfg.ini") << "[Geral]\nEmissoras=dois\n";
    test::ProcessResult r = h.find({"--station", "1", "--date", "2026-12-10", "--time", "10:05"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("Emissoras: 'dois' is not a valid integer value"), std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace zvt
