/*
 * Validates the panel's typed numbers, turns the panel values into an ordered list of cfg.ini
 * writes, and saves them in one pass. The three number fields are described once in a table that
 * both the check and its error message read. Accent folding is a fixed list of UTF-8 replacements
 * applied in sequence.
 */
#include "core/settings/panel_settings.h"

#include <limits>
#include <string_view>

#include "core/settings/profile_file.h"
#include "core/settings/recorder_settings.h"

namespace zvt {

namespace {

// `text` is a pointer to member, so one loop can reach each typed string of a PanelValues by
// `values.*f.text`.
struct NumberField {
    const std::string PanelValues::*text;
    const char* label;  // as the panel shows it
    const char* key;
    int min, max;
};

const NumberField kNumberFields[] = {
    {&PanelValues::diasRec, "Dias", "DiasRec", kMinRetentionDays, std::numeric_limits<int>::max()},
    {&PanelValues::tempoRec, "Gerar arquivos de (Min.)", "TempoRec", kMinSegmentMinutes,
     kMaxSegmentMinutes},
    {&PanelValues::emissoras, "Nº de Emissoras", "Emissoras", kMinStations, kMaxStations},
};

// A max of INT_MAX stands for no upper bound: DiasRec gives "a whole number of 0 or more".
std::string rangeText(const NumberField& f) {
    if (f.max == std::numeric_limits<int>::max())
        return "a whole number of " + std::to_string(f.min) + " or more";
    return "a whole number from " + std::to_string(f.min) + " to " + std::to_string(f.max);
}

std::string flag(bool yes) {
    return yes ? "S" : "N";
}

// Replaced in this order; every target is ASCII, so no rule can feed another.
constexpr std::pair<std::string_view, std::string_view> kFolding[] = {
    {"à", "a"}, {"â", "a"}, {"á", "a"}, {"ã", "a"}, {"Ã", "A"}, {"Á", "A"}, {"Â", "A"},
    {"À", "A"}, {"é", "e"}, {"ê", "e"}, {"Ê", "E"}, {"É", "E"}, {"í", "i"}, {"Í", "I"},
    {"õ", "o"}, {"ô", "o"}, {"ó", "o"}, {"Õ", "O"}, {"Ó", "O"}, {"Ô", "O"}, {"ú", "u"},
    {"ü", "u"}, {"Ú", "U"}, {"Ü", "U"}, {"ç", "c"}, {"Ç", "C"}, {"º", "o"}, {"ª", "a"},
};
static_assert(std::size(kFolding) == 28);

}  // namespace

void checkPanelNumbers(const PanelValues& values) {
    for (const NumberField& f : kNumberFields) {
        const std::string& typed = values.*f.text;
        const std::optional<int> n = parseInteger(typed);
        // The fields are checked in table order, so with several bad entries the message names
        // DiasRec before TempoRec before Emissoras.
        if (n && *n >= f.min && *n <= f.max) continue;
        throw PanelInputError("\"" + std::string(f.label) + "\" ([Geral] " + f.key + ") is '" +
                              typed + "'; it must be " + rangeText(f) + ". Nothing was saved.");
    }
}

std::vector<SettingWrite> panelWrites(const PanelValues& v) {
    // A value that parses is written as std::to_string of its int, so the file gets the number's
    // plain decimal form; anything else is written as typed.
    auto number = [](const std::string& typed) {
        const std::optional<int> n = parseInteger(typed);
        return n ? std::to_string(*n) : typed;
    };
    std::vector<SettingWrite> writes = {
        {"Gravacao", "Formato", std::to_string(v.formato)},
        {"Geral", "AutoGravar", flag(v.autoGravar)},
        {"Geral", "Prioridade", flag(v.prioridade)},
        {"Geral", "DiasRec", number(v.diasRec)},
        {"Geral", "TempoRec", number(v.tempoRec)},
        {"Geral", "Emissoras", number(v.emissoras)},
        {"System", "iIdioma", std::to_string(v.idioma)},
    };
    // Station keys are named "R1" or "R2" from the index; any other index, -1 included, writes
    // only the global keys.
    if (v.station != 0 && v.station != 1) return writes;
    const std::string key = "R" + std::to_string(v.station + 1);
    writes.push_back({"Local", key, v.local});
    writes.push_back({"Placa", key, std::to_string(v.placa)});
    writes.push_back({"Controle", key, std::to_string(v.controle)});
    writes.push_back({"Canal", key, std::to_string(v.canal)});
    writes.push_back({"Emissoras", key, v.nome});
    writes.push_back({"Copia", key, flag(v.copia)});
    if (v.copia) writes.push_back({"LocalCopia", key, v.localCopia});
    return writes;
}

void savePanelValues(const std::filesystem::path& folder, const PanelValues& values) {
    // The check throws before ProfileFile is constructed, so a refused value leaves cfg.ini
    // untouched.
    checkPanelNumbers(values);
    ProfileFile cfg(folder / "cfg.ini");
    for (const SettingWrite& w : panelWrites(values)) cfg.writeString(w.section, w.key, w.value);
    cfg.save();
}

std::string foldAccents(const std::string& name) {
    std::string out = name;
    for (const auto& [from, to] : kFolding) {
        // The search resumes after the ASCII replacement, which can never match a multi-byte
        // source, so "Ação" becomes "Acao".
        for (std::size_t at = out.find(from); at != std::string::npos;
             at = out.find(from, at + to.size()))
            out.replace(at, from.size(), to);
    }
    return out;
}

}  // namespace zvt
