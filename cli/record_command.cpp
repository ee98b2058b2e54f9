/*
 * Runs the recorder's engine without a window. It first checks the file-mode options, blocks the
 * stop signals, takes the program folder's single-instance lock and opens the log. It then builds
 * a RecorderController over one of two setups: the system clock with a capture backend, or a
 * simulated clock fed from a WAV file. After loading the settings, creating the station folders
 * and starting the recording, it loops until the --for limit, a stop signal or the end of the
 * input. It always ends through finish, which calls stopRecording and turns any fault that
 * PrintingEvents saw into exit status 1.
 */
#include "cli/record_command.h"

#include <signal.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "core/audio/capture.h"
#include "core/audio/wav_file.h"
#include "core/platform/clock.h"
#include "core/platform/log.h"
#include "core/platform/paths.h"
#include "core/platform/single_instance.h"
#include "core/recorder/recorder_controller.h"

namespace zvt::cli {

namespace {

// Prints one line per archived segment on stdout; faults are logged (stderr) by the core.
class PrintingEvents final : public RecorderEvents {
  public:
    // Stations are counted from zero in the controller and shown from one, so station 0 prints as
    // R1.
    void segmentArchived(int station, const std::filesystem::path& file) override {
        std::printf("archived R%d %s\n", station + 1, file.c_str());
        std::fflush(stdout);
    }
    // Only the fact of a fault is kept; finish turns it into exit status 1 after the recording has
    // stopped.
    void stationFault(int, const std::string&) override { faulted = true; }
    bool faulted = false;
};

// SIGINT, SIGTERM and SIGHUP are blocked in every thread and taken synchronously by the main
// loop, which then stops and archives like the window's "Fechar".
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Waits up to `ms` for a stop signal; returns its number or 0.
int waitForStopSignal(const sigset_t& set, long ms) {
    // Splits the wait into seconds and nanoseconds, e.g. 100 ms gives {0, 100000000}; a wait of 0
    // makes the call a pure check for a pending signal.
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    int sig = sigtimedwait(&set, nullptr, &ts);
    // sigtimedwait returns -1 when the time runs out, which becomes 0, no signal.
    return sig > 0 ? sig : 0;
}

int fail(int status, const std::string& text) {
    std::fprintf(stderr, "zvt record: %s\n", text.c_str());
    return status;
}

int finish(RecorderController& controller, PrintingEvents& events) {
    controller.stopRecording();
    return events.faulted ? 1 : 0;
}

}  // namespace

int runRecord(const RecordOptions& options) {
    LocalTime clockStart;
    // File mode needs a start moment because the simulated clock stamps the segments; live mode
    // refuses one, since the system clock is used there.
    if (!options.input.empty()) {
        if (options.clockStart.empty()) return fail(2, "--input needs --clock-start");
        if (!parseLocalTime(options.clockStart, clockStart))
            return fail(2, "--clock-start \"" + options.clockStart +
                               "\" is not a moment of the form \"YYYY-MM-DD HH:MM:SS\"");
    } else if (!options.clockStart.empty()) {
        return fail(2, "--clock-start is only for --input");
    }

    sigset_t signals = stopSignals();
    // Threads inherit the signal mask of the thread that creates them. Blocking here, before the
    // controller or a capture backend starts any, keeps these signals from ending the process and
    // leaves them pending for sigtimedwait.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts

    std::filesystem::path home = programFolder();
    SingleInstanceLock lock;
    // A second recorder on the same program folder fails here with status 1, before anything is
    // logged.
    if (!lock.tryAcquire(home)) return fail(1, "not started: " + lock.error());
    log::openFile(home / "ZarvoVesmoraTandorel.log");
    log::setStderrMinimum(log::Level::Warning);

    std::unique_ptr<WavReader> wav;
    if (!options.input.empty()) {
        try {
            wav = std::make_unique<WavReader>(options.input);
        } catch (const std::exception& e) {
            return fail(2, e.what());
        }
    }

    SystemClock systemClock;
    SimulatedClock fileClock(clockStart);
    std::unique_ptr<CaptureBackend> backend;
    // Capture devices are opened only in live mode; in file mode backend stays null and the
    // controller is given nullptr.
    if (!wav) backend = makeSystemCaptureBackend("zvt");
    PrintingEvents events;
    Clock& clock = wav ? static_cast<Clock&>(fileClock) : systemClock;
    RecorderController controller(home, clock, backend.get(), events);

    if (backend) {
        try {
            controller.fillCardList();
        } catch (const std::exception& e) {
            return fail(1, e.what());
        }
    }
    LoadResult loaded = controller.loadSettings();
    if (!loaded.ok())
        std::fprintf(stderr, "zvt record: %s: %s\n", loaded.errorContext.c_str(),
                     loaded.error.c_str());
    // With no station there is nothing to record; the settings fault, if there was one, was
    // printed just above.
    if (controller.stationCount() < 1) return 2;
    // As the window does when it is shown: a missing station folder is created, one level.
    for (int i = 0; i < controller.stationCount(); ++i) {
        const std::string& local =
            controller.settings().stations[static_cast<std::size_t>(i)].local;
        std::error_code ec;
        // Failure is ignored through ec, and only the last path level is created, so a folder
        // whose parent is missing stays missing.
        if (!local.empty()) std::filesystem::create_directory(local, ec);
    }
    controller.startupHousekeeping();

    try {
        controller.startRecording();
    } catch (const RecorderError& e) {
        controller.stopRecording();  // archives what did start
        return fail(1, e.what());
    }

    if (wav) {
        std::vector<pcm::Frame> chunk(4096);
        std::uint64_t total = 0;
        // The limit is in frames: --for 10m is 600000 ms, times 44100 / 1000, which is 26,460,000
        // frames. Without --for the file is read to its end.
        const std::uint64_t limit =
            options.forMs ? static_cast<std::uint64_t>(*options.forMs) * pcm::kRate / 1000
                          : UINT64_MAX;
        while (total < limit) {
            // The last chunk is cut to what is left, so exactly limit frames are fed.
            std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), limit - total));
            std::size_t n = wav->read(chunk.data(), want);
            if (n == 0) break;
            controller.feed(chunk.data(), n);
            total += n;
            // A zero wait only checks for a pending signal between chunks, so file mode runs at
            // full speed yet can still be stopped.
            if (waitForStopSignal(signals, 0)) break;
        }
        return finish(controller, events);
    }

    timespec started{};
    clock_gettime(CLOCK_MONOTONIC, &started);
    for (;;) {
        // The 100 ms wait also paces the controller's poll calls in live mode.
        if (int sig = waitForStopSignal(signals, 100)) {
            log::info(std::string("stopping on signal ") + strsignal(sig));
            break;
        }
        controller.poll();
        if (options.forMs) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // Elapsed time is measured on the monotonic clock, so changing the wall clock does not
            // shorten or stretch --for.
            long long ms =
                (now.tv_sec - started.tv_sec) * 1000LL + (now.tv_nsec - started.tv_nsec) / 1000000;
            if (ms >= *options.forMs) break;
        }
    }
    return finish(controller, events);
}

}  // namespace zvt::cli
