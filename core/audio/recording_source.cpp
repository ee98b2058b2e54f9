/*
 * Makes a sound card record from the line or the microphone input. It first looks for an
 * enumerated source-selector control and selects, on every channel, the first of its items whose
 * name is one of the wanted input's names. Failing that, it turns on the capture switch of the
 * wanted input's first element that the card has, and turns off the switches of the other input's
 * elements. It returns false when neither way applies and leaves the card unchanged then.
 */
#include "core/audio/recording_source.h"

#include <algorithm>

namespace zvt {

// The names are in order of preference, since inputElement takes the first one the card has. Any
// input other than Line gets the microphone names.
const std::vector<std::string>& inputElementNames(MixerInput input) {
    static const std::vector<std::string> line = {"Line", "Line In", "Aux"};
    static const std::vector<std::string> microphone = {"Mic", "Microphone", "Front Mic"};
    return input == MixerInput::Line ? line : microphone;
}

const std::vector<std::string>& sourceSelectorNames() {
    static const std::vector<std::string> names = {"Capture Source", "Input Source",
                                                   "Capture Input"};
    return names;
}

std::string inputElement(const CaptureControls& card, MixerInput input) {
    for (const std::string& name : inputElementNames(input))
        if (card.has(name)) return name;
    return {};
}

// Example: for Line, with a selector "Input Source" whose items are {"Mic", "Line"}, item 1 is
// chosen and set on each of the selector's channels.
bool chooseRecordingSource(CaptureControls& card, MixerInput input) {
    const std::vector<std::string>& wanted = inputElementNames(input);
    for (const std::string& selector : sourceSelectorNames()) {
        if (!card.has(selector)) continue;
        const std::vector<std::string> items = card.enumItems(selector);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (std::find(wanted.begin(), wanted.end(), items[i]) == wanted.end()) continue;
            // A selector that reports 0 channels is still set on channel 0.
            const int channels = std::max(card.enumChannels(selector), 1);
            for (int channel = 0; channel < channels; ++channel)
                card.setEnumItem(selector, channel, static_cast<int>(i));
            return true;
        }
    }
    const std::string chosen = inputElement(card, input);
    if (chosen.empty() || !card.hasCaptureSwitch(chosen)) return false;
    card.setCaptureSwitch(chosen, true);
    // The other input's switches are turned off so that only the chosen input is recorded.
    const MixerInput other = input == MixerInput::Line ? MixerInput::Microphone : MixerInput::Line;
    for (const std::string& name : inputElementNames(other))
        if (card.has(name) && card.hasCaptureSwitch(name)) card.setCaptureSwitch(name, false);
    return true;
}

}  // namespace zvt
