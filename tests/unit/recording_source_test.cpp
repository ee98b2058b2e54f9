// Choosing the recording source on models of the card layouts the recorder meets: source
// selectors of one or two channels, and cards that record every input whose capture switch is
// on. The real ALSA elements are exercised in tests/integration/alsa_test.cpp.

#include "core/audio/recording_source.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace zvt {
namespace {

// A card's elements: selectors with their items and one value per channel, and capture switches.
class ModelCard : public CaptureControls {
  public:
    struct Selector {
        std::vector<std::string> items;
        std::vector<int> channels;  // the item selected on each channel
    };

    bool has(const std::string& e) const override {
        return selectors.count(e) > 0 || switches.count(e) > 0 || plain.count(e) > 0;
    }
    std::vector<std::string> enumItems(const std::string& e) const override {
        auto it = selectors.find(e);
        return it == selectors.end() ? std::vector<std::string>{} : it->second.items;
    }
    int enumChannels(const std::string& e) const override {
        auto it = selectors.find(e);
        return it == selectors.end() ? 0 : static_cast<int>(it->second.channels.size());
    }
    void setEnumItem(const std::string& e, int channel, int item) override {
        selectors.at(e).channels.at(static_cast<std::size_t>(channel)) = item;
    }
    bool hasCaptureSwitch(const std::string& e) const override { return switches.count(e) > 0; }
    void setCaptureSwitch(const std::string& e, bool on) override {
        if (failing.count(e)) throw MixerError(e + ": Input/output error");
        switches.at(e) = on;
    }

    std::map<std::string, Selector> selectors;
    std::map<std::string, bool> switches;  // element -> capture switch on
    std::set<std::string> plain;           // elements without capture controls
    std::set<std::string> failing;         // switches that the card refuses
};

TEST(RecordingSource, TheSelectorIsSetOnEveryChannelItHas) {
    struct Case {
        const char* what;
        const char* selector;
        std::vector<int> before;
        MixerInput input;
        std::vector<int> after;
    };
    // Items: 0 "Mic", 1 "CD", 2 "Line", 3 "Front Mic".
    const Case cases[] = {
        {"stereo selector, line", "Capture Source", {0, 0}, MixerInput::Line, {2, 2}},
        {"stereo selector, microphone", "Capture Source", {2, 1}, MixerInput::Microphone, {0, 0}},
        {"mono selector", "Input Source", {1}, MixerInput::Line, {2}},
        {"four channels", "Capture Input", {0, 1, 2, 3}, MixerInput::Line, {2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelCard card;
        card.selectors[c.selector] = {{"Mic", "CD", "Line", "Front Mic"}, c.before};
        card.switches = {{"Line", false}, {"Mic", true}};
        ASSERT_TRUE(chooseRecordingSource(card, c.input));
        EXPECT_EQ(card.selectors[c.selector].channels, c.after);
        // The selector decides: the capture switches are left alone.
        EXPECT_EQ(card.switches, (std::map<std::string, bool>{{"Line", false}, {"Mic", true}}));
    }
}

TEST(RecordingSource, WithoutASelectorTheOtherInputIsSwitchedOff) {
    struct Case {
        const char* what;
        std::map<std::string, bool> before;
        MixerInput input;
        std::map<std::string, bool> after;
    };
    const Case cases[] = {
        {"line chosen",
         {{"Line", false}, {"Mic", true}},
         MixerInput::Line,
         {{"Line", true}, {"Mic", false}}},
        {"microphone chosen",
         {{"Line", true}, {"Mic", false}},
         MixerInput::Microphone,
         {{"Line", false}, {"Mic", true}}},
        {"both on before",
         {{"Line In", true}, {"Microphone", true}},
         MixerInput::Microphone,
         {{"Line In", false}, {"Microphone", true}}},
        // Every element of the other input goes off, not only the first one found.
        {"two microphones",
         {{"Aux", false}, {"Mic", true}, {"Front Mic", true}},
         MixerInput::Line,
         {{"Aux", true}, {"Mic", false}, {"Front Mic", false}}},
        {"no other input", {{"Line", false}}, MixerInput::Line, {{"Line", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelCard card;
        card.switches = c.before;
        ASSERT_TRUE(chooseRecordingSource(card, c.input));
        EXPECT_EQ(card.switches, c.after);
    }

    // A selector without the wanted input is passed over for the switches.
    ModelCard card;
    card.selectors["Capture Source"] = {{"Mic", "CD"}, {0, 0}};
    card.switches = {{"Line", false}, {"Mic", true}};
    ASSERT_TRUE(chooseRecordingSource(card, MixerInput::Line));
    EXPECT_EQ(card.switches, (std::map<std::string, bool>{{"Line", true}, {"Mic", false}}));
    EXPECT_EQ(card.selectors["Capture Source"].channels, (std::vector<int>{0, 0}));
}

TEST(RecordingSource, ACardWithoutTheSourceIsRefusedAndLeftAsItWas) {
    ModelCard card;
    card.plain = {"Line", "Capture"};  // a line input with playback controls only
    card.switches = {{"Mic", true}};
    EXPECT_FALSE(chooseRecordingSource(card, MixerInput::Line));
    EXPECT_TRUE(card.switches.at("Mic"));
    ModelCard empty;
    EXPECT_FALSE(chooseRecordingSource(empty, MixerInput::Microphone));

    // A refusal of the card reaches the caller.
    ModelCard refusing;
    refusing.switches = {{"Line", false}, {"Mic", true}};
    refusing.failing = {"Mic"};
    EXPECT_THROW(chooseRecordingSource(refusing, MixerInput::Line), MixerError);
}

}  // namespace
}  // namespace zvt
