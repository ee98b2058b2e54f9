// A recorder killed without warning leaves its segment under the working name; the next
// start recovers it: cut to its last whole frame, archived under its start stamp and the
// stamp of its last write, decodable to its end.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "core/archive/stamps.h"
#include "core/audio/mp3_decoder.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void writeConfig(const fs::path& home) {
    std::ofstream f(home / "cfg.ini");
    f << "[Gravacao]\nFormato=4\n[Geral]\nAutoGravar=N\nMB Livres=0\nDiasRec=30\nTempoRec=10\n"
      << "Prioridade=N\nEmissoras=1\n[Local]\nR1=" << (home / "R1").string()
      << "\n[Placa]\nR1=0\n[Controle]\nR1=0\n[Canal]\nR1=2\n";
    fs::create_directories(home / "R1");
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CrashRecovery, KilledRecordingIsArchivedAtTheNextStart) {
    test::TempDir home;
    writeConfig(home.path);
    const std::map<std::string, std::string> env{{"ZVT_HOME", home.path.string()}};
    fs::path orphan;
    {
        test::ChildProcess rec({test::programPath("zvt"), "record"}, env);
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto files = filesIn(home / "R1");
            if (!files.empty() && fs::file_size(files[0]) > 40000) {
                orphan = files[0];
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_FALSE(orphan.empty()) << rec.currentErr();
        rec.signal(SIGKILL);
        rec.wait(10s);
    }
    ASSERT_TRUE(fs::exists(orphan)) << "kill -9 leaves the working file";
    ASSERT_TRUE(isWorkingFileName(orphan.filename().string()));
    const std::string stamp = orphan.stem().string();

    // The next start, here within the same minute: the orphan must not be overwritten.
    test::ProcessResult r =
        test::runProcess({test::programPath("zvt"), "record", "--for", "3s"}, env, 60s);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    std::vector<fs::path> files = filesIn(home / "R1");
    ASSERT_EQ(files.size(), 2u);
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.filename().string());
        EXPECT_TRUE(isArchiveFileName(f.filename().string()));
        Mp3Decoder decoder(f);
        const std::uint64_t length = decoder.lengthFrames();
        EXPECT_EQ(decodeMp3File(f).size(), length) << "decodes to its last frame";
    }
    // One of the two is the orphan, under its own start stamp; it holds more than a second.
    bool found = false;
    for (const fs::path& f : files) {
        if (f.filename().string().substr(0, 10) != stamp) continue;
        Mp3Decoder decoder(f);
        if (decoder.lengthFrames() > 44100) found = true;
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace zvt
