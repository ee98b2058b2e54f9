/*
 * Measures how quickly Transport::openAndPlay starts a 5-second, 128 kbit/s MP3 that the test
 * writes itself. It opens the file three times on one Transport and prints each open time, then
 * prints position samples every 100 ms for 1.5 s. Only the open result is asserted; the timings
 * are printed, not checked.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include "core/audio/mp3_writer.h"
#include "core/player/transport.h"
#include "tests/support/test_support.h"
TEST(Lat, Start) {
    zvt::test::TempDir d;
    {
        zvt::Mp3Writer w(d / "x.mp3", zvt::Mp3Settings{128, 7});
        auto t = zvt::test::makeTone(440, 440, -3, 44100 * 5);
        w.encode(t.data(), t.size());
        w.finish();
    }
    zvt::Transport tr;
    for (int run = 0; run < 3; ++run) {
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(tr.openAndPlay(d / "x.mp3", 0));
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < 15; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t1).count();
            printf("open %lld ms; t=%lld pos=%lld\n", (long long)std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count(), (long long)ms, (long long)tr.positionMs());
        }
    }
}
