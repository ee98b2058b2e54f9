#pragma once
// The cards' mixer of the recorder window tests, where no sound card exists: cards 0 and 1
// with both inputs and all their controls; every level starts at 50 and every input muted in
// the monitor mix. Setting `failure` makes the card fail as an unplugged one does: opening it,
// choosing its source and every setter throw MixerError with that text (the readings still
// answer, as libasound's cached values do).

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/mixer.h"

namespace zvt::test {

class FakeMixer : public Mixer {
  public:
    void open(int card) override {
        opened.push_back(card);
        fail();
        if (card < 0 || card > 1) throw MixerError("no mixer for card " + std::to_string(card));
        card_ = card;
    }
    void close() noexcept override { card_ = -1; }
    bool isOpen() const override { return card_ >= 0; }
    void selectRecordingSource(MixerInput input) override {
        fail();
        source[card_] = input;
    }
    std::optional<int> recordLevel(MixerInput i) const override { return get(record, i); }
    void setRecordLevel(MixerInput i, int v) override {
        fail();
        record[{card_, i}] = v;
    }
    std::optional<int> monitorLevel(MixerInput i) const override { return get(monitor, i); }
    void setMonitorLevel(MixerInput i, int v) override {
        fail();
        monitor[{card_, i}] = v;
    }
    std::optional<bool> monitorMuted(MixerInput i) const override {
        if (card_ < 0) return std::nullopt;
        auto it = muted.find({card_, i});
        return it == muted.end() ? true : it->second;
    }
    void setMonitorMuted(MixerInput i, bool on) override {
        fail();
        muted[{card_, i}] = on;
    }

    std::optional<int> get(const std::map<std::pair<int, MixerInput>, int>& m, MixerInput i) const {
        if (card_ < 0) return std::nullopt;
        auto it = m.find({card_, i});
        return it == m.end() ? 50 : it->second;
    }
    void fail() const {
        if (failure) throw MixerError(*failure);
    }

    int card_ = -1;
    std::optional<std::string> failure;
    std::vector<int> opened;
    std::map<int, MixerInput> source;
    std::map<std::pair<int, MixerInput>, int> record, monitor;
    std::map<std::pair<int, MixerInput>, bool> muted;
};

}  // namespace zvt::test
