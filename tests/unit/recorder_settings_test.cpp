// cfg.ini: the defaults written on first start, and the recorder's loading of the file.

#include "core/settings/recorder_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zvt {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty temporary folder that loadSettings uses as the program folder. It holds
// cfg.ini and, when they are created, the Audios station folders; putCfg and getCfg move the
// file's raw bytes.
class RecorderSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zvt-settings-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void putCfg(const std::string& bytes) const {
        std::ofstream(dir_ / "cfg.ini", std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string getCfg() const {
        const fs::path file = dir_ / "cfg.ini";
        std::string bytes(fs::file_size(file), '\0');
        std::ifstream(file, std::ios::binary)
            .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    fs::path dir_;
};

// One key of a cfg.ini written by a test; `value` nullopt leaves the key out.
struct Key {
    const char* section;
    const char* key;
    std::optional<std::string> value;
};

// A complete cfg.ini with two stations, in the order of a new file, with `changes` applied.
std::string cfgText(const std::vector<Key>& changes, const std::string& eol = "\n") {
    // The sections are listed contiguously because a header is written only when the section
    // changes. A key of an earlier section placed later would open a second copy of that section.
    std::vector<Key> keys = {
        {"Gravacao", "Formato", "4"},
        {"Geral", "AutoGravar", "S"},
        {"Geral", "MB Livres", "200"},
        {"Geral", "DiasRec", "30"},
        {"Geral", "TempoRec", "10"},
        {"Geral", "Prioridade", "N"},
        {"Geral", "Emissoras", "1"},
        {"System", "iIdioma", "-1"},
        {"System", "sVersao", ""},
        {"System", "sGuid", ""},
        {"Local", "R1", "/srv/a/R1"},
        {"Local", "R2", "/srv/a/R2"},
        {"Placa", "R1", "0"},
        {"Placa", "R2", "0"},
        {"Controle", "R1", "0"},
        {"Controle", "R2", "0"},
        {"Canal", "R1", "0"},
        {"Canal", "R2", "1"},
        {"Copia", "R1", "N"},
        {"Copia", "R2", "N"},
        {"LocalCopia", "R1", ""},
        {"LocalCopia", "R2", ""},
        {"Emissoras", "R1", "Emissora1"},
        {"Emissoras", "R2", "Emissora2"},
    };
    // A change replaces every key with that section and name. A change that matches no listed key
    // is dropped silently, so changes can only alter or remove these keys.
    for (const Key& change : changes) {
        for (Key& k : keys) {
            if (std::string(k.section) == change.section && std::string(k.key) == change.key) {
                k.value = change.value;
            }
        }
    }
    std::string text;
    std::string section;
    for (const Key& k : keys) {
        if (section != k.section) {
            section = k.section;
            text += "[" + section + "]" + eol;
        }
        // A nullopt value skips only the key line, so a section whose keys are all removed is
        // still written as a bare header, as [Geral] is when Emissoras is dropped.
        if (k.value) text += std::string(k.key) + "=" + *k.value + eol;
    }
    return text;
}

// With no cfg.ini in the folder, loadSettings writes the defaults, creates a folder per default
// station under Audios and then loads what it wrote.
TEST_F(RecorderSettingsTest, FirstStartWritesTheDefaultsAndComesUpWithThem) {
    RecorderSettings s;
    const LoadResult result = loadSettings(dir_, s);

    const std::string folder = dir_.string();
    // Local holds absolute paths under the program folder; every other key matches the base file
    // of cfgText.
    EXPECT_EQ(getCfg(),
              "[Gravacao]\n"
              "Formato=4\n"
              "[Geral]\n"
              "AutoGravar=S\n"
              "MB Livres=200\n"
              "DiasRec=30\n"
              "TempoRec=10\n"
              "Prioridade=N\n"
              "Emissoras=1\n"
              "[System]\n"
              "iIdioma=-1\n"
              "sVersao=\n"
              "sGuid=\n"
              "[Local]\n"
              "R1=" +
                  folder +
                  "/Audios/Emissora1\n"
                  "R2=" +
                  folder +
                  "/Audios/Emissora2\n"
                  "[Placa]\n"
                  "R1=0\n"
                  "R2=0\n"
                  "[Controle]\n"
                  "R1=0\n"
                  "R2=0\n"
                  "[Canal]\n"
                  "R1=0\n"
                  "R2=1\n"
                  "[Copia]\n"
                  "R1=N\n"
                  "R2=N\n"
                  "[LocalCopia]\n"
                  "R1=\n"
                  "R2=\n"
                  "[Emissoras]\n"
                  "R1=Emissora1\n"
                  "R2=Emissora2\n");
    // One folder is made for each station named in [Emissoras] of the default file, even though
    // only one station is counted.
    EXPECT_TRUE(fs::is_directory(dir_ / "Audios" / "Emissora1"));
    EXPECT_TRUE(fs::is_directory(dir_ / "Audios" / "Emissora2"));

    EXPECT_TRUE(result.ok()) << result.error;
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(s.numEmissoras, 1);
    EXPECT_EQ(s.formato, "4");
    // TempoRec 10 minutes × 60000 ms gives 600000.
    EXPECT_EQ(s.segmentMs, 600000);
    EXPECT_EQ(s.diasRec, "30");
    EXPECT_EQ(s.mbLivres, "200");
    EXPECT_TRUE(s.autoRecord());
    EXPECT_FALSE(s.priorityRequested);
    EXPECT_EQ(s.iIdioma, -1);
    EXPECT_EQ(s.stations[0].local, folder + "/Audios/Emissora1");
    EXPECT_EQ(s.stations[0].placaIndex, 0);
    // Canal 0 selects the left channel only, which is -16384 on the panning scale.
    EXPECT_EQ(s.stations[0].panning, -16384);
    EXPECT_EQ(s.stationListName(0), "Emissora1");
    // Emissoras=1, so the second station's entries are never loaded, even though the file defines
    // them.
    EXPECT_EQ(s.stations[1].nome, "");  // only the stations counted are loaded
}

TEST_F(RecorderSettingsTest, DefaultFoldersHaveNoTrailingOrDoubledSeparator) {
    // A trailing '/./' on the folder must not show up in the station paths that are written or
    // loaded.
    writeDefaultSettings(dir_.string() + "/./");
    RecorderSettings s;
    loadSettings(dir_, s);
    EXPECT_EQ(s.stations[0].local, dir_.string() + "/Audios/Emissora1");
}

TEST_F(RecorderSettingsTest, LoadsEachVariantOfTheFileAsTheRecorderUsesIt) {
    struct Case {
        const char* what;
        std::string file;
        std::string error;  // "" when loading completes
        // Names the file, section and key of the failed conversion, such as 'cfg.ini [Geral]
        // Emissoras'.
        std::string errorContext;
        // Each warning is checked by prefix only; the text after the prefix is covered by
        // WarningsSayWhatWasDone.
        std::vector<std::string> warningStarts;  // the start of each warning, in order
        // Runs on the settings after loading, including a load that stopped with an error. It is
        // nullptr when only the warnings matter.
        std::function<void(const RecorderSettings&)> check;
    };
    const std::vector<Case> cases = {
        {"lower-case flags count as no",
         cfgText({{"Geral", "AutoGravar", "s"}, {"Geral", "Prioridade", "s"}}),
         "",
         "",
         {},
         [](const RecorderSettings& s) {
             // Only an upper-case S turns a flag on.
             EXPECT_FALSE(s.autoRecord());
             EXPECT_FALSE(s.priorityRequested);
         }},
        {"priority requested",
         cfgText({{"Geral", "Prioridade", "S"}}),
         "",
         "",
         {},
         [](const RecorderSettings& s) { EXPECT_TRUE(s.priorityRequested); }},
        {"empty first name lists as 'Emissora 1'",
         cfgText({{"Emissoras", "R1", ""}}),
         "",
         "",
         {},
         [](const RecorderSettings& s) {
             EXPECT_EQ(s.stations[0].nome, "");
             // The empty name is kept as loaded, but the list shows a numbered fallback with a
             // space, unlike the default name Emissora1.
             EXPECT_EQ(s.stationListName(0), "Emissora 1");
         }},
        {"two stations",
         cfgText({{"Geral", "Emissoras", "2"},
                  {"Placa", "R2", "3"},
                  {"Canal", "R1", "2"},
                  {"Copia", "R2", "S"},
                  {"LocalCopia", "R2", "/mnt/copia"},
                  {"Emissoras", "R2", "Rádio Dois"}}),
         "",
         "",
         {},
         [](const RecorderSettings& s) {
             EXPECT_EQ(s.numEmissoras, 2);
             // Canal 2 means both channels (0), while the default Canal 1 of R2 gives right only
             // (16384).
             EXPECT_EQ(s.stations[0].panning, 0);
             EXPECT_EQ(s.stations[1].local, "/srv/a/R2");
             EXPECT_EQ(s.stations[1].placaIndex, 3);
             EXPECT_EQ(s.stations[1].panning, 16384);
             EXPECT_EQ(s.stations[1].copia, "S");
             EXPECT_EQ(s.stations[1].localCopia, "/mnt/copia");
             EXPECT_EQ(s.stationListName(1), "Rádio Dois");
         }},
        {"Windows-1252 with CRLF reads as UTF-8",
         cfgText({{"Emissoras", "R1",
                   "R\xE1"
                   "dio S\xE3o Jo\xE3o"},
                  {"Local", "R1", "/srv/m\xFAsica"}},
                 "\r\n"),
         "",
         "",
         {},
         [](const RecorderSettings& s) {
             // The file holds Windows-1252 bytes with CRLF ends, and the names and paths come out
             // as UTF-8.
             EXPECT_EQ(s.stations[0].nome, "Rádio São João");
             EXPECT_EQ(s.stations[0].local, "/srv/música");
             EXPECT_EQ(s.segmentMs, 600000);
         }},
        {"TempoRec 0 is one segment until stop",
         cfgText({{"Geral", "TempoRec", "0"}}),
         "",
         "",
         {},
         [](const RecorderSettings& s) { EXPECT_EQ(s.segmentMs, 0); }},
        {"iIdioma that is no number reads as -1 without an error",
         cfgText({{"System", "iIdioma", "x"}, {"System", "sVersao", "2.1"}}),
         "",
         "",
         {},
         [](const RecorderSettings& s) {
             // iIdioma is read with a fallback of -1 rather than a strict conversion, so bad text
             // raises no error and later keys such as sVersao still load.
             EXPECT_EQ(s.iIdioma, -1);
             EXPECT_EQ(s.sVersao, "2.1");
         }},

        // Conversion errors end loading at their step.
        {"Emissoras not a number: nothing after it is loaded",
         cfgText({{"Geral", "Emissoras", "x"}, {"System", "iIdioma", "3"}}),
         "'x' is not a valid integer value",
         "cfg.ini [Geral] Emissoras",
         {},
         [](const RecorderSettings& s) {
             EXPECT_EQ(s.formato, "4");  // the start-up copies come before
             // Loading stops at the failed Emissoras conversion. The count stays 0, no station or
             // System key is read, and the segment length keeps the value it held before the
             // TempoRec step.
             EXPECT_EQ(s.numEmissoras, 0);
             EXPECT_EQ(s.iIdioma, -1);
             EXPECT_EQ(s.stations[0].nome, "");
             EXPECT_EQ(s.segmentMs, 602000);
         }},
        {"Emissoras missing",
         cfgText({{"Geral", "Emissoras", std::nullopt}}),
         "'' is not a valid integer value",
         "cfg.ini [Geral] Emissoras",
         {},
         [](const RecorderSettings& s) { EXPECT_EQ(s.numEmissoras, 0); }},
        {"Placa of station 2 not a number: station 2 read, not converted",
         cfgText({{"Geral", "Emissoras", "2"}, {"Placa", "R2", "a"}}),
         "'a' is not a valid integer value",
         "cfg.ini [Placa] R2",
         {},
         [](const RecorderSettings& s) {
             // Station 1 finished converting before the Placa of station 2 failed. Station 2's
             // name was already read, but its device and panning stay unset.
             EXPECT_EQ(s.stations[0].panning, -16384);
             EXPECT_EQ(s.stations[1].nome, "Emissora2");
             EXPECT_FALSE(s.stations[1].placaIndex.has_value());
             EXPECT_FALSE(s.stations[1].panning.has_value());
             // The error ends loading before the TempoRec step, so the segment length keeps its
             // earlier value.
             EXPECT_EQ(s.segmentMs, 602000);
         }},
        {"Canal not a number",
         cfgText({{"Canal", "R1", "esquerdo"}}),
         "'esquerdo' is not a valid integer value",
         "cfg.ini [Canal] R1",
         {},
         [](const RecorderSettings& s) {
             // Placa is converted before Canal, so the device index is set while the panning is
             // not.
             EXPECT_EQ(s.stations[0].placaIndex, 0);
             EXPECT_FALSE(s.stations[0].panning.has_value());
         }},
        {"Controle of station 1 not a number",
         cfgText({{"Controle", "R1", "linha"}}),
         "'linha' is not a valid integer value",
         "cfg.ini [Controle] R1",
         {},
         [](const RecorderSettings& s) { EXPECT_EQ(s.segmentMs, 602000); }},
        {"Formato not a number",
         cfgText({{"Gravacao", "Formato", "mp3"}}),
         "'mp3' is not a valid integer value",
         "cfg.ini [Gravacao] Formato",
         {},
         [](const RecorderSettings& s) { EXPECT_EQ(s.segmentMs, 602000); }},
        {"TempoRec not a number: stations loaded, segment length as the window starts",
         cfgText({{"Geral", "TempoRec", "dez"}, {"Geral", "Prioridade", "S"}}),
         "'dez' is not a valid integer value",
         "cfg.ini [Geral] TempoRec",
         {},
         [](const RecorderSettings& s) {
             // The raw TempoRec text is stored before conversion. When the conversion fails, the
             // segment length stays 602000, the same value every error case here shows.
             EXPECT_EQ(s.tempoRec, "dez");
             EXPECT_EQ(s.stationListName(0), "Emissora1");
             EXPECT_EQ(s.segmentMs, 602000);
             EXPECT_FALSE(s.priorityRequested);  // the last step is not reached
         }},
        {"TempoRec beyond int",
         cfgText({{"Geral", "TempoRec", "99999999999"}}),
         "'99999999999' is not a valid integer value",
         "cfg.ini [Geral] TempoRec",
         {},
         [](const RecorderSettings& s) { EXPECT_EQ(s.segmentMs, 602000); }},

        // Out-of-range values are replaced, each with a warning.
        {"no stations becomes one",
         cfgText({{"Geral", "Emissoras", "0"}}),
         "",
         "",
         {"cfg.ini [Geral] Emissoras is '0'"},
         [](const RecorderSettings& s) {
             // Zero stations is raised to one, and that station is then loaded normally.
             EXPECT_EQ(s.numEmissoras, 1);
             EXPECT_EQ(s.stations[0].nome, "Emissora1");
         }},
        {"more than two stations becomes two",
         cfgText({{"Geral", "Emissoras", "5"}}),
         "",
         "",
         {"cfg.ini [Geral] Emissoras is '5'"},
         [](const RecorderSettings& s) {
             // Counts above two are capped at two, so both stations load.
             EXPECT_EQ(s.numEmissoras, 2);
             EXPECT_EQ(s.stations[1].nome, "Emissora2");
         }},
        {"Formato outside the catalogue",
         cfgText({{"Gravacao", "Formato", "14"}}),
         "",
         "",
         {"cfg.ini [Gravacao] Formato is '14'"},
         [](const RecorderSettings& s) { EXPECT_EQ(s.formato, "14"); }},
        {"Formato -1 as saved without a selection",
         cfgText({{"Gravacao", "Formato", "-1"}}),
         "",
         "",
         {"cfg.ini [Gravacao] Formato is '-1'"},
         nullptr},
        {"Canal outside 0..2 leaves the panning unset",
         cfgText({{"Canal", "R1", "3"}}),
         "",
         "",
         {"cfg.ini [Canal] R1 is '3'"},
         [](const RecorderSettings& s) { EXPECT_FALSE(s.stations[0].panning.has_value()); }},
        {"negative Placa selects no device",
         cfgText({{"Placa", "R1", "-1"}}),
         "",
         "",
         {"cfg.ini [Placa] R1 is '-1'"},
         [](const RecorderSettings& s) {
             // A negative Placa leaves no device selected and only warns. Canal is still
             // converted, so station 1 keeps left-only panning.
             EXPECT_FALSE(s.stations[0].placaIndex.has_value());
             EXPECT_EQ(s.stations[0].panning, -16384);
         }},
        {"negative TempoRec uses 10 minutes",
         cfgText({{"Geral", "TempoRec", "-5"}}),
         "",
         "",
         {"cfg.ini [Geral] TempoRec is '-5'"},
         [](const RecorderSettings& s) { EXPECT_EQ(s.segmentMs, 600000); }},
        {"TempoRec of one day is kept",
         cfgText({{"Geral", "TempoRec", "1440"}}),
         "",
         "",
         {},
         [](const RecorderSettings& s) { EXPECT_EQ(s.segmentMs, 1440LL * 60000); }},
        {"TempoRec above one day is cut to one day",
         cfgText({{"Geral", "TempoRec", "1441"}}),
         "",
         "",
         {"cfg.ini [Geral] TempoRec is '1441'"},
         [](const RecorderSettings& s) { EXPECT_EQ(s.segmentMs, 1440LL * 60000); }},
        {"several warnings in load order",
         cfgText({{"Geral", "Emissoras", "3"},
                  {"Canal", "R2", "9"},
                  {"Gravacao", "Formato", "99"},
                  {"Geral", "TempoRec", "-1"}}),
         "",
         "",
         {"cfg.ini [Geral] Emissoras is '3'", "cfg.ini [Canal] R2 is '9'",
          "cfg.ini [Gravacao] Formato is '99'", "cfg.ini [Geral] TempoRec is '-1'"},
         nullptr},
    };
    // Every case writes a complete file and loads it into fresh settings, so no value carries over
    // from the previous case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putCfg(c.file);
        RecorderSettings s;
        const LoadResult result = loadSettings(dir_, s);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.errorContext, c.errorContext);
        // ASSERT ends the test when the counts differ, so the loop below never reads past either
        // list.
        ASSERT_EQ(result.warnings.size(), c.warningStarts.size());
        for (std::size_t i = 0; i < c.warningStarts.size(); ++i) {
            // rfind with position 0 can only match at the start, which makes this a prefix test.
            EXPECT_EQ(result.warnings[i].rfind(c.warningStarts[i], 0), 0u) << result.warnings[i];
        }
        // Cases whose point is only the warnings pass nullptr and skip this step.
        if (c.check) c.check(s);
    }
}

TEST_F(RecorderSettingsTest, WarningsSayWhatWasDone) {
    // Formato 20 and TempoRec -3 are both out of range, so two warnings come in load order:
    // Formato first, then TempoRec.
    putCfg(cfgText({{"Gravacao", "Formato", "20"}, {"Geral", "TempoRec", "-3"}}));
    RecorderSettings s;
    const LoadResult result = loadSettings(dir_, s);
    ASSERT_EQ(result.warnings.size(), 2u);
    // The Formato warning must quote the catalogue label 'MP3:  64 kbps', spacing included, and
    // the TempoRec warning must give the 10 minutes it falls back to.
    EXPECT_NE(result.warnings[0].find("MP3:  64 kbps"), std::string::npos) << result.warnings[0];
    EXPECT_NE(result.warnings[1].find("10 minutes"), std::string::npos) << result.warnings[1];
}

TEST_F(RecorderSettingsTest, StationFolderThatCannotBeCreatedIsAWarningNotAFailure) {
    // A plain file named Audios blocks the creation of the station folders under it.
    std::ofstream(dir_ / "Audios") << "a file where the folder should be";
    RecorderSettings s;
    const LoadResult result = loadSettings(dir_, s);
    // On first start the folder failure becomes a warning naming the station path, and loading
    // still completes.
    EXPECT_TRUE(result.ok());
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("Audios/Emissora1"), std::string::npos);
    EXPECT_EQ(s.numEmissoras, 1);

    fs::remove(dir_ / "cfg.ini");
    // With cfg.ini gone, writing the defaults directly meets the same obstacle and throws instead
    // of warning.
    EXPECT_THROW(writeDefaultSettings(dir_), std::runtime_error);
}

TEST_F(RecorderSettingsTest, UnreadableFileIsAnError) {
    // A directory named cfg.ini cannot be read. Unlike conversion errors, which are returned in
    // LoadResult, this failure is thrown.
    fs::create_directory(dir_ / "cfg.ini");
    RecorderSettings s;
    EXPECT_THROW(loadSettings(dir_, s), std::runtime_error);
}

TEST(RecorderSettingsValues, IntegerConversionAndPanning) {
    // This is the message text that the loading cases above expect as their error.
    EXPECT_EQ(invalidIntegerMessage("abc"), "'abc' is not a valid integer value");
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    // Blanks around the number and a single sign are accepted. Decimals, currency signs, hex,
    // units, a doubled sign and anything past 2147483647 give no value.
    const std::vector<Case> cases = {
        {"0", 0},           {" 12 ", 12}, {"-7", -7},   {"+3", 3},      {"", {}},
        {"1.5", {}},        {"$10", {}},  {"0x10", {}}, {"10 min", {}}, {"2147483647", 2147483647},
        {"2147483648", {}}, {"--1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseInteger(c.text), c.value);
    }
    // Canal 0, 1 and 2 map to left only, right only and both. Any other value gives no panning, as
    // the Canal 3 loading case shows.
    EXPECT_EQ(panningForCanal(0), -16384);
    EXPECT_EQ(panningForCanal(1), 16384);
    EXPECT_EQ(panningForCanal(2), 0);
    EXPECT_EQ(panningForCanal(3), std::nullopt);
    EXPECT_EQ(panningForCanal(-1), std::nullopt);
}

}  // namespace
}  // namespace zvt
