// The player has no single-instance rule: several players run side by side, each with its
// own window, over the same installation.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace zvt::test {
namespace {

using namespace std::chrono_literals;

TEST(PlayerInstances, SeveralPlayersRunAtOnce) {
    TempDir home;
    const std::map<std::string, std::string> environment{{"ZVT_HOME", home.path.string()},
                                                         {"QT_QPA_PLATFORM", "offscreen"}};
    const std::string player = programPath("ZarvoVesmoraTandorelPlayer");
    ChildProcess first({player}, environment);
    ChildProcess second({player}, environment);

    // Each one reports that its window is up, and both stay up.
    const auto running = [&](const ChildProcess& p) {
        std::ifstream log(home / "ZarvoVesmoraTandorelPlayer.log");
        const std::string text{std::istreambuf_iterator<char>(log), {}};
        return text.find("player running, process " + std::to_string(p.pid())) != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!(running(first) && running(second)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(running(first)) << first.currentErr();
    EXPECT_TRUE(running(second)) << second.currentErr();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(first.finished());
    EXPECT_FALSE(second.finished());
    for (ChildProcess* p : {&first, &second}) {
        p->signal(SIGTERM);
        EXPECT_FALSE(p->wait(10s).timedOut);
    }
}

}  // namespace
}  // namespace zvt::test
