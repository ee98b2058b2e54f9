#pragma once
// Choosing a card's recording source, kept apart from libasound so that its rules hold for every
// card layout and can be checked on a model of a card. A card with a source selector (an
// enumerated capture control such as "Capture Source") gets the chosen input on every channel
// the selector has, so that a per-channel selector does not leave the right channel on the old
// input. A card without one records every input whose capture switch is on: the chosen input's
// switch goes on and the other input's switches go off, so that the two are not mixed.

#include <string>
#include <vector>

#include "core/audio/mixer.h"

namespace zvt {

// The mixer elements of one card, by name, as the choice of recording source sees them. The
// setters throw MixerError when the card refuses.
class CaptureControls {
  public:
    virtual ~CaptureControls() = default;
    virtual bool has(const std::string& element) const = 0;
    // The items of an enumerated element, in order; empty when it is not enumerated.
    virtual std::vector<std::string> enumItems(const std::string& element) const = 0;
    // How many channels an enumerated element sets separately (1 for a mono selector).
    virtual int enumChannels(const std::string& element) const = 0;
    virtual void setEnumItem(const std::string& element, int channel, int item) = 0;
    virtual bool hasCaptureSwitch(const std::string& element) const = 0;
    // On every channel of the element.
    virtual void setCaptureSwitch(const std::string& element, bool on) = 0;
};

// The names under which cards offer each input, and their source selectors, in the order they
// are looked for.
const std::vector<std::string>& inputElementNames(MixerInput input);
const std::vector<std::string>& sourceSelectorNames();

// The first element of `card` that offers `input`; empty when none does.
std::string inputElement(const CaptureControls& card, MixerInput input);

// Makes `input` the card's recording source. False (and nothing changed) when the card has
// neither a selector item nor a capture switch for it.
bool chooseRecordingSource(CaptureControls& card, MixerInput input);

}  // namespace zvt
