/*
 * Drives a Mixer through MixerBinding: release or a card choice unbinds it, and bind opens a card.
 * Level and mute calls act only while bound, and they probe the control first, so a card without
 * it yields false. mixerCardOf maps a station's Placa to a card number.
 */
#include "core/audio/mixer.h"

#include "core/audio/capture.h"

namespace zvt {

// A Placa inside the list whose device knows its card gives that card; any other number comes back
// unchanged. E.g. Placa 1 with mixerCard 3 gives 3, and Placa 5 in a two-entry list gives 5.
int mixerCardOf(const std::vector<CaptureDevice>& devices, int placa) {
    if (placa >= 0 && static_cast<std::size_t>(placa) < devices.size() &&
        devices[static_cast<std::size_t>(placa)].mixerCard >= 0)
        return devices[static_cast<std::size_t>(placa)].mixerCard;
    return placa;
}

void MixerBinding::cardChosen(const std::string& cardName) {
    if (cardName == kKeepMixerCard) return;
    release();
}

void MixerBinding::release() noexcept {
    bound_ = false;
    mixer_.close();
}

void MixerBinding::bind(int card) {
    // Cleared before opening, so a failed open leaves the binding released while card_ already
    // holds the new number.
    bound_ = false;
    card_ = card;
    try {
        mixer_.open(card);
    } catch (...) {
        mixer_.close();
        throw;
    }
    bound_ = true;
}

void MixerBinding::chooseInput(const std::string& controle) {
    input_ = controle == "0" ? MixerInput::Line : MixerInput::Microphone;
    if (bound_) mixer_.selectRecordingSource(input_);
}

bool MixerBinding::setRecordLevel(int percent) {
    if (!bound_ || !mixer_.recordLevel(input_)) return false;
    mixer_.setRecordLevel(input_, percent);
    return true;
}

bool MixerBinding::setMonitorLevel(int percent) {
    if (!bound_ || !mixer_.monitorLevel(input_)) return false;
    mixer_.setMonitorLevel(input_, percent);
    return true;
}

bool MixerBinding::setMonitorMuted(bool muted) {
    // Tests only that the switch exists: a present, unmuted switch reads false but still lets the
    // write go ahead.
    if (!bound_ || !mixer_.monitorMuted(input_)) return false;
    mixer_.setMonitorMuted(input_, muted);
    return true;
}

std::optional<int> MixerBinding::recordLevel() const {
    return bound_ ? mixer_.recordLevel(input_) : std::nullopt;
}

std::optional<int> MixerBinding::monitorLevel() const {
    return bound_ ? mixer_.monitorLevel(input_) : std::nullopt;
}

std::optional<bool> MixerBinding::monitorMuted() const {
    return bound_ ? mixer_.monitorMuted(input_) : std::nullopt;
}

}  // namespace zvt
