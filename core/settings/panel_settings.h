#pragma once
// What the settings panel saves to cfg.ini: the keys and their order, the check of typed
// numbers before anything is written, and the folding of accented station names.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zvt {

// The panel's controls at the moment "Gravar" is pressed.
struct PanelValues {
    int formato = -1;         // CBFormato item index (-1: none selected)
    bool autoGravar = false;  // CBGravar
    bool prioridade = false;  // CBPrioridade
    std::string diasRec;      // DiasGravar, as typed
    std::string tempoRec;     // TempoGravar, as typed
    std::string emissoras;    // EdEmissoras, as typed
    int idioma = -1;          // CBIdiomas item index (-1 while the list is empty)
    int station = -1;         // CBEmissora item index: 0 = R1, 1 = R2, -1 = none selected
    std::string local;        // EdLocal
    int placa = -1;           // CBPlacas item index
    int controle = -1;        // CBControle item index
    int canal = -1;           // CBCanal item index
    std::string nome;         // the name CBEmissora shows for the selected station
    bool copia = false;       // CBCopia
    std::string localCopia;   // EdLocalCopia (written only with CBCopia ticked)
};

struct SettingWrite {
    std::string section, key, value;
    bool operator==(const SettingWrite&) const = default;
};

// A typed value was refused; what() names the field and says what it accepts.
class PanelInputError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// Accepted ranges of the typed numbers.
inline constexpr int kMinStations = 1, kMaxStations = 2;
inline constexpr int kMinRetentionDays = 0;  // no upper bound below what an int holds
inline constexpr int kMinSegmentMinutes = 1, kMaxSegmentMinutes = 1440;

// Checks DiasRec, TempoRec and Emissoras: each must be a whole number in its range. Throws
// PanelInputError for the first one that is not, naming the field.
void checkPanelNumbers(const PanelValues& values);

// The keys written, in order: the global keys, then those of the selected station only (none
// when no station is selected). Backup off writes Copia "N" and leaves LocalCopia alone. The
// typed numbers are written as the whole numbers they hold; call checkPanelNumbers first.
std::vector<SettingWrite> panelWrites(const PanelValues& values);

// Checks the typed numbers, then writes every key of panelWrites to folder/cfg.ini in one save,
// so that a refused value leaves the file untouched. Throws PanelInputError for a refused value
// and std::runtime_error when the file cannot be written.
void savePanelValues(const std::filesystem::path& folder, const PanelValues& values);

// The station name folding of the rename button: the Portuguese accented letters and the
// ordinal indicators become plain letters (à â á ã -> a, Ç -> C, º -> o, ...); every other
// character, "ñ" and "è" included, stays. UTF-8 in and out.
std::string foldAccents(const std::string& name);

}  // namespace zvt
