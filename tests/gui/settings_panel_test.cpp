// The settings panel of the recorder's window, offscreen: opening and closing in place of the
// displays, its two arrangements, saving per station, the restart notice, refused numbers, the
// guards while recording, renaming, the station switch, the format lists and the mixer controls.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>

#include "core/archive/format_catalogue.h"
#include "core/lang/language_file.h"
#include "tests/gui/fake_mixer.h"
#include "tests/gui/recorder_window_fixture.h"
#include "widgets/clickable_label.h"

namespace zvt::test {
namespace {

// Compared exactly against captured message texts. The guard test expects it three times, once for
// each control used while recording.
const QString kStopFirst = QStringLiteral("É necessário parar a gravação para efetuar alterações!");
// The restart notice. The station-count test counts it to show that every save after a count
// change repeats it, not only the first.
const QString kRestart =
    QStringLiteral("Reinicie o Aplicativo para que as alterações tenham efeito");

// Reads the whole file as raw bytes. The refused-number test compares cfg.ini byte for byte with
// the text before the save, to prove that a refused save writes nothing.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Two cards and no sound server: the ALSA case, where the panel shows its mixer controls.
class CardsBackend : public CaptureBackend {
  public:
    // The default list holds two cards. The fixture still supplies a FakeMixer, so the panel's
    // mixer controls have something to act on.
    CardsBackend() = default;
    explicit CardsBackend(std::vector<CaptureDevice> devices) : devices_(std::move(devices)) {}
    std::vector<CaptureDevice> listDevices() override { return devices_; }
    // Any attempt to record through this backend throws, so the tests that use it exercise only
    // device listing and the mixer.
    std::unique_ptr<CaptureStream> start(const CaptureDevice&, FrameRing&) override {
        throw CaptureError("no capture in this test");
    }

  private:
    // The third field is the mixer card that a device position maps to. The start-up test relies
    // on this: stored Placa 2 resolves through its device list to card 1.
    std::vector<CaptureDevice> devices_ = {{"plughw:0,0", "Placa A", 0},
                                           {"plughw:1,0", "OmniaAX", 1}};
};

class SettingsPanelTest : public RecorderWindowTest {
  protected:
    // Two stations with their own folders and an old backup folder each.
    void writeTwoStations(std::vector<SettingChange> more = {}) {
        // Station R2 gets its own name; R1 keeps the default "Emissora1". Entries in `more` are
        // written after these, in order, so they can override a key such as Copia R1.
        std::vector<SettingChange> changes = {
            {"Geral", "Emissoras", "2"},
            {"Local", "R1", (home / "R1").string()},
            {"Local", "R2", (home / "R2").string()},
            {"LocalCopia", "R1", "/old/r1"},
            {"LocalCopia", "R2", "/old/r2"},
            {"Emissoras", "R2", "Radio Dois"},
        };
        changes.insert(changes.end(), more.begin(), more.end());
        writeSettings(changes);
        // The station folders are created after the settings are written, so the window finds them
        // when it opens.
        std::filesystem::create_directories(home / "R1");
        std::filesystem::create_directories(home / "R2");
    }
    // Reads cfg.ini from disk on every call, not the window's settings in memory. It therefore
    // shows what a save actually wrote, which can differ from what was applied.
    std::string cfg(const char* section, const char* key) const {
        return ProfileFile(home / "cfg.ini").readString(section, key);
    }
    // Emits the label's signal directly. The same signal closes an open panel, so calling this
    // while the panel is open would hide it and fail the assertion. An ASSERT inside a void helper
    // returns only from the helper, and the test continues.
    void openPanel() {
        emit child<ClickableLabel>("BConfig")->clicked();
        ASSERT_FALSE(child("PConfig")->isHidden());
    }
    void save() { child<QPushButton>("BGravaConfig")->click(); }
    // setCurrentIndex emits currentIndexChanged but not activated, which Qt emits only on user
    // interaction. The extra emit makes the panel react as it would to an operator's pick.
    void selectStation(int index) {
        auto* combo = child<QComboBox>("CBEmissora");
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // Presses the arrow button named `arrow` ("Up" or "Down") found inside the named up-down
    // widget.
    void click(const char* upDown, const char* arrow = "Up") {
        child(upDown)->findChild<QToolButton*>(QString::fromLatin1(arrow))->click();
    }
    // The message is decoded as UTF-8 and must match a captured text exactly; a substring does not
    // count.
    bool shown(const char* message) const {
        for (const ShownMessage& m : messages)
            if (m.text == QString::fromUtf8(message)) return true;
        return false;
    }
    // Counts exact matches so that a repeated message, such as the restart notice, can be checked
    // per save.
    int count(const QString& text) const {
        int n = 0;
        for (const ShownMessage& m : messages) n += m.text == text ? 1 : 0;
        return n;
    }
};

// The window must be shown because isVisible is false for every child of an unshown window.
// openPanel itself checks isHidden, which does not need this.
TEST_F(SettingsPanelTest, OpensInPlaceOfTheDisplaysAndClosesByBothButtons) {
    openWindow().show();
    const char* displayArea[] = {"PEqualizadores", "LFormato",  "LDias",
                                 "LTempo",         "LOcupado",  "LLivre",
                                 "ProgressEspaco", "SpinRadio", "LedLabelRadios"};
    auto displaysShown = [&](bool expected) {
        for (const char* name : displayArea) EXPECT_EQ(child(name)->isVisible(), expected) << name;
    };
    EXPECT_FALSE(child("PConfig")->isVisible());
    displaysShown(true);

    openPanel();
    displaysShown(false);
    child<QPushButton>("SpeedButton1")->click();
    EXPECT_TRUE(child("PFormatos")->isVisible());
    child<QPushButton>("BVoltarFormatos")->click();
    EXPECT_FALSE(child("PFormatos")->isVisible());
    // The formats list is reopened and the panel scrolled to 200, so that closing by BConfig is
    // checked to hide PFormatos as well. On reopening, the scroll position must be back at 0.
    child<QPushButton>("SpeedButton1")->click();
    auto* scroll = child<QScrollArea>("FundoConfig");
    scroll->verticalScrollBar()->setValue(200);

    emit child<ClickableLabel>("BConfig")->clicked();  // the same button closes it
    EXPECT_FALSE(child("PConfig")->isVisible());
    EXPECT_FALSE(child("PFormatos")->isVisible());
    displaysShown(true);

    openPanel();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    child<QPushButton>("BVoltarConfig")->click();
    EXPECT_FALSE(child("PConfig")->isVisible());
    displaysShown(true);
    EXPECT_TRUE(messages.empty());
}

TEST_F(SettingsPanelTest, TheSoundServerArrangementHidesTheMixerControls) {
    struct Case {
        bool soundServer;
        int stationHeight, backupTop, languageTop, updateTop, range;
    };
    // Without a sound server the station group grows by 146 (146 to 292). Each group below it
    // moves down by 144: backup 400 to 544, language 486 to 630, update button 544 to 688. The
    // scroll range grows by 146 (574 to 720).
    const Case cases[] = {{true, 146, 400, 486, 544, 574}, {false, 292, 544, 630, 688, 720}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soundServer ? "sound server" : "ALSA");
        if (!c.soundServer) mixer = std::make_unique<FakeMixer>();
        // A null backend stands for the sound-server arrangement. The cards backend stands for
        // ALSA, where PControles must be visible.
        openWindow(c.soundServer ? nullptr : std::make_unique<CardsBackend>()).show();
        openPanel();
        EXPECT_EQ(child("PControles")->isVisible(), !c.soundServer);
        EXPECT_TRUE(child("BDefinirControles")->isVisibleTo(child("GroupPersonalizar")));
        EXPECT_EQ(child("GroupPersonalizar")->height(), c.stationHeight);
        EXPECT_EQ(child("GroupCopia")->y(), c.backupTop);
        EXPECT_EQ(child("GroupIdioma")->y(), c.languageTop);
        EXPECT_EQ(child("btnVerificarAtualizacoes")->y(), c.updateTop);
        EXPECT_EQ(child("FundoConfigContent")->height(), c.range);
        // Closes this case's window before the next case opens its own. cfg.ini stays in place
        // between cases.
        window.reset();
    }
}

TEST_F(SettingsPanelTest, SavingWritesOnlyTheSelectedStationAndAppliesItWhenIdle) {
    writeTwoStations();
    openWindow();
    openPanel();
    // Picks the second station, so the save must write only R2's keys. R1's keys keep their
    // earlier values, which the later cases check.
    selectStation(1);
    EXPECT_EQ(window->controller().currentStation(), 1);
    EXPECT_EQ(child<QLineEdit>("EdLocal")->text().toStdString(), (home / "R2").string());
    const std::string newFolder = (home / "novo").string();
    child<QLineEdit>("EdLocal")->setText(QString::fromStdString(newFolder));
    child<QComboBox>("CBCanal")->setCurrentIndex(2);
    child<QComboBox>("CBFormato")->setCurrentIndex(13);
    child<QLineEdit>("DiasGravar")->setText("45");
    child<QLineEdit>("TempoGravar")->setText("20");
    child<QCheckBox>("CBGravar")->setChecked(true);
    child<QCheckBox>("CBPrioridade")->setChecked(true);
    const std::string r1Before = cfg("Local", "R1");
    save();
    // The streamed text is built only when the expectation fails, so front() is read only when
    // messages is not empty.
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();

    struct Case {
        const char* section;
        const char* key;
        std::string value;
    };
    // Global keys take the typed values: format 13, 45 days. iIdioma is "-1" because the language
    // list is empty here and an empty QComboBox has current index -1.
    const Case cases[] = {
        {"Local", "R2", newFolder},
        {"Canal", "R2", "2"},
        {"Emissoras", "R2", "Radio Dois"},
        {"Copia", "R2", "N"},
        {"LocalCopia", "R2", "/old/r2"},
        {"Gravacao", "Formato", "13"},
        {"Geral", "DiasRec", "45"},
        {"Geral", "Emissoras", "2"},
        {"System", "iIdioma", "-1"},
        {"Local", "R1", r1Before},
        {"Canal", "R1", "0"},
        {"LocalCopia", "R1", "/old/r1"},
        {"Emissoras", "R1", "Emissora1"},
    };
    for (const Case& c : cases) EXPECT_EQ(cfg(c.section, c.key), c.value) << c.section << c.key;

    // The idle station takes its new folder and channel at once; the format waits for a restart.
    const StationSettings& r2 = window->controller().settings().stations[1];
    // Immediately after the save, the idle station R2 uses the typed folder, and its panning is 0
    // for channel index 2.
    EXPECT_EQ(r2.local, newFolder);
    EXPECT_EQ(r2.panning, 0);
    // The running format and segment length keep their start-up values: format "4", and 600000 ms,
    // which is 10 minutes × 60000 rather than the saved 20. Even so, no restart is marked pending.
    EXPECT_EQ(window->controller().settings().formato, "4");
    EXPECT_EQ(window->controller().settings().segmentMs, 600000);
    EXPECT_FALSE(window->settingsPanel().restartPending());

    // Reopened, the panel shows the start-up values of the global settings again.
    child<QPushButton>("BVoltarConfig")->click();
    openPanel();
    // Reopening reloads the start-up global values (index 4, 30, 10, unchecked), not the saved 13,
    // 45 and 20. The station folder shows the new one because it was applied.
    EXPECT_EQ(child<QComboBox>("CBFormato")->currentIndex(), 4);
    EXPECT_EQ(child<QLineEdit>("DiasGravar")->text(), "30");
    EXPECT_EQ(child<QLineEdit>("TempoGravar")->text(), "10");
    EXPECT_FALSE(child<QCheckBox>("CBGravar")->isChecked());
    EXPECT_EQ(child<QLineEdit>("EdLocal")->text().toStdString(), newFolder);
}

// Backup starts on for R1 through the override passed to writeTwoStations.
TEST_F(SettingsPanelTest, BackupOffGreysTheFolderAndKeepsTheOldOne) {
    writeTwoStations({{"Copia", "R1", "S"}});
    openWindow();
    openPanel();
    auto* copy = child<QCheckBox>("CBCopia");
    auto* folder = child<QLineEdit>("EdLocalCopia");
    EXPECT_TRUE(copy->isChecked());
    EXPECT_TRUE(folder->isEnabled());
    EXPECT_EQ(folder->text(), "/old/r1");
    copy->setChecked(false);
    EXPECT_FALSE(folder->isEnabled());
    EXPECT_EQ(folder->text(), "/old/r1");
    // Text typed while the folder box is greyed out is not saved: LocalCopia keeps /old/r1, while
    // the off choice (Copia "N") is both written and applied at once.
    folder->setText("/typed/while/off");
    save();
    EXPECT_EQ(cfg("Copia", "R1"), "N");
    EXPECT_EQ(cfg("LocalCopia", "R1"), "/old/r1");
    EXPECT_EQ(window->controller().settings().stations[0].copia, "N");
    copy->setChecked(true);
    EXPECT_TRUE(folder->isEnabled());
}

// With two stations running, typing 1 writes the new count, shows the restart notice once and
// marks a restart pending.
TEST_F(SettingsPanelTest, AStationCountChangeAsksForARestartAtEverySaveAndAppliesNothing) {
    writeTwoStations();
    openWindow();
    openPanel();
    child<QLineEdit>("EdEmissoras")->setText("1");
    save();
    EXPECT_EQ(cfg("Geral", "Emissoras"), "1");
    EXPECT_EQ(count(kRestart), 1);
    EXPECT_TRUE(window->settingsPanel().restartPending());

    // Back to the running count: still pending, still nothing applied.
    child<QLineEdit>("EdEmissoras")->setText("2");
    child<QLineEdit>("EdLocal")->setText(QString::fromStdString((home / "other").string()));
    save();
    EXPECT_EQ(count(kRestart), 2);
    EXPECT_EQ(cfg("Local", "R1"), (home / "other").string());
    EXPECT_EQ(window->controller().settings().stations[0].local, (home / "R1").string());
}

TEST_F(SettingsPanelTest, RefusedTypedNumbersNameTheFieldAndLeaveTheFileAlone) {
    openWindow();
    const std::string before = fileText(home / "cfg.ini");
    struct Case {
        const char* edit;
        const char* typed;
        const char* key;
    };
    // The refused inputs are a non-number, a negative number, and a station count of 3. The
    // warning must name the cfg.ini key rather than the edit box.
    const Case cases[] = {{"DiasGravar", "trinta", "DiasRec"},
                          {"TempoGravar", "-5", "TempoRec"},
                          {"EdEmissoras", "3", "Emissoras"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Closing and opening again reloads the start-up values.
        if (!child("PConfig")->isHidden()) emit child<ClickableLabel>("BConfig")->clicked();
        openPanel();
        // The count is set to 1 first so that only the case's own field is refused. The third case
        // then overwrites EdEmissoras itself.
        child<QLineEdit>("EdEmissoras")->setText("1");
        child<QLineEdit>(c.edit)->setText(c.typed);
        messages.clear();
        save();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].kind, MessageKind::Warning);
        EXPECT_TRUE(messages[0].text.contains(c.key)) << messages[0].text.toStdString();
        EXPECT_EQ(fileText(home / "cfg.ini"), before);
        EXPECT_FALSE(window->settingsPanel().restartPending());
    }
}

TEST_F(SettingsPanelTest, GuardsRefuseChangesWhileRecording) {
    // Backup is off for R1, so starting a recording with the default settings needs no backup
    // folder.
    writeSettings({{"Copia", "R1", "N"}});
    openWindow();
    openPanel();
    // While idle, the arrow raises TempoGravar from 10 to 11. The Down arrow brings it back to 10
    // before recording starts.
    click("UpDown2");
    EXPECT_EQ(child<QLineEdit>("TempoGravar")->text(), "11") << "idle: the arrow works";
    click("UpDown2", "Down");

    window->startRecording();
    ASSERT_TRUE(window->controller().isRecording()) << messages.back().text.toStdString();
    // Each of these three actions is refused with kStopFirst, and the fields keep 10 and 1.
    click("UpDown2");
    click("UpEmissoras");
    child<QToolButton>("EdLocalBrowse")->click();  // refused before any folder browser opens
    EXPECT_EQ(count(kStopFirst), 3);
    EXPECT_EQ(child<QLineEdit>("TempoGravar")->text(), "10");
    EXPECT_EQ(child<QLineEdit>("EdEmissoras")->text(), "1");

    // Saving still works: written to the file, but the recording station keeps its folder; the
    // backup choice applies at once.
    const std::string oldFolder = window->controller().settings().stations[0].local;
    child<QLineEdit>("EdLocal")->setText(QString::fromStdString((home / "later").string()));
    child<QCheckBox>("CBCopia")->setChecked(true);
    child<QLineEdit>("EdLocalCopia")->setText(QString::fromStdString((home / "copia").string()));
    // A save during recording writes the new folder to the file but leaves the recording station's
    // folder unchanged. The backup choice and backup folder take effect at once.
    save();
    EXPECT_EQ(cfg("Local", "R1"), (home / "later").string());
    EXPECT_EQ(window->controller().settings().stations[0].local, oldFolder);
    EXPECT_EQ(window->controller().settings().stations[0].copia, "S");
    EXPECT_EQ(window->controller().settings().stations[0].localCopia, (home / "copia").string());
    // Recording is stopped before the test ends, so the window is idle when TearDown closes it.
    window->stopRecording();
}

TEST_F(SettingsPanelTest, RenamingFoldsAccentsAndIsSavedWithTheNextGravar) {
    // The prompt must show the station's current name. The returned name checks folding: "Rádio
    // Íris Nº 1 Ação España" becomes "Radio Iris No 1 Acao España", where ñ is kept and Nº becomes
    // No.
    askText = [](const QString& title, const QString& label, const QString& text) {
        EXPECT_EQ(title, "Emissora");
        EXPECT_EQ(label, "Nome da Emissora");
        EXPECT_EQ(text, "Emissora1");
        return QStringLiteral("Rádio Íris Nº 1 Ação España");
    };
    openWindow();
    openPanel();
    child<QToolButton>("SpeedButton2")->click();
    const QString folded = QStringLiteral("Radio Iris No 1 Acao España");
    EXPECT_EQ(child<QComboBox>("CBEmissora")->currentText(), folded);
    EXPECT_EQ(child("LedLabelRadios")->property("text").toString(), folded);
    // Renaming changes the combo box and the display only. cfg.ini changes at the next Gravar.
    EXPECT_EQ(cfg("Emissoras", "R1"), "Emissora1") << "not before Gravar";
    save();
    EXPECT_EQ(cfg("Emissoras", "R1"), folded.toStdString());
}

TEST_F(SettingsPanelTest, TheStationSwitchMovesTheDisplaysAndThePanelFollows) {
    writeTwoStations();
    openWindow();
    auto* spin = child<QSpinBox>("SpinRadio");
    // With two stations the spin box covers positions 0 and 1, so position 1 is the second
    // station.
    EXPECT_EQ(spin->maximum(), 1);
    spin->setValue(1);
    EXPECT_EQ(window->controller().currentStation(), 1);
    EXPECT_EQ(child("LedLabelRadios")->property("text").toString(), "Radio Dois");
    openPanel();
    EXPECT_EQ(child<QComboBox>("CBEmissora")->currentIndex(), 1);
    EXPECT_EQ(child<QLineEdit>("EdLocal")->text().toStdString(), (home / "R2").string());
    EXPECT_EQ(child<QComboBox>("CBCanal")->currentIndex(), 1);
    child<QComboBox>("CBCanal")->setCurrentIndex(0);
    // The save writes the channel of the station the spin box selected, R2. R1's channel stays
    // "0".
    save();
    EXPECT_EQ(cfg("Canal", "R2"), "0");
    EXPECT_EQ(cfg("Canal", "R1"), "0");
    spin->setValue(0);
    EXPECT_EQ(window->controller().currentStation(), 0);
    EXPECT_EQ(child("LedLabelRadios")->property("text").toString(), "Emissora1");
}

TEST_F(SettingsPanelTest, FormatListAndCaptionFollowTheStoredFormat) {
    struct Case {
        const char* formato;
        int shownIndex;
        const char* caption;
    };
    // A stored format outside 0..13, here "14", falls back to format 4. Its caption and list
    // position are those of 64 Kbps, and a warning names the bad value.
    const Case cases[] = {{"0", 0, "MP3: 32 Kbps, Stereo"},
                          {"4", 4, "MP3: 64 Kbps, Stereo"},
                          {"13", 13, "MP3: 320 Kbps, Stereo"},
                          {"14", 4, "MP3: 64 Kbps, Stereo"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formato);
        writeSettings({{"Gravacao", "Formato", c.formato}});
        openWindow();
        // The caption beside the displays is the format text preceded by exactly 20 spaces.
        EXPECT_EQ(child("LFormato")->property("text").toString(),
                  QString(20, QLatin1Char(' ')) + QString::fromLatin1(c.caption));
        openPanel();
        EXPECT_EQ(child<QComboBox>("CBFormato")->currentIndex(), c.shownIndex);
        EXPECT_EQ(child<QComboBox>("CBFormato")->count(), 14);
        window.reset();
    }
    EXPECT_TRUE(
        shown("cfg.ini [Gravacao] Formato is '14', outside 0..13; the default format 4 "
              "(\"MP3:  64 kbps\") is used."));

    // This window opens over the last case's cfg.ini, which still holds format 14. Only the list
    // texts are checked here.
    openWindow();
    auto* list = child<QTreeWidget>("ListFormatos");
    ASSERT_EQ(list->topLevelItemCount(), 14);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("  MP3:  32 Kbps  -  10 GB / Mês"));
    EXPECT_EQ(list->topLevelItem(13)->text(0), QStringLiteral("  MP3: 320 Kbps  -  95 GB / Mês"));
    EXPECT_EQ(child<QComboBox>("CBFormato")->itemText(0), "MP3:  32 kbps");
}

TEST_F(SettingsPanelTest, TheMixerFollowsTheCardListTheStationAndTheSave) {
    auto fake = std::make_unique<FakeMixer>();
    FakeMixer& card = *fake;
    mixer = std::move(fake);
    writeSettings({{"Placa", "R1", "0"}, {"Controle", "R1", "0"}});
    // The settings place station 1 on device 0 with control 0, so start-up binds mixer card 0 and
    // makes the line input the source.
    openWindow(std::make_unique<CardsBackend>());
    ASSERT_TRUE(card.isOpen()) << "bound to card 0 at start";
    EXPECT_EQ(card.source[0], MixerInput::Line);
    openPanel();
    auto* cards = child<QComboBox>("CBPlacas");
    ASSERT_EQ(cards->count(), 2);
    EXPECT_EQ(cards->itemText(0), "Placa A");

    // The record knob writes its value to the (card, input) pair of the bound card. For example,
    // 70 is stored for card 0, Line.
    child<QDial>("VolumeRec")->setValue(70);
    EXPECT_EQ((card.record[{0, MixerInput::Line}]), 70);
    child<QCheckBox>("CBLineIn")->setChecked(false);
    EXPECT_FALSE((card.muted[{0, MixerInput::Line}]));

    // Per the checks below, selecting position 1 keeps the mixer bound and position 0 releases it.
    // A released mixer records no monitor level for the knob.
    cards->setCurrentIndex(1);  // "OmniaAX": the mixer stays bound
    EXPECT_TRUE(card.isOpen());
    cards->setCurrentIndex(0);  // any other card releases it: the knobs do nothing
    EXPECT_FALSE(card.isOpen());
    child<QDial>("VolumePlay")->setValue(10);
    EXPECT_EQ(card.monitor.count({0, MixerInput::Line}), 0u);

    // Saving binds the card of the station's input again and makes the microphone the source.
    cards->setCurrentIndex(1);
    child<QComboBox>("CBControle")->setCurrentIndex(1);
    save();
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    EXPECT_EQ(cfg("Placa", "R1"), "1");
    EXPECT_EQ(cfg("Controle", "R1"), "1");
    ASSERT_TRUE(card.isOpen());
    EXPECT_EQ(card.card_, 1);
    EXPECT_EQ(card.source[1], MixerInput::Microphone);
    child<QDial>("VolumeRec")->setValue(33);
    EXPECT_EQ((card.record[{1, MixerInput::Microphone}]), 33);
}

// A card that fails under the knobs (unplugged, an ALSA error) costs one message, never the
// program: the mixer is released and the controls rest until the next bind.
TEST_F(SettingsPanelTest, AFailingCardShowsOneMessageAndTheWindowCarriesOn) {
    auto fake = std::make_unique<FakeMixer>();
    FakeMixer& card = *fake;
    mixer = std::move(fake);
    // Both stations use device 0, so switching station later rebinds the same card once the
    // failure is cleared.
    writeTwoStations({{"Placa", "R1", "0"}, {"Placa", "R2", "0"}});
    openWindow(std::make_unique<CardsBackend>());
    openPanel();
    ASSERT_TRUE(card.isOpen());

    struct Control {
        const char* what;
        std::function<void()> act;
    };
    const Control controls[] = {
        {"VolumeRec", [&] { child<QDial>("VolumeRec")->setValue(71); }},
        {"VolumePlay", [&] { child<QDial>("VolumePlay")->setValue(12); }},
        {"CBLineIn", [&] { child<QCheckBox>("CBLineIn")->toggle(); }},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.what);
        messages.clear();
        // Each control is tried against a failing card. It must give one Critical message carrying
        // the failure text and must release the mixer.
        card.failure = "hw:0: No such device";
        c.act();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].kind, MessageKind::Critical);
        EXPECT_EQ(messages[0].text, "hw:0: No such device");
        EXPECT_FALSE(card.isOpen()) << "released";
        // The knobs go on turning without a card: nothing more is shown.
        child<QDial>("VolumeRec")->setValue(40);
        child<QDial>("VolumePlay")->setValue(41);
        child<QCheckBox>("CBLineIn")->toggle();
        EXPECT_EQ(messages.size(), 1u);

        // The card is back: selecting the station binds it again and the knobs act on it.
        card.failure.reset();
        selectStation(1);
        ASSERT_TRUE(card.isOpen());
        child<QDial>("VolumeRec")->setValue(66);
        EXPECT_EQ((card.record[{0, MixerInput::Line}]), 66);
        EXPECT_EQ(messages.size(), 1u);
        selectStation(0);
    }

    // Saving with a failing card: the message, and the settings are written all the same.
    messages.clear();
    // A save while the card fails still writes DiasRec, shows the failure text, and leaves the
    // mixer released.
    card.failure = "hw:0: No such device";
    child<QLineEdit>("DiasGravar")->setText("12");
    save();
    EXPECT_EQ(cfg("Geral", "DiasRec"), "12");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].text, "hw:0: No such device");
    EXPECT_FALSE(card.isOpen());
}

// Start-up binds the mixer of the card that station 1 records from, through the same mapping
// as the panel, and makes its input the recording source; a card that fails is shown once.
TEST_F(SettingsPanelTest, StartUpDrivesTheMixerOfStationOnesCard) {
    const std::vector<CaptureDevice> devices = {{"plughw:0,0", "Placa A", 0},
                                                {"usb-mic", "Microfone USB", -1},
                                                {"plughw:1,1", "Placa B entrada 2", 1}};
    struct Case {
        const char* placa;
        const char* controle;
        int card;  // -1: none bound
        MixerInput source;
        const char* failure;  // of the card, or the message shown
    };
    // Stored Placa is a device position. Position 2 maps through its device to card 1. Position 1
    // is the USB device with card -1, so its own number, 1, is used. Position 7 is not in the
    // list, so card 7 is tried, has no mixer, and only the message appears.
    const Case cases[] = {
        {"0", "0", 0, MixerInput::Line, nullptr},
        {"2", "1", 1, MixerInput::Microphone, nullptr},  // the device's own mixer card
        {"1", "1", 1, MixerInput::Microphone, nullptr},  // unknown: the card of that number
        {"7", "0", -1, MixerInput::Line, "no mixer for card 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placa);
        // Removes the previous case's file before this case writes its own.
        std::filesystem::remove(home / "cfg.ini");
        writeSettings({{"Placa", "R1", c.placa}, {"Controle", "R1", c.controle}});
        auto fake = std::make_unique<FakeMixer>();
        FakeMixer& card = *fake;
        mixer = std::move(fake);
        messages.clear();
        openWindow(std::make_unique<CardsBackend>(devices));
        if (c.card < 0) {
            EXPECT_FALSE(card.isOpen());
            ASSERT_EQ(std::count_if(messages.begin(), messages.end(),
                                    [&](const ShownMessage& m) {
                                        return m.text == QString::fromLatin1(c.failure);
                                    }),
                      1);
        } else {
            ASSERT_TRUE(card.isOpen());
            EXPECT_EQ(card.card_, c.card);
            EXPECT_EQ(card.source[c.card], c.source);
            EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
            // Selecting the station in the panel binds the very same card.
            openPanel();
            // The open log is cleared so that selecting station 0 must open exactly one card, the
            // one bound at start-up.
            card.opened.clear();
            selectStation(0);
            EXPECT_EQ(card.opened, (std::vector<int>{c.card}));
        }
        window.reset();
    }

    // A card that fails at start-up: one warning, and the window opens.
    auto fake = std::make_unique<FakeMixer>();
    fake->failure = "hw:0: snd_mixer_load failed";
    mixer = std::move(fake);
    // Without cfg.ini, openWindow writes the defaults before opening.
    std::filesystem::remove(home / "cfg.ini");
    messages.clear();
    openWindow(std::make_unique<CardsBackend>());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(messages[0].text, "hw:0: snd_mixer_load failed");
    openPanel();
}

// Entries chosen from code switch nothing (picking one is in recorder_language_test); the
// selected position is what "Gravar" stores.
TEST_F(SettingsPanelTest, LanguageIsHandedOnAndSaved) {
    openWindow();
    SettingsPanel& panel = window->settingsPanel();
    // The panel is handed no language entries here, so the list starts empty and the first save
    // stores -1.
    EXPECT_EQ(panel.languageList()->count(), 0);
    openPanel();
    save();
    EXPECT_EQ(cfg("System", "iIdioma"), "-1");

    // Entries added from code and a changed selection activate no language, yet the save stores
    // the selected position, 1.
    panel.languageList()->addItem(QStringLiteral("português (Brasil)"), 1046);
    panel.languageList()->addItem(QStringLiteral("English (United States)"), 1033);
    panel.languageList()->setCurrentIndex(1);
    EXPECT_EQ(lang::processLanguage().active(), nullptr);
    save();
    EXPECT_EQ(cfg("System", "iIdioma"), "1");
}

}  // namespace
}  // namespace zvt::test
