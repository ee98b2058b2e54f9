// Capture from ALSA devices where no sound server runs: the listing walks the cards and their
// capture PCMs; a stream opens the PCM through the "plughw" plug-in (which converts to the one
// capture format) and reads on its own thread, copying each period into the station's ring.

#include <alsa/asoundlib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/capture.h"

namespace zvt {

namespace {

constexpr snd_pcm_uframes_t kPeriodFrames = 1024;  // about 23 ms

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
        if (int e = snd_pcm_open(&pcm_, id.c_str(), SND_PCM_STREAM_CAPTURE, 0); e < 0)
            fail("open", e);
        if (int e = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                       pcm::kChannels, pcm::kRate, 1, 500000);
            e < 0)
            fail("44,100 Hz 16-bit stereo", e);
        thread_ = std::thread([this] { run(); });
    }

    ~AlsaCaptureStream() override { stop(); }

    void stop() noexcept override {
        std::lock_guard<std::mutex> guard(stopMutex_);
        running_ = false;
        if (thread_.joinable()) thread_.join();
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
    void run() {
        std::vector<pcm::Frame> buffer(kPeriodFrames);
        while (running_) {
            snd_pcm_sframes_t n = snd_pcm_readi(pcm_, buffer.data(), kPeriodFrames);
            if (n == -EPIPE) {  // overrun: the device dropped audio
                overruns_.fetch_add(1);
                n = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
                continue;
            }
            if (n == -EAGAIN || n == -EINTR) continue;
            if (n < 0 && snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) {
                std::lock_guard<std::mutex> guard(failureMutex_);
                failure_ = std::string("capture failed: ") + snd_strerror(static_cast<int>(n));
                failed_.store(true, std::memory_order_release);
                running_ = false;
                ring_.wake();
                return;
            }
            if (n > 0) ring_.write(buffer.data(), static_cast<std::size_t>(n));
        }
    }

    FrameRing& ring_;
    snd_pcm_t* pcm_ = nullptr;
    std::atomic<bool> running_{true};
    std::thread thread_;
    std::mutex stopMutex_;
    std::atomic<bool> failed_{false};
    std::atomic<std::uint64_t> overruns_{0};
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

    std::vector<CaptureDevice> listDevices() override {
        try {
            std::vector<CaptureDevice> devices = pulse_->listDevices();
            active_ = pulse_.get();
            return devices;
        } catch (const CaptureError& noServer) {
            std::vector<CaptureDevice> devices = alsa_->listDevices();
            if (devices.empty()) throw;  // neither: report the sound server's answer
            active_ = alsa_.get();
            return devices;
        }
    }

    std::unique_ptr<CaptureStream> start(const CaptureDevice& device, FrameRing& ring) override {
        return active_->start(device, ring);
    }

    bool soundServer() const override { return active_ == pulse_.get(); }

  private:
    std::unique_ptr<CaptureBackend> pulse_, alsa_;
    CaptureBackend* active_ = pulse_.get();
};

}  // namespace

std::unique_ptr<CaptureBackend> makeAlsaCaptureBackend() {
    return std::make_unique<AlsaCaptureBackend>();
}

std::unique_ptr<CaptureBackend> makeSystemCaptureBackend(const std::string& clientName) {
    return std::make_unique<SystemCaptureBackend>(clientName);
}

}  // namespace zvt
