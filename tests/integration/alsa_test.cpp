// The ALSA code against real devices: the machine's first card where one exists, and the sound
// server's ALSA devices ("pulse"): its mixer, whose one capture control is "Capture", and its
// capture PCM, which records the test server's default source, the null sink's monitor.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "core/audio/wav_file.h"
#include "tests/support/test_support.h"

#include "core/audio/capture.h"
#include "core/audio/mixer.h"

namespace zvt {
namespace {

TEST(AlsaMixer, TheSoundServersMixerSetsAndRestoresTheRecordingLevel) {
    std::unique_ptr<Mixer> mixer = makeAlsaMixer("pulse");
    try {
        mixer->open(0);
    } catch (const MixerError& e) {
        GTEST_SKIP() << "no ALSA mixer for the sound server here: " << e.what();
    }
    ASSERT_TRUE(mixer->isOpen());
    const std::optional<int> before = mixer->recordLevel(MixerInput::Line);
    ASSERT_TRUE(before.has_value()) << "the sound server's mixer has a Capture level";
    mixer->setRecordLevel(MixerInput::Line, 40);
    EXPECT_NEAR(*mixer->recordLevel(MixerInput::Line), 40, 1);
    // A fresh mixer reads the level back from the server.
    std::unique_ptr<Mixer> second = makeAlsaMixer("pulse");
    second->open(0);
    EXPECT_NEAR(*second->recordLevel(MixerInput::Line), 40, 1);
    mixer->setRecordLevel(MixerInput::Line, *before);
    EXPECT_NEAR(*mixer->recordLevel(MixerInput::Line), *before, 1);

    // It has no line or microphone input of its own: no monitor controls, and selecting a
    // recording source is a clear error.
    EXPECT_EQ(mixer->monitorLevel(MixerInput::Line), std::nullopt);
    EXPECT_EQ(mixer->monitorMuted(MixerInput::Microphone), std::nullopt);
    EXPECT_THROW(mixer->selectRecordingSource(MixerInput::Microphone), MixerError);
    mixer->close();
    EXPECT_FALSE(mixer->isOpen());
}

TEST(AlsaMixer, TheMachinesFirstCard) {
    std::unique_ptr<Mixer> mixer = makeAlsaMixer();
    if (!std::filesystem::exists("/dev/snd/controlC0")) {
        EXPECT_THROW(mixer->open(0), MixerError);
        GTEST_SKIP() << "this machine has no sound card; opening card 0 is refused";
    }
    mixer->open(0);
    EXPECT_TRUE(mixer->isOpen());
}

TEST(AlsaMixer, AMissingCardIsRefusedWithItsName) {
    std::unique_ptr<Mixer> mixer = makeAlsaMixer();
    try {
        mixer->open(31);
        FAIL() << "card 31 opened";
    } catch (const MixerError& e) {
        EXPECT_NE(std::string(e.what()).find("hw:31"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(mixer->isOpen());
}

TEST(AlsaCapture, ListsOnlyRealCaptureDevices) {
    // Without sound cards the list is empty; with cards every entry names its card.
    for (const CaptureDevice& d : makeAlsaCaptureBackend()->listDevices()) {
        EXPECT_EQ(d.id.rfind("plughw:", 0), 0u) << d.id;
        EXPECT_GE(d.mixerCard, 0);
        EXPECT_FALSE(d.description.empty());
    }
}

TEST(AlsaCapture, CapturesThroughAnAlsaDevice) {
    using namespace std::chrono_literals;
    test::TempDir dir;
    writeWavFile(dir / "tone.wav", test::makeTone(440.0, 1000.0, -12.0, 44100 * 3));
    FrameRing ring(1 << 20);
    std::unique_ptr<CaptureStream> stream;
    try {
        stream = makeAlsaCaptureBackend()->start({"pulse", "Sound server through ALSA", -1}, ring);
    } catch (const CaptureError& e) {
        GTEST_SKIP() << "no ALSA device for the sound server here: " << e.what();
    }
    std::string out;
    ASSERT_EQ(
        test::runCommand("paplay --device=air '" + (dir / "tone.wav").string() + "' 2>&1", &out), 0)
        << out;
    std::this_thread::sleep_for(500ms);
    stream->stop();
    EXPECT_FALSE(stream->failed()) << stream->failure();

    std::vector<pcm::Frame> captured(ring.writePosition() > ring.capacity()
                                         ? ring.capacity()
                                         : static_cast<std::size_t>(ring.writePosition()));
    captured.resize(ring.read(captured.data(), captured.size()));
    const std::size_t onset = test::firstSoundAt(captured);
    ASSERT_LT(onset + 66150, captured.size()) << "the tone never arrived";
    const std::size_t from = onset + 22050, to = from + 44100;
    EXPECT_NEAR(test::dominantFrequency(captured, 0, from, to), 440.0, 2.0);
    EXPECT_NEAR(test::dominantFrequency(captured, 1, from, to), 1000.0, 2.0);
    EXPECT_NEAR(test::toneLevelDbfs(captured, 0, 440.0, from, to), -12.0, 1.0);
}

TEST(AlsaCapture, StopsPromptlyWhenTheDeviceDeliversNothing) {
    using namespace std::chrono_literals;
    FrameRing ring(1 << 20);
    std::unique_ptr<CaptureStream> stream;
    try {
        stream = makeAlsaCaptureBackend()->start({"pulse", "Sound server through ALSA", -1}, ring);
    } catch (const CaptureError& e) {
        GTEST_SKIP() << "no ALSA device for the sound server here: " << e.what();
    }
    struct Resume {
        ~Resume() { test::runCommand("pactl suspend-sink air 0"); }
    } resume;
    // A suspended source delivers nothing: the reading thread waits for audio that never comes.
    ASSERT_EQ(test::runCommand("pactl suspend-sink air 1"), 0);
    std::this_thread::sleep_for(1s);
    const std::uint64_t before = ring.writePosition();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(ring.writePosition(), before) << "the suspended source still delivers";
    // stop() must not wait for audio: a generous limit, far beyond the reader's wait.
    auto stopped = std::async(std::launch::async, [&] { stream->stop(); });
    if (stopped.wait_for(10s) != std::future_status::ready) {
        test::runCommand("pactl suspend-sink air 0");  // lets a blocked read return
        FAIL() << "stop() waited for a device that delivers nothing";
    }
    EXPECT_FALSE(stream->failed()) << stream->failure();
}

TEST(SystemCapture, UsesTheSoundServerWhenOneAnswers) {
    auto backend = makeSystemCaptureBackend("zvt-tests");
    std::vector<CaptureDevice> devices = backend->listDevices();
    EXPECT_TRUE(backend->soundServer());
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices[0].description, "Monitor of Null Output");
}

}  // namespace
}  // namespace zvt
