// The ALSA mixer of a card through libasound's simple mixer interface. Cards name their
// controls differently; the input is looked up under its usual names, the recording source is
// chosen with the card's source selector where it has one, else with the input's capture switch.

#include <alsa/asoundlib.h>

#include <array>
#include <string>

#include "core/audio/mixer.h"

namespace zvt {

namespace {

constexpr std::array<const char*, 3> kLineNames = {"Line", "Line In", "Aux"};
constexpr std::array<const char*, 3> kMicNames = {"Mic", "Microphone", "Front Mic"};
constexpr std::array<const char*, 3> kSourceSelectors = {"Capture Source", "Input Source",
                                                         "Capture Input"};
// Where the input has no recording level of its own, the card's overall capture level.
constexpr const char* kCaptureMaster = "Capture";

std::string alsaText(int code) {
    return snd_strerror(code);
}

int toPercent(long value, long min, long max) {
    if (max <= min) return 0;
    return static_cast<int>(((value - min) * 100 + (max - min) / 2) / (max - min));
}

long fromPercent(int percent, long min, long max) {
    percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    return min + ((max - min) * percent + 50) / 100;
}

class AlsaMixer final : public Mixer {
  public:
    explicit AlsaMixer(std::string fixedDevice = {}) : fixedDevice_(std::move(fixedDevice)) {}
    ~AlsaMixer() override { close(); }

    void open(int card) override {
        close();
        device_ = fixedDevice_.empty() ? "hw:" + std::to_string(card) : fixedDevice_;
        auto fail = [this](const std::string& step, int code) {
            close();
            throw MixerError("mixer " + device_ + ": " + step + ": " + alsaText(code));
        };
        if (int e = snd_mixer_open(&mixer_, 0); e < 0) fail("cannot open", e);
        if (int e = snd_mixer_attach(mixer_, device_.c_str()); e < 0) fail("cannot attach", e);
        if (int e = snd_mixer_selem_register(mixer_, nullptr, nullptr); e < 0)
            fail("cannot register", e);
        if (int e = snd_mixer_load(mixer_); e < 0) fail("cannot load", e);
    }

    void close() noexcept override {
        if (mixer_) snd_mixer_close(mixer_);
        mixer_ = nullptr;
    }

    bool isOpen() const override { return mixer_ != nullptr; }

    void selectRecordingSource(MixerInput input) override {
        requireOpen();
        const auto& names = input == MixerInput::Line ? kLineNames : kMicNames;
        for (const char* selector : kSourceSelectors) {
            snd_mixer_elem_t* e = find(selector);
            if (!e || !snd_mixer_selem_is_enumerated(e)) continue;
            const int items = snd_mixer_selem_get_enum_items(e);
            for (int i = 0; i < items; ++i) {
                std::array<char, 64> name{};
                if (snd_mixer_selem_get_enum_item_name(e, static_cast<unsigned>(i), name.size(),
                                                       name.data()) < 0)
                    continue;
                for (const char* wanted : names) {
                    if (std::string(name.data()) != wanted) continue;
                    check(snd_mixer_selem_set_enum_item(e, SND_MIXER_SCHN_FRONT_LEFT,
                                                        static_cast<unsigned>(i)),
                          "cannot select the recording source");
                    return;
                }
            }
        }
        snd_mixer_elem_t* e = inputElement(input);
        if (e && snd_mixer_selem_has_capture_switch(e)) {
            check(snd_mixer_selem_set_capture_switch_all(e, 1),
                  "cannot select the recording source");
            return;
        }
        throw MixerError("mixer " + device_ + " has no " + inputName(input) + " recording source");
    }

    std::optional<int> recordLevel(MixerInput input) const override {
        snd_mixer_elem_t* e = captureVolumeElement(input);
        if (!e) return std::nullopt;
        long min = 0, max = 0, value = 0;
        snd_mixer_selem_get_capture_volume_range(e, &min, &max);
        if (snd_mixer_selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &value) < 0)
            return std::nullopt;
        return toPercent(value, min, max);
    }

    void setRecordLevel(MixerInput input, int percent) override {
        snd_mixer_elem_t* e = captureVolumeElement(input);
        if (!e) throw MixerError("mixer " + device_ + " has no recording level");
        long min = 0, max = 0;
        snd_mixer_selem_get_capture_volume_range(e, &min, &max);
        check(snd_mixer_selem_set_capture_volume_all(e, fromPercent(percent, min, max)),
              "cannot set the recording level");
    }

    std::optional<int> monitorLevel(MixerInput input) const override {
        snd_mixer_elem_t* e = inputElement(input);
        if (!e || !snd_mixer_selem_has_playback_volume(e)) return std::nullopt;
        long min = 0, max = 0, value = 0;
        snd_mixer_selem_get_playback_volume_range(e, &min, &max);
        if (snd_mixer_selem_get_playback_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &value) < 0)
            return std::nullopt;
        return toPercent(value, min, max);
    }

    void setMonitorLevel(MixerInput input, int percent) override {
        snd_mixer_elem_t* e = inputElement(input);
        if (!e || !snd_mixer_selem_has_playback_volume(e))
            throw MixerError("mixer " + device_ + " has no monitor level for the " +
                             inputName(input));
        long min = 0, max = 0;
        snd_mixer_selem_get_playback_volume_range(e, &min, &max);
        check(snd_mixer_selem_set_playback_volume_all(e, fromPercent(percent, min, max)),
              "cannot set the monitor level");
    }

    std::optional<bool> monitorMuted(MixerInput input) const override {
        snd_mixer_elem_t* e = inputElement(input);
        if (!e || !snd_mixer_selem_has_playback_switch(e)) return std::nullopt;
        int on = 0;
        if (snd_mixer_selem_get_playback_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0)
            return std::nullopt;
        return on == 0;
    }

    void setMonitorMuted(MixerInput input, bool muted) override {
        snd_mixer_elem_t* e = inputElement(input);
        if (!e || !snd_mixer_selem_has_playback_switch(e))
            throw MixerError("mixer " + device_ + " has no monitor switch for the " +
                             inputName(input));
        check(snd_mixer_selem_set_playback_switch_all(e, muted ? 0 : 1),
              "cannot switch the monitor");
    }

  private:
    static std::string inputName(MixerInput input) {
        return input == MixerInput::Line ? "line input" : "microphone";
    }

    void requireOpen() const {
        if (!mixer_) throw MixerError("the mixer is not open");
    }

    void check(int code, const char* what) const {
        if (code < 0) throw MixerError("mixer " + device_ + ": " + what + ": " + alsaText(code));
    }

    snd_mixer_elem_t* find(const char* name) const {
        if (!mixer_) return nullptr;
        snd_mixer_selem_id_t* id = nullptr;
        snd_mixer_selem_id_alloca(&id);
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, name);
        return snd_mixer_find_selem(mixer_, id);
    }

    snd_mixer_elem_t* inputElement(MixerInput input) const {
        for (const char* name : input == MixerInput::Line ? kLineNames : kMicNames)
            if (snd_mixer_elem_t* e = find(name)) return e;
        return nullptr;
    }

    snd_mixer_elem_t* captureVolumeElement(MixerInput input) const {
        snd_mixer_elem_t* e = inputElement(input);
        if (e && snd_mixer_selem_has_capture_volume(e)) return e;
        e = find(kCaptureMaster);
        return e && snd_mixer_selem_has_capture_volume(e) ? e : nullptr;
    }

    std::string fixedDevice_;
    std::string device_;
    snd_mixer_t* mixer_ = nullptr;
};

}  // namespace

std::unique_ptr<Mixer> makeAlsaMixer() {
    return std::make_unique<AlsaMixer>();
}

std::unique_ptr<Mixer> makeAlsaMixer(const std::string& fixedDevice) {
    return std::make_unique<AlsaMixer>(fixedDevice);
}

}  // namespace zvt
