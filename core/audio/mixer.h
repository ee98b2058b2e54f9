#pragma once
// A sound card's mixer as the recorder drives it: the chosen input (line or microphone) as the
// card's recording source, its recording level, and its level and mute in the monitor
// (playback) mix. MixerBinding holds which card is driven and whether the controls act on it.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zvt {

enum class MixerInput { Line, Microphone };

class MixerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One card's mixer. Levels are percent (0..100) of the control's range.
class Mixer {
  public:
    virtual ~Mixer() = default;
    // Opens the mixer of card `card` (closing any other). Throws MixerError when the card has
    // no mixer or cannot be opened; the mixer is then closed.
    virtual void open(int card) = 0;
    virtual void close() noexcept = 0;
    virtual bool isOpen() const = 0;
    // Makes `input` the card's recording source. Throws MixerError when the card has no such
    // source.
    virtual void selectRecordingSource(MixerInput input) = 0;
    // nullopt when the card has no such control.
    virtual std::optional<int> recordLevel(MixerInput input) const = 0;
    virtual void setRecordLevel(MixerInput input, int percent) = 0;
    virtual std::optional<int> monitorLevel(MixerInput input) const = 0;
    virtual void setMonitorLevel(MixerInput input, int percent) = 0;
    virtual std::optional<bool> monitorMuted(MixerInput input) const = 0;
    virtual void setMonitorMuted(MixerInput input, bool muted) = 0;
};

// The ALSA mixer: card n is "hw:n". The other constructor opens a named ALSA control device
// ("pulse", "default") whatever card is asked for.
std::unique_ptr<Mixer> makeAlsaMixer();
std::unique_ptr<Mixer> makeAlsaMixer(const std::string& fixedDevice);

struct CaptureDevice;

// The card whose mixer serves the station input Placa `placa` (an index into `devices`): the
// device's own mixer card where the backend knows it, else the card of the same number. Start-up
// and the settings panel bind the mixer through this one mapping.
int mixerCardOf(const std::vector<CaptureDevice>& devices, int placa);

// The card name whose choice in the card list leaves the mixer bound as it was.
inline constexpr const char* kKeepMixerCard = "OmniaAX";

// Which card the mixer controls drive, and whether they act at all. Released, the knobs and
// the mute box do nothing until the next bind().
class MixerBinding {
  public:
    explicit MixerBinding(Mixer& mixer) : mixer_(mixer) {}

    // A card was chosen in the card list: unless it is the one named kKeepMixerCard, the mixer
    // is released.
    void cardChosen(const std::string& cardName);
    void release() noexcept;
    // Drives card `card` from now on (even when it is the card already bound). Throws
    // MixerError when it cannot be opened; the binding is then released.
    void bind(int card);
    bool bound() const { return bound_; }
    int card() const { return card_; }

    // Controle "0" is the line input, any other value the microphone; the chosen input becomes
    // the card's recording source when the mixer is bound.
    void chooseInput(const std::string& controle);
    MixerInput input() const { return input_; }

    // The knobs and "Desativar retorno": false (and nothing done) while released or when the
    // card lacks the control.
    bool setRecordLevel(int percent);
    bool setMonitorLevel(int percent);
    bool setMonitorMuted(bool muted);
    std::optional<int> recordLevel() const;
    std::optional<int> monitorLevel() const;
    std::optional<bool> monitorMuted() const;

  private:
    Mixer& mixer_;
    bool bound_ = false;
    int card_ = 0;
    MixerInput input_ = MixerInput::Line;
};

}  // namespace zvt
