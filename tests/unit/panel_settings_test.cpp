// The settings panel's save: which keys are written for which station, the check of typed
// numbers, and the folding of station names.

#include "core/settings/panel_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/settings/profile_file.h"
#include "core/settings/recorder_settings.h"
#include "tests/support/test_support.h"

namespace zvt {
namespace {

// Raw bytes of the file, used to show that a refused save leaves it byte for byte unchanged.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A complete, valid panel for station index 1. The saves below write it under keys "R2", so index
// `k` maps to key R<k+1> (index 0 writes "R1").
PanelValues station2Values() {
    PanelValues v;
    v.formato = 8;
    v.autoGravar = false;
    v.prioridade = true;
    v.diasRec = "45";
    v.tempoRec = "15";
    v.emissoras = "2";
    v.station = 1;
    v.local = "/srv/r2";
    v.placa = 1;
    v.controle = 1;
    v.canal = 2;
    v.nome = "Radio Dois";
    v.copia = true;
    v.localCopia = "/backup/r2";
    return v;
}

class PanelSave : public ::testing::Test {
  protected:
    void SetUp() override {
        // The default file is written first, then known backup folders are set for both stations.
        // The tests can then tell a kept LocalCopia value from a rewritten one.
        writeDefaultSettings(home.path);
        ProfileFile cfg(home / "cfg.ini");
        cfg.writeString("LocalCopia", "R1", "/old/r1");
        cfg.writeString("LocalCopia", "R2", "/old/r2");
        cfg.save();
        // The snapshot is read after the save, so it includes the two LocalCopia values.
        before = ProfileFile(home / "cfg.ini");
    }
    std::string read(const char* section, const char* key) const {
        // The file is reopened on every read, so each check sees what is on disk now rather than a
        // cached copy.
        return ProfileFile(home / "cfg.ini").readString(section, key);
    }

    test::TempDir home;
    ProfileFile before;
};

TEST_F(PanelSave, WritesTheGlobalKeysAndOnlyTheSelectedStation) {
    savePanelValues(home.path, station2Values());
    struct Case {
        const char* section;
        const char* key;
        std::string value;  // empty: as before
    };
    // Seven global keys, then station 2's seven keys, then keys that must keep their prior values.
    // An empty `value` means the key is compared with `before`.
    const Case cases[] = {
        {"Gravacao", "Formato", "8"},
        {"Geral", "AutoGravar", "N"},
        {"Geral", "Prioridade", "S"},
        {"Geral", "DiasRec", "45"},
        {"Geral", "TempoRec", "15"},
        {"Geral", "Emissoras", "2"},
        {"System", "iIdioma", "-1"},
        {"Local", "R2", "/srv/r2"},
        {"Placa", "R2", "1"},
        {"Controle", "R2", "1"},
        {"Canal", "R2", "2"},
        {"Emissoras", "R2", "Radio Dois"},
        {"Copia", "R2", "S"},
        {"LocalCopia", "R2", "/backup/r2"},
        // Station 1 and the keys the panel never writes keep their values.
        {"Local", "R1", ""},
        {"Placa", "R1", ""},
        {"Controle", "R1", ""},
        {"Canal", "R1", ""},
        {"Copia", "R1", ""},
        {"LocalCopia", "R1", ""},
        {"Emissoras", "R1", ""},
        {"Geral", "MB Livres", ""},
        {"System", "sVersao", ""},
        {"System", "sGuid", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key);
        EXPECT_EQ(read(c.section, c.key),
                  c.value.empty() ? before.readString(c.section, c.key) : c.value);
    }
}

TEST_F(PanelSave, BackupOffWritesNAndKeepsTheOldFolder) {
    PanelValues v = station2Values();
    v.station = 0;
    v.copia = false;
    v.localCopia = "/typed/but/off";
    // With backup off, Copia becomes "N" but LocalCopia keeps its old folder despite the typed
    // text. Station 2 is not touched at all.
    savePanelValues(home.path, v);
    EXPECT_EQ(read("Copia", "R1"), "N");
    EXPECT_EQ(read("LocalCopia", "R1"), "/old/r1");
    EXPECT_EQ(read("LocalCopia", "R2"), "/old/r2");
}

TEST_F(PanelSave, NoStationSelectedWritesOnlyTheGlobalKeys) {
    PanelValues v = station2Values();
    v.station = -1;
    // Seven writes: the six Gravacao/Geral keys and iIdioma, with no per-station keys.
    EXPECT_EQ(panelWrites(v).size(), 7u);
    EXPECT_EQ(panelWrites(v).back(), (SettingWrite{"System", "iIdioma", "-1"}));
}

TEST_F(PanelSave, RefusedNumbersNameTheFieldAndWriteNothing) {
    struct Case {
        std::string PanelValues::*field;
        const char* typed;
        const char* named;
    };
    // Each case spoils one field through a pointer to member, starting from valid values so only
    // that field can fail. Together with the next test this fixes the ranges: DiasRec is a whole
    // number from 0, TempoRec 1 to 1440, and Emissoras 1 to 2.
    const Case cases[] = {
        {&PanelValues::diasRec, "abc", "DiasRec"},   {&PanelValues::diasRec, "-1", "DiasRec"},
        {&PanelValues::diasRec, "3.5", "DiasRec"},   {&PanelValues::diasRec, "", "DiasRec"},
        {&PanelValues::tempoRec, "0", "TempoRec"},   {&PanelValues::tempoRec, "1441", "TempoRec"},
        {&PanelValues::tempoRec, "10m", "TempoRec"}, {&PanelValues::emissoras, "3", "Emissoras"},
        {&PanelValues::emissoras, "0", "Emissoras"}, {&PanelValues::emissoras, "dois", "Emissoras"},
    };
    const std::string original = fileText(home / "cfg.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.named) + " '" + c.typed + "'");
        PanelValues v = station2Values();
        v.*c.field = c.typed;
        try {
            savePanelValues(home.path, v);
            ADD_FAILURE() << "accepted";
        } catch (const PanelInputError& e) {
            // The message must name the key and quote exactly what was typed.
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("'" + std::string(c.typed) + "'"),
                      std::string::npos)
                << e.what();
        }
        // After each refusal the file is unchanged, so validation happens before any write.
        EXPECT_EQ(fileText(home / "cfg.ini"), original);
    }
}

TEST_F(PanelSave, NumbersAtTheEdgesOfTheirRangesAreWrittenAsWholeNumbers) {
    PanelValues v = station2Values();
    // Surrounding spaces are accepted, and the value is stored as the bare number "0".
    v.diasRec = " 0 ";
    v.tempoRec = "1440";
    v.emissoras = "1";
    savePanelValues(home.path, v);
    EXPECT_EQ(read("Geral", "DiasRec"), "0");
    EXPECT_EQ(read("Geral", "TempoRec"), "1440");
    EXPECT_EQ(read("Geral", "Emissoras"), "1");
}

TEST(FoldAccents, FoldsTheTableAndKeepsEveryOtherCharacter) {
    struct Case {
        const char* name;
        const char* folded;
    };
    // Only the listed accented letters fold, with º to o and ª to a. Other accented letters such
    // as ñ, è and ö pass through untouched, as do plain text and the empty string.
    const Case cases[] = {
        {"Rádio Río", "Radio Rio"},
        {"FM Ação", "FM Acao"},
        {"ÇÃÁÂÀ", "CAAAA"},
        {"àâáã éêÊÉ íÍ õôóÕÓÔ úüÚÜ çÇ ºª", "aaaa eeEE iI oooOOO uuUU cC oa"},
        {"Nº 1ª", "No 1a"},
        {"España è ò ö ù û ñ Ñ", "España è ò ö ù û ñ Ñ"},
        {"Emissora1", "Emissora1"},
        {"", ""},
        {"ááá", "aaa"},
    };
    for (const Case& c : cases) EXPECT_EQ(foldAccents(c.name), c.folded) << c.name;
}

}  // namespace
}  // namespace zvt
