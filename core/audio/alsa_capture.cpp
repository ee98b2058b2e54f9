// Capture from ALSA devices where no sound server runs: the listing walks the cards and their
// capture PCMs; a stream opens the PCM through the "plughw" plug-in (which converts to the one
// capture format) and reads on its own thread, copying each period into the station's ring.

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/capture.h"
#include "core/platform/log.h"

namespace zvt {

namespace {

constexpr snd_pcm_uframes_t kPeriodFrames = 1024;  // about 23 ms
// How long the reading thread waits for audio before it looks at its running flag again, so
// that stop() returns promptly even when the device delivers nothing.
constexpr int kWaitMs = 200;
// An overrun longer than this is not filled with silence beyond it (the machine was stopped,
// not the capture late).
constexpr std::uint64_t kMaxFilledFrames = 60 * pcm::kRate;

class AlsaCaptureStream final : public CaptureStream {
  public:
    AlsaCaptureStream(const CaptureDevice& device, FrameRing& ring) : ring_(ring) {
        const std::string& id = device.id;
        auto fail = [&](const std::string& step, int code) {
            if (pcm_) snd_pcm_close(pcm_);
            pcm_ = nullptr;
            throw CaptureError("cannot open " + device.description + " (" + id + "): " + step +
                               ": " + snd_strerror(code));
        };
        // Opened without blocking: a device another program holds is refused at once (-EBUSY)
        // instead of holding the caller until it is free.
        if (int e = snd_pcm_open(&pcm_, id.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
            e < 0)
            fail(e == -EBUSY ? "open: the device is in use by another program" : "open", e);
        if (int e = snd_pcm_nonblock(pcm_, 0); e < 0) fail("blocking mode", e);
        if (int e = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                       pcm::kChannels, pcm::kRate, 1, 500000);
            e < 0)
            fail("44,100 Hz 16-bit stereo", e);
        if (int e = snd_pcm_start(pcm_); e < 0) fail("start", e);
        thread_ = std::thread([this] { run(); });
    }

    ~AlsaCaptureStream() override { stop(); }

    void stop() noexcept override {
        std::lock_guard<std::mutex> guard(stopMutex_);
        running_ = false;
        if (thread_.joinable()) thread_.join();  // it waits at most kWaitMs at a time
        if (pcm_) snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }

    bool failed() const noexcept override { return failed_.load(std::memory_order_acquire); }
    std::string failure() const override {
        std::lock_guard<std::mutex> guard(failureMutex_);
        return failure_;
    }
    std::uint64_t overflows() const noexcept override { return overruns_.load(); }

  private:
    using Clock = std::chrono::steady_clock;

    // A fault that the stream cannot recover from: capture stops, and the engine hears of it.
    void giveUp(int code) {
        std::lock_guard<std::mutex> guard(failureMutex_);
        failure_ = std::string("capture failed: ") + snd_strerror(code);
        failed_.store(true, std::memory_order_release);
        running_ = false;
        ring_.wake();
    }

    // Handles an error of a wait or read; false when capture cannot go on.
    bool recover(int code) {
        if (code == -EAGAIN || code == -EINTR) return true;
        const bool overrun = code == -EPIPE;  // the device dropped audio that was not read
        if (snd_pcm_recover(pcm_, code, 1) < 0) {
            giveUp(code);
            return false;
        }
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) {
            if (int e = snd_pcm_start(pcm_); e < 0) {
                giveUp(e);
                return false;
            }
        }
        if (overrun) {
            overruns_.fetch_add(1);
            // Keep the timeline: the audio between the last read and the restart is gone; as
            // much silence stands in for it, so later frames keep their place in the segment.
            const auto lostMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastRead_)
                    .count();
            const std::uint64_t lost = std::min<std::uint64_t>(
                static_cast<std::uint64_t>(std::max<std::int64_t>(0, lostMs)) * pcm::kRate / 1000,
                kMaxFilledFrames);
            if (lost > 0) ring_.writeSilence(static_cast<std::size_t>(lost));
            lastRead_ = Clock::now();
        }
        return true;
    }

    void run() {
        std::vector<pcm::Frame> buffer(kPeriodFrames);
        lastRead_ = Clock::now();
        while (running_) {
            const int ready = snd_pcm_wait(pcm_, kWaitMs);
            if (!running_) break;
            if (ready == 0) continue;  // nothing yet: look at the running flag again
            if (ready < 0) {
                if (!recover(ready)) return;
                continue;
            }
            const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
            if (avail < 0) {
                if (!recover(static_cast<int>(avail))) return;
                continue;
            }
            if (avail == 0) continue;
            // Only what is there: the read never blocks.
            const snd_pcm_uframes_t want =
                std::min<snd_pcm_uframes_t>(static_cast<snd_pcm_uframes_t>(avail), kPeriodFrames);
            const snd_pcm_sframes_t n = snd_pcm_readi(pcm_, buffer.data(), want);
            if (n < 0) {
                if (!recover(static_cast<int>(n))) return;
                continue;
            }
            if (n > 0) {
                ring_.write(buffer.data(), static_cast<std::size_t>(n));
                lastRead_ = Clock::now();
            }
        }
    }

    FrameRing& ring_;
    snd_pcm_t* pcm_ = nullptr;
    std::atomic<bool> running_{true};
    std::thread thread_;
    std::mutex stopMutex_;
    std::atomic<bool> failed_{false};
    std::atomic<std::uint64_t> overruns_{0};
    Clock::time_point lastRead_;  // reading thread only
    mutable std::mutex failureMutex_;
    std::string failure_;
};

class AlsaCaptureBackend final : public CaptureBackend {
  public:
    std::vector<CaptureDevice> listDevices() override {
        std::vector<CaptureDevice> devices;
        int card = -1;
        while (snd_card_next(&card) == 0 && card >= 0) {
            snd_ctl_t* ctl = nullptr;
            const std::string hw = "hw:" + std::to_string(card);
            if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0) continue;
            snd_ctl_card_info_t* cardInfo = nullptr;
            snd_ctl_card_info_alloca(&cardInfo);
            const std::string cardName =
                snd_ctl_card_info(ctl, cardInfo) == 0 ? snd_ctl_card_info_get_name(cardInfo) : hw;
            int device = -1;
            while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
                snd_pcm_info_t* info = nullptr;
                snd_pcm_info_alloca(&info);
                snd_pcm_info_set_device(info, static_cast<unsigned>(device));
                snd_pcm_info_set_subdevice(info, 0);
                snd_pcm_info_set_stream(info, SND_PCM_STREAM_CAPTURE);
                if (snd_ctl_pcm_info(ctl, info) < 0) continue;  // no capture on this device
                devices.push_back({"plughw:" + std::to_string(card) + "," + std::to_string(device),
                                   cardName + ": " + snd_pcm_info_get_name(info), card});
            }
            snd_ctl_close(ctl);
        }
        return devices;
    }

    std::unique_ptr<CaptureStream> start(const CaptureDevice& device, FrameRing& ring) override {
        return std::make_unique<AlsaCaptureStream>(device, ring);
    }
};

class SystemCaptureBackend final : public CaptureBackend {
  public:
    explicit SystemCaptureBackend(const std::string& clientName)
        : pulse_(makePulseCaptureBackend(clientName)), alsa_(makeAlsaCaptureBackend()) {}

    // The first listing that succeeds chooses the backend for good: streams opened later
    // (reopenings run on threads of their own) always use the one that listed the devices.
    std::vector<CaptureDevice> listDevices() override {
        if (CaptureBackend* chosen = active_.load(std::memory_order_acquire))
            return chosen->listDevices();
        try {
            std::vector<CaptureDevice> devices = pulse_->listDevices();
            active_.store(pulse_.get(), std::memory_order_release);
            return devices;
        } catch (const CaptureError& noServer) {
            std::vector<CaptureDevice> devices = alsa_->listDevices();
            if (devices.empty()) throw;  // neither: report the sound server's answer
            log::error(std::string("no sound server answers (") + noServer.what() +
                       "); capturing directly from the ALSA devices");
            active_.store(alsa_.get(), std::memory_order_release);
            return devices;
        }
    }

    std::unique_ptr<CaptureStream> start(const CaptureDevice& device, FrameRing& ring) override {
        CaptureBackend* chosen = active_.load(std::memory_order_acquire);
        return (chosen ? chosen : pulse_.get())->start(device, ring);
    }

    bool soundServer() const override {
        CaptureBackend* chosen = active_.load(std::memory_order_acquire);
        return chosen == nullptr || chosen == pulse_.get();
    }

  private:
    std::unique_ptr<CaptureBackend> pulse_, alsa_;
    std::atomic<CaptureBackend*> active_{nullptr};  // nullptr until a listing succeeded
};

}  // namespace

std::unique_ptr<CaptureBackend> makeAlsaCaptureBackend() {
    return std::make_unique<AlsaCaptureBackend>();
}

std::unique_ptr<CaptureBackend> makeSystemCaptureBackend(const std::string& clientName) {
    return std::make_unique<SystemCaptureBackend>(clientName);
}

}  // namespace zvt
