// Running as a service: the log on the journal's stream with its priorities, and the user unit
// that the install target puts beside the programs.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/audio/wav_file.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

namespace fs = std::filesystem;
using test::readFile;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// `zvt record` in file mode with its stderr on `errFile`; JOURNAL_STREAM names that file (as
// systemd names the journal's stream) or, with `onJournal` false, another one.
void recordWithStderrOn(const fs::path& home, const fs::path& errFile, bool onJournal) {
    const std::string stream = onJournal ? "$(stat -c %d:%i \"$ERR\")" : "1:1";
    const std::string command = "ERR='" + errFile.string() + "' ZVT_HOME='" + home.string() +
                                "' sh -c 'exec 2>\"$ERR\"; JOURNAL_STREAM=" + stream +
                                " exec \"$0\" record --input \"$ZVT_HOME/in.wav\" --clock-start "
                                "\"2026-12-09 10:00:00\"' '" +
                                test::programPath("zvt") + "' >/dev/null";
    ASSERT_EQ(test::runCommand(command), 0) << readFile(errFile);
}

TEST(Service, LogLinesGoToTheJournalWithTheirPriority) {
    test::TempDir home;
    writeWavFile(home / "in.wav", test::makeTone(440, 440, -12, 44100 * 3));

    recordWithStderrOn(home.path, home / "journal.txt", true);
    const std::vector<std::string> lines = linesOf(readFile(home / "journal.txt"));
    ASSERT_FALSE(lines.empty());
    bool recording = false, archived = false;
    for (const std::string& line : lines) {
        // Every line: "<N>" and the message, the time left to the journal.
        ASSERT_GE(line.size(), 4u) << line;
        EXPECT_TRUE(line[0] == '<' && line[2] == '>' &&
                    (line[1] == '3' || line[1] == '4' || line[1] == '6'))
            << line;
        recording |= line.rfind("<6>R1: recording ", 0) == 0;
        archived |= line.rfind("<6>R1: archived ", 0) == 0;
    }
    // Information lines too, which a terminal run of zvt record keeps off stderr.
    EXPECT_TRUE(recording && archived) << readFile(home / "journal.txt");

    // A stderr that is not the journal's stream keeps the plain format.
    recordWithStderrOn(home.path, home / "plain.txt", false);
    for (const std::string& line : linesOf(readFile(home / "plain.txt")))
        EXPECT_NE(line[0], '<') << line;
}

TEST(Service, InstallPutsTheUserUnitForTheInstalledRecorder) {
    test::TempDir prefix;
    const fs::path build = fs::path(ZVT_BIN_DIR).parent_path();
    std::string out;
    ASSERT_EQ(test::runCommand("cmake --install '" + build.string() + "' --prefix '" +
                                   prefix.path.string() + "' 2>&1",
                               &out),
              0)
        << out;
    const fs::path unit = prefix / "lib/systemd/user/zvt-record.service";
    const std::string text = readFile(unit);
    const fs::path zvt = prefix / "lib/zarvo-vesmora-tandorel/zvt";
    ASSERT_TRUE(fs::exists(zvt));
    EXPECT_NE(text.find("\nExecStart=" + zvt.string() + " record\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nEnvironment=ZVT_HOME=%h/zvt\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nKillSignal=SIGTERM\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nWantedBy=default.target\n"), std::string::npos) << text;
    // systemd's own check of the unit, where systemd is installed.
    if (test::runCommand("command -v systemd-analyze >/dev/null") == 0) {
        out.clear();
        EXPECT_EQ(test::runCommand("systemd-analyze verify '" + unit.string() + "' 2>&1", &out), 0)
            << out;
    }
}

}  // namespace
}  // namespace zvt
