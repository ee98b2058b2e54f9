// The cost of the recorder window's signal displays: the recorder's whole process CPU while it
// records two stations live with its window shown (each of the four displays in turn), against
// the same recording with the window hidden, measured in one run in alternating rounds so that
// drift affects both alike. Goal: the displays cost at most 3 % of one core.
//
// Usage: zvt_recorder_displays_bench [seconds-per-phase] [rounds]
// Needs a sound server with audio playing into the source the stations record (see
// bench/recorder_displays.sh, which sets all of this up under Xvfb).

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "core/settings/profile_file.h"
#include "core/settings/recorder_settings.h"
#include "recorder/main_window.h"
#include "recorder/signal_displays.h"

namespace fs = std::filesystem;

namespace {

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU used per second of wall time (1.0 = one core busy) while the event loop runs `ms`.
double cpuLoad(int ms) {
    const double cpu0 = processCpuSeconds();
    const double wall0 = wallSeconds();
    runFor(ms);
    return (processCpuSeconds() - cpu0) / (wallSeconds() - wall0);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const fs::path home =
        fs::temp_directory_path() / ("zvt-displays-bench-" + std::to_string(getpid()));
    fs::create_directories(home);
    zvt::writeDefaultSettings(home);
    {
        zvt::ProfileFile cfg(home / "cfg.ini");
        cfg.writeString("Geral", "AutoGravar", "N");
        cfg.writeString("Geral", "Emissoras", "2");
        cfg.writeString("Canal", "R1", "2");
        cfg.writeString("Canal", "R2", "2");
        cfg.save();
    }
    ::setenv("ZVT_HOME", home.c_str(), 1);

    QApplication app(argc, argv);
    int problems = 0;
    double shownTotal = 0.0;
    double hiddenTotal = 0.0;
    std::map<std::string, double> perPanel;
    {
        zvt::RecorderWindowOptions options;
        options.programFolder = home;
        options.showMessage = [&problems](zvt::MessageKind, const QString&, const QString& text) {
            std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
            ++problems;
        };
        zvt::FrmGravar window(std::move(options));
        window.show();
        window.startRecording();
        if (!window.controller().isRecording() || window.controller().stationCount() != 2) {
            std::fprintf(stderr, "the recording did not start on two stations\n");
            return 1;
        }
        auto* displays = window.findChild<zvt::SignalDisplays*>("SignalDisplays");
        runFor(3000);  // the first audio arrives 0.5-2 s after the streams start
        const int phaseMs = seconds * 1000;
        for (int round = 0; round < rounds; ++round) {
            window.show();
            for (int panel = 0; panel < zvt::SignalDisplays::kPanels; ++panel) {
                const std::string name = displays->shownPanel()->objectName().toStdString();
                runFor(500);  // settle after the switch
                const double load = cpuLoad(phaseMs / zvt::SignalDisplays::kPanels);
                perPanel[name] += load / rounds;
                shownTotal += load / zvt::SignalDisplays::kPanels / rounds;
                displays->nextDisplay();
            }
            window.hide();
            runFor(500);
            hiddenTotal += cpuLoad(phaseMs) / rounds;
        }
        window.stopRecording();
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);

    std::printf("recording two stations, %d rounds of %d s shown and %d s hidden\n", rounds,
                seconds, seconds);
    std::printf("window hidden:                %.2f %% of one core\n", hiddenTotal * 100);
    for (const auto& [name, load] : perPanel) {
        std::printf("window shown, %-15s %.2f %% of one core (displays: %+.2f %%)\n",
                    (name + ":").c_str(), load * 100, (load - hiddenTotal) * 100);
    }
    std::printf("window shown, all displays:   %.2f %% of one core\n", shownTotal * 100);
    std::printf("ratio shown / hidden: %.3f\n", shownTotal / hiddenTotal);
    double worst = 0.0;
    for (const auto& entry : perPanel) worst = std::max(worst, entry.second - hiddenTotal);
    std::printf("displays cost (worst display): %.2f %% of one core (goal <= 3 %%)\n", worst * 100);
    return problems == 0 ? 0 : 1;
}
