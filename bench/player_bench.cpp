// Player timings:
//  (a) the Play lookup (findForPlay) in a station folder of 100,000 segment names spread over
//      about 700 days (goal: under 50 ms), median of several runs on a warm cache;
//  (b) Play to sound: from the openAndPlay call to the first frames handed to the sound server
//      (goal: under 150 ms), median of several starts.
// Usage: zvt_player_bench [runs]   (needs a sound server for (b): PULSE_SERVER or the
// session's; tests/pulse.sh start DIR gives a private one with a null sink)

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/mp3_writer.h"
#include "core/player/calendar.h"
#include "core/player/lookup.h"
#include "core/player/transport.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Takes the vector by value so sorting leaves the caller's order alone. An odd count gives the
// middle value; an even count gives the mean of the two middle values, e.g. {3,1,2,10} sorts to
// {1,2,3,10} and gives 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The hour is taken mod 24, so minute 1440 prints as "0000"; makeArchive pairs that with the next
// day. hm holds four digits and the terminator.
std::string stamp(const zvt::Date& d, int minute) {
    char hm[5];
    std::snprintf(hm, sizeof hm, "%02d%02d", minute / 60 % 24, minute % 60);
    return zvt::dayStampOf(d) + hm;
}

// 144 ten-minute segments a day from `first`: 100,000 names cover 695 days.
void makeArchive(const fs::path& folder, const zvt::Date& first, int count) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        // Segment i belongs to day i / 144 and starts at minute (i % 144) × 10.
        const zvt::Date day = zvt::addDays(first, i / 144);
        const int start = i % 144 * 10;
        // Only the last segment of a day (i % 144 == 143, 23:50 to 24:00) ends at minute 1440.
        // stamp wraps that to "0000", so its end stamp must name the following day.
        const zvt::Date endDay = start + 10 == 1440 ? zvt::addDays(day, 1) : day;
        // The temporary ofstream creates an empty file and closes it at once; only the names
        // matter to the lookup.
        std::ofstream(folder / (stamp(day, start) + "a" + stamp(endDay, start + 10) + ".mp3"));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric or zero argument makes atoi return 0, which is raised to one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    // The process id keeps concurrent runs from sharing a folder.
    const fs::path work = fs::temp_directory_path() / ("zvt-bench-" + std::to_string(getpid()));
    const fs::path station = work / "E1";
    int status = 0;

    {
        const zvt::Date first{2025, 1, 1};
        const int count = 100000;
        makeArchive(station, first, count);
        // Day 350 lies in the middle of the 695 days, and the lookup asks for 12:34 on it.
        const zvt::Date target = zvt::addDays(first, 350);
        std::vector<double> times;
        double cold = 0;
        // Runs one lookup more than asked. The first, kept as `cold`, is reported apart and left
        // out of the median.
        for (int i = 0; i <= runs; ++i) {
            const auto t0 = Clock::now();
            const zvt::SegmentLookup r = zvt::findForPlay(station, target, 12, 34);
            const double ms = msSince(t0);
            if (!r.found()) {
                std::fprintf(stderr, "lookup found nothing\n");
                status = 1;
            }
            if (i == 0)
                cold = ms;
            else
                times.push_back(ms);
        }
        // The floor: listing the folder's names and nothing else.
        std::vector<double> listing;
        for (int i = 0; i < runs; ++i) {
            const auto t0 = Clock::now();
            std::size_t names = 0;
            for (const auto& entry : fs::directory_iterator(station)) {
                (void)entry;
                ++names;
            }
            listing.push_back(msSince(t0));
            // Each listing must see all 100,000 files, or the exit status becomes 1.
            if (names != static_cast<std::size_t>(count)) status = 1;
        }
        std::vector<double> raw;
        for (int i = 0; i < runs; ++i) {
            const auto t0 = Clock::now();
            // The bare readdir loop also counts "." and "..", so its total is not checked.
            if (DIR* dir = opendir(station.c_str())) {
                while (readdir(dir) != nullptr) {
                }
                closedir(dir);
            }
            raw.push_back(msSince(t0));
        }
        std::printf(
            "listing the folder alone: median %.2f ms (std::filesystem), %.2f ms (readdir)\n",
            median(listing), median(raw));
        const double m = median(times);
        std::printf(
            "lookup, %d files: median %.2f ms over %d runs (first run %.2f ms), goal < 50 ms: %s\n",
            count, m, runs, cold, m < 50 ? "met" : "MISSED");
        // Removes the 100,000 names before the playback part starts.
        fs::remove_all(station);
    }

    {
        const fs::path file = work / "1012261000a1012261010.mp3";
        {
            // The writer lives in its own scope, so it is destroyed right after finish() and
            // before the file is played.
            zvt::Mp3Writer writer(file, zvt::Mp3Settings{128, 7});
            // Twenty seconds of 44,100 frames per second, each a stereo pair carrying a 440 Hz
            // sine at amplitude 8000.
            std::vector<zvt::pcm::Frame> tone(44100 * 20);
            for (std::size_t n = 0; n < tone.size(); ++n) {
                const auto v = static_cast<std::int16_t>(std::lround(
                    8000.0 * std::sin(2 * M_PI * 440.0 * static_cast<double>(n) / 44100.0)));
                tone[n] = {v, v};
            }
            writer.encode(tone.data(), tone.size());
            writer.finish();
        }
        zvt::Transport transport;
        std::vector<double> times;
        for (int i = 0; i <= runs; ++i) {
            transport.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const auto t0 = Clock::now();
            // Before each start the transport is stopped and left idle for 200 ms, and each run
            // passes a different second argument: 1000 × run number.
            if (!transport.openAndPlay(file, 1000LL * i)) {
                std::fprintf(stderr, "cannot play: %s\n", transport.lastError().c_str());
                status = 1;
                break;
            }
            while (transport.firstHandedNs() == 0 && msSince(t0) < 2000) std::this_thread::yield();
            const std::int64_t handed = transport.firstHandedNs();
            // firstHandedNs is subtracted from t0 in steady_clock nanoseconds, so both must share
            // that clock. A zero after the 2 s wait counts as 2000 ms.
            const double ms =
                handed == 0 ? 2000.0
                            : static_cast<double>(
                                  handed - std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               t0.time_since_epoch())
                                               .count()) /
                                  1e6;
            if (i > 0)
                times.push_back(ms);  // the first start also connects to the server
            else
                std::printf("play to first frame handed, first start (connects): %.2f ms\n", ms);
        }
        transport.stop();
        // times stays empty only when the loop breaks on the first start.
        if (!times.empty()) {
            const double m = median(times);
            std::printf(
                "play to first frame handed: median %.2f ms over %zu starts, goal < 150 ms: %s\n",
                m, times.size(), m < 150 ? "met" : "MISSED");
        }
    }
    // Removes the whole work folder, including the tone file.
    fs::remove_all(work);
    return status;
}
