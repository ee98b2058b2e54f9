// The mixer binding against a fake card mixer: which card is driven, when the controls act,
// the "OmniaAX" card that keeps the binding, and the choice of line or microphone input.

#include "core/audio/mixer.h"

#include "core/audio/capture.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace zvt {
namespace {

// Cards 0 and 1 exist; every card has both inputs with all their controls.
class FakeMixer : public Mixer {
  public:
    // Every attempt is recorded before the range check, so `opened` also lists cards that were
    // refused.
    void open(int card) override {
        opened.push_back(card);
        if (card < 0 || card > 1) throw MixerError("no mixer for card " + std::to_string(card));
        card_ = card;
    }
    void close() noexcept override { card_ = -1; }
    bool isOpen() const override { return card_ >= 0; }
    // The chosen source is recorded per card, under the card open at the time.
    void selectRecordingSource(MixerInput input) override { sources[card_] = input; }
    std::optional<int> recordLevel(MixerInput input) const override { return value(record, input); }
    void setRecordLevel(MixerInput input, int percent) override { record[key(input)] = percent; }
    std::optional<int> monitorLevel(MixerInput input) const override {
        return value(monitor, input);
    }
    void setMonitorLevel(MixerInput input, int percent) override { monitor[key(input)] = percent; }
    std::optional<bool> monitorMuted(MixerInput input) const override {
        std::optional<int> v = value(muted, input);
        if (!v) return std::nullopt;
        return *v != 0;
    }
    void setMonitorMuted(MixerInput input, bool on) override { muted[key(input)] = on ? 1 : 0; }

    // Controls are keyed by open card and input, so levels set for card 1 or for Line stay
    // separate from the others.
    std::pair<int, MixerInput> key(MixerInput input) const { return {card_, input}; }
    std::optional<int> value(const std::map<std::pair<int, MixerInput>, int>& m,
                             MixerInput input) const {
        // A closed mixer reads as no value, and an open one reads a control never set as 50.
        if (card_ < 0) return std::nullopt;
        auto it = m.find(key(input));
        return it == m.end() ? 50 : it->second;
    }

    // -1 marks the mixer as closed, and `isOpen` tests for it.
    int card_ = -1;
    std::vector<int> opened;
    std::map<int, MixerInput> sources;
    std::map<std::pair<int, MixerInput>, int> record, monitor, muted;
};

TEST(MixerBinding, BindingDrivesTheCardAndReleasingStopsTheControls) {
    FakeMixer card;
    MixerBinding binding(card);
    EXPECT_FALSE(binding.setRecordLevel(70)) << "nothing is bound yet";

    binding.bind(1);
    EXPECT_TRUE(binding.bound());
    EXPECT_EQ(binding.card(), 1);
    EXPECT_TRUE(binding.setRecordLevel(70));
    EXPECT_TRUE(binding.setMonitorLevel(20));
    EXPECT_TRUE(binding.setMonitorMuted(true));
    EXPECT_EQ(binding.recordLevel(), 70);
    EXPECT_EQ(binding.monitorMuted(), true);
    // With no input chosen, the knobs act on the Line input.
    EXPECT_EQ((card.record[{1, MixerInput::Line}]), 70);

    // Choosing any other card releases the binding and closes the mixer, but leaves the values
    // already on the card as they were.
    binding.cardChosen("Monitor of Null Output");
    EXPECT_FALSE(binding.bound());
    EXPECT_FALSE(card.isOpen());
    EXPECT_FALSE(binding.setRecordLevel(10));
    EXPECT_FALSE(binding.setMonitorMuted(false));
    EXPECT_EQ(binding.recordLevel(), std::nullopt);
    EXPECT_EQ((card.record[{1, MixerInput::Line}]), 70);

    // Binding the same card again works as a fresh bind.
    binding.bind(1);
    binding.bind(1);
    // Each bind opens the card again, even when that card is already bound.
    EXPECT_EQ(card.opened, (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(binding.bound());
}

TEST(MixerBinding, TheOmniaAXCardKeepsTheMixerBound) {
    FakeMixer card;
    MixerBinding binding(card);
    binding.bind(0);
    // Choosing OmniaAX keeps the binding, also when it is chosen twice in a row.
    for (const char* name : {"OmniaAX", "OmniaAX"}) {
        binding.cardChosen(name);
        EXPECT_TRUE(binding.bound());
        EXPECT_TRUE(card.isOpen());
    }
    // Only the exact name counts; case, a trailing space or a prefix each release the binding, so
    // it is bound again before every try.
    for (const char* name : {"omniaax", "OmniaAX ", "Omnia"}) {
        binding.bind(0);
        binding.cardChosen(name);
        EXPECT_FALSE(binding.bound()) << name;
    }
}

TEST(MixerBinding, AnUnknownCardIsRefusedAndLeavesTheMixerReleased) {
    FakeMixer card;
    MixerBinding binding(card);
    binding.bind(0);
    // The failed open of card 5 throws and leaves nothing bound, not even card 0, which was bound
    // before.
    EXPECT_THROW(binding.bind(5), MixerError);
    EXPECT_FALSE(binding.bound());
    EXPECT_FALSE(card.isOpen());
    EXPECT_FALSE(binding.setMonitorLevel(40));
}

TEST(MixerBinding, ControleZeroIsTheLineInputAndAnythingElseTheMicrophone) {
    struct Case {
        const char* controle;
        MixerInput input;
    };
    // Only the exact text "0" picks Line; empty, padded or "00" pick the microphone.
    const Case cases[] = {{"0", MixerInput::Line},        {"1", MixerInput::Microphone},
                          {"2", MixerInput::Microphone},  {"", MixerInput::Microphone},
                          {" 0", MixerInput::Microphone}, {"00", MixerInput::Microphone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.controle + "'");
        FakeMixer card;
        MixerBinding binding(card);
        binding.bind(0);
        binding.chooseInput(c.controle);
        EXPECT_EQ(binding.input(), c.input);
        ASSERT_EQ(card.sources.count(0), 1u);
        EXPECT_EQ(card.sources[0], c.input);
        // The knobs follow the chosen input.
        binding.setRecordLevel(33);
        // After a choice, the record level goes to the chosen input's control on the card.
        EXPECT_EQ((card.record[{0, c.input}]), 33);
    }
}

TEST(MixerBinding, InputChosenWhileReleasedReachesTheCardOnlyAfterTheNextBind) {
    FakeMixer card;
    MixerBinding binding(card);
    binding.chooseInput("1");
    // A choice made while released writes nothing to the card.
    EXPECT_TRUE(card.sources.empty());
    binding.bind(0);
    binding.chooseInput("1");
    EXPECT_EQ(card.sources[0], MixerInput::Microphone);
}

TEST(MixerBinding, PlacaMapsToTheMixerCardOfItsDevice) {
    const std::vector<CaptureDevice> devices = {{"hw:0,0", "Placa A", 0},
                                                {"pulse", "Monitor of Null Output", -1},
                                                {"hw:1,1", "Placa B entrada 2", 1},
                                                {"hw:3,0", "Placa D", 3}};
    struct Case {
        int placa, card;
    };
    // A device without a known card, or a Placa outside the list: the card of that number.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 4}, {-1, -1}};
    for (const Case& c : cases) EXPECT_EQ(mixerCardOf(devices, c.placa), c.card) << c.placa;
    // With no devices, the Placa number itself is the card.
    EXPECT_EQ(mixerCardOf({}, 2), 2);
}

}  // namespace
}  // namespace zvt
