// The ALSA mixer of a card through libasound's simple mixer interface. Cards name their
// controls differently; the input is looked up under its usual names, and the recording source
// is chosen by the rules of recording_source.h on the card's elements.

#include <alsa/asoundlib.h>

#include <array>
#include <string>

#include "core/audio/mixer.h"
#include "core/audio/recording_source.h"

namespace zvt {

namespace {

// Where the input has no recording level of its own, the card's overall capture level.
constexpr const char* kCaptureMaster = "Capture";

// Turns a negative libasound return code into the message text used in the MixerError texts below.
std::string alsaText(int code) {
    return snd_strerror(code);
}

// Looks up the simple element of this name at index 0. A null mixer yields nullptr, so queries on
// a closed mixer read as "no such control". The id is allocated on the stack and freed on return.
snd_mixer_elem_t* findElement(snd_mixer_t* mixer, const std::string& name) {
    if (!mixer) return nullptr;
    snd_mixer_selem_id_t* id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_index(id, 0);
    snd_mixer_selem_id_set_name(id, name.c_str());
    return snd_mixer_find_selem(mixer, id);
}

// The card's elements for the choice of recording source.
class AlsaCaptureControls final : public CaptureControls {
  public:
    // Borrows the open mixer handle and keeps only a reference to the device name, so an instance
    // must not outlive the AlsaMixer that made it; selectRecordingSource builds one for a single
    // call.
    AlsaCaptureControls(snd_mixer_t* mixer, const std::string& device)
        : mixer_(mixer), device_(device) {}

    bool has(const std::string& element) const override { return find(element) != nullptr; }

    // Returns the item names in position order, so callers can index them by item number. A
    // missing element, or one that is not an enumerated control, gives an empty list.
    std::vector<std::string> enumItems(const std::string& element) const override {
        std::vector<std::string> items;
        snd_mixer_elem_t* e = find(element);
        if (!e || !snd_mixer_selem_is_enumerated(e)) return items;
        const int count = snd_mixer_selem_get_enum_items(e);
        for (int i = 0; i < count; ++i) {
            std::array<char, 64> name{};
            // An item without a readable name is kept as "" so that positions stay right.
            if (snd_mixer_selem_get_enum_item_name(e, static_cast<unsigned>(i), name.size(),
                                                   name.data()) < 0)
                name[0] = '\0';
            items.emplace_back(name.data());
        }
        return items;
    }

    // libasound refuses to read a channel that the element does not have.
    int enumChannels(const std::string& element) const override {
        snd_mixer_elem_t* e = find(element);
        if (!e) return 0;
        int channels = 0;
        // Probes channels from the first upward and stops at the first one that cannot be read. A
        // mono source selector answers for channel 0 and fails on channel 1, so it counts as 1.
        for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
            unsigned item = 0;
            if (snd_mixer_selem_get_enum_item(e, static_cast<snd_mixer_selem_channel_id_t>(c),
                                              &item) < 0)
                break;
            ++channels;
        }
        return channels;
    }

    // A missing element throws through require() before anything is set. A failing set throws
    // through check() with the libasound message.
    void setEnumItem(const std::string& element, int channel, int item) override {
        check(snd_mixer_selem_set_enum_item(require(element),
                                            static_cast<snd_mixer_selem_channel_id_t>(channel),
                                            static_cast<unsigned>(item)),
              "cannot select the recording source");
    }

    bool hasCaptureSwitch(const std::string& element) const override {
        snd_mixer_elem_t* e = find(element);
        return e && snd_mixer_selem_has_capture_switch(e);
    }

    // Sets the capture switch on every channel of the element. The error text tells which use
    // failed: switching this input on, or switching the other input off.
    void setCaptureSwitch(const std::string& element, bool on) override {
        check(snd_mixer_selem_set_capture_switch_all(require(element), on ? 1 : 0),
              on ? "cannot select the recording source" : "cannot switch the other input off");
    }

  private:
    snd_mixer_elem_t* find(const std::string& element) const {
        return findElement(mixer_, element);
    }
    // Like find(), but a missing element is an error that names the device and the control.
    snd_mixer_elem_t* require(const std::string& element) const {
        snd_mixer_elem_t* e = find(element);
        if (!e) throw MixerError("mixer " + device_ + " has no " + element + " control");
        return e;
    }
    // libasound reports failure with a negative code; zero and positive results pass silently.
    void check(int code, const char* what) const {
        if (code < 0) throw MixerError("mixer " + device_ + ": " + what + ": " + alsaText(code));
    }

    snd_mixer_t* mixer_;
    // A reference, not a copy: it is valid only while the owning AlsaMixer's device_ lives.
    const std::string& device_;
};

// Maps a raw control value to 0..100, rounding to nearest by adding half the range before
// dividing. E.g. range 0..31 and value 16 give (1600 + 15) / 31 = 52. A range whose max is not
// above its min reports 0.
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
    // With an empty fixedDevice, each open(card) attaches to "hw:card". Otherwise every open
    // attaches to the fixed device and the card number is ignored.
    explicit AlsaMixer(std::string fixedDevice = {}) : fixedDevice_(std::move(fixedDevice)) {}
    ~AlsaMixer() override { close(); }

    // Closing first means a reopen never leaks the previous handle. The steps must run in this
    // order: open an empty mixer, attach the control device, register the simple-element layer,
    // then load its elements. Each failure goes through fail, which closes the partial handle
    // before throwing, so isOpen() is false after an error.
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

    // Can be called repeatedly: a null handle is skipped, and the handle is reset to null after
    // closing.
    void close() noexcept override {
        if (mixer_) snd_mixer_close(mixer_);
        mixer_ = nullptr;
    }

    bool isOpen() const override { return mixer_ != nullptr; }

    // Unlike the level accessors, this method requires an open mixer and throws otherwise.
    // chooseRecordingSource makes the choice among the card's elements through the
    // AlsaCaptureControls view. A false answer becomes an error naming the input.
    void selectRecordingSource(MixerInput input) override {
        requireOpen();
        AlsaCaptureControls card(mixer_, device_);
        if (!chooseRecordingSource(card, input))
            throw MixerError("mixer " + device_ + " has no " + inputName(input) +
                             " recording source");
    }

    // Reads only the front-left channel as the level of the whole control. The answer is nullopt
    // when neither the input's own capture volume nor the card-wide Capture control exists, when
    // the mixer is closed, or when the read fails.
    std::optional<int> recordLevel(MixerInput input) const override {
        snd_mixer_elem_t* e = captureVolumeElement(input);
        if (!e) return std::nullopt;
        long min = 0, max = 0, value = 0;
        snd_mixer_selem_get_capture_volume_range(e, &min, &max);
        if (snd_mixer_selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &value) < 0)
            return std::nullopt;
        return toPercent(value, min, max);
    }

    // Writes the same raw value to every channel, so a left/right difference set elsewhere is
    // lost.
    void setRecordLevel(MixerInput input, int percent) override {
        snd_mixer_elem_t* e = captureVolumeElement(input);
        if (!e) throw MixerError("mixer " + device_ + " has no recording level");
        long min = 0, max = 0;
        snd_mixer_selem_get_capture_volume_range(e, &min, &max);
        check(snd_mixer_selem_set_capture_volume_all(e, fromPercent(percent, min, max)),
              "cannot set the recording level");
    }

    // Unlike the recording level, the monitor level has no fall-back: only the input's own element
    // counts, and only when it has a playback volume.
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

    // Reports muted when the front-left playback switch is off (0). A missing switch or a failed
    // read gives nullopt.
    std::optional<bool> monitorMuted(MixerInput input) const override {
        snd_mixer_elem_t* e = inputElement(input);
        if (!e || !snd_mixer_selem_has_playback_switch(e)) return std::nullopt;
        int on = 0;
        if (snd_mixer_selem_get_playback_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0)
            return std::nullopt;
        return on == 0;
    }

    // Muting turns the playback switch off on every channel; unmuting turns it on.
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

    snd_mixer_elem_t* find(const std::string& name) const { return findElement(mixer_, name); }

    // Tries the names that inputElementNames gives for this input, in that order, and takes the
    // first one the card has.
    snd_mixer_elem_t* inputElement(MixerInput input) const {
        for (const std::string& name : inputElementNames(input))
            if (snd_mixer_elem_t* e = find(name)) return e;
        return nullptr;
    }

    // Prefers the input's own capture volume. When the input element is missing or has none, it
    // falls back to the card-wide kCaptureMaster element, and gives nullptr when that also lacks a
    // capture volume.
    snd_mixer_elem_t* captureVolumeElement(MixerInput input) const {
        snd_mixer_elem_t* e = inputElement(input);
        if (e && snd_mixer_selem_has_capture_volume(e)) return e;
        e = find(kCaptureMaster);
        return e && snd_mixer_selem_has_capture_volume(e) ? e : nullptr;
    }

    std::string fixedDevice_;
    std::string device_;
    // Null while closed; only open() and close() change it.
    snd_mixer_t* mixer_ = nullptr;
};

}  // namespace

std::unique_ptr<Mixer> makeAlsaMixer() {
    return std::make_unique<AlsaMixer>();
}

// Every open() on this mixer attaches to fixedDevice, whatever card number is passed.
std::unique_ptr<Mixer> makeAlsaMixer(const std::string& fixedDevice) {
    return std::make_unique<AlsaMixer>(fixedDevice);
}

}  // namespace zvt
