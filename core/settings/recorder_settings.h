#pragma once
// cfg.ini, the settings file of both programs: its defaults, and the recorder's loading of it.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zvt {

// The in-memory copy of one station's keys ("R1" or "R2"), held as the texts read.
struct StationSettings {
    std::string placa;       // [Placa]      capture-source index
    std::string local;       // [Local]      archive folder
    std::string copia;       // [Copia]      "S" = backup copy
    std::string localCopia;  // [LocalCopia] backup folder
    std::string controle;    // [Controle]   0 line input, other microphone
    std::string canal;       // [Canal]      0 left, 1 right, 2 both
    std::string nome;        // [Emissoras]  display name

    // Integer values, set by LoadSettings where the conversion succeeded.
    std::optional<int> placaIndex;
    std::optional<int> panning;  // -16384, +16384 or 0 from Canal; unset: panning unchanged
};

// What the recorder keeps of cfg.ini after start-up.
struct RecorderSettings {
    // Start-up copies, as read (empty when missing).
    std::string formato, autoGravar, mbLivres, diasRec, tempoRec, prioridade;
    // [Alarme] NivelSilencio, TempoSilencio, Comando: the dead-air alarm (station_alarm.h);
    // optional keys, not written to a new file.
    std::string alarmeNivel, alarmeTempo, alarmeComando;
    int numEmissoras = 0;  // [Geral] Emissoras; 0 until loaded
    int iIdioma = -1;
    std::string sVersao, sGuid;
    std::array<StationSettings, 2> stations;

    // Segment length in milliseconds: 602,000 until TempoRec has been loaded (the value the
    // window starts with), then TempoRec x 60,000; 0 means one segment until recording stops.
    long long segmentMs = 602000;
    bool priorityRequested = false;  // Prioridade "S" seen at load (the caller raises priority)

    bool autoRecord() const { return autoGravar == "S"; }
    // The name shown in the station list: Nome, or "Emissora " + number when Nome is empty.
    std::string stationListName(int index) const;
};

struct LoadResult {
    // The conversion error that ended loading early ("'abc' is not a valid integer value"),
    // with the file and key it came from in `errorContext`; empty when loading completed.
    std::string error;
    std::string errorContext;
    // Values that were out of range and were clamped or replaced, one clear sentence each.
    std::vector<std::string> warnings;
    bool ok() const { return error.empty(); }
};

// The text of a failed integer conversion, as the programs have always shown it.
std::string invalidIntegerMessage(const std::string& value);
// Strict decimal conversion (optional sign, digits, surrounding blanks allowed); nullopt otherwise.
std::optional<int> parseInteger(const std::string& text);

// Writes a new cfg.ini in `folder` with every section and key in their order and defaults,
// and creates folder/Audios/Emissora1 and folder/Audios/Emissora2 with their parents.
// The [Local] folders are absolute, with "/" separators and no trailing one; a new file is
// UTF-8 with LF line ends. Throws std::runtime_error naming the file or folder and the cause
// when the file cannot be written or a folder cannot be created.
void writeDefaultSettings(const std::filesystem::path& folder);

// Loads folder/cfg.ini into `out` in the recorder's order (creating it with the defaults when
// it is missing). `out` is reset first. A conversion error ends loading at its step: `out` keeps
// what was loaded before it. Out-of-range values are replaced, each with a warning:
//   Emissoras below 1 -> 1, above 2 -> 2;
//   Formato outside 0..13 -> kept as read, and the caller uses the default format 4;
//   Canal outside 0..2 -> panning unset; a negative Placa -> placaIndex unset;
//   a negative TempoRec -> 10 minutes; TempoRec above 1440 (one day) -> 1440 minutes.
// When the defaults are written but the station folders cannot be created, loading goes on
// with a warning (recording reports the folder later). Throws std::runtime_error when cfg.ini
// cannot be read, or cannot be created when it is missing.
LoadResult loadSettings(const std::filesystem::path& folder, RecorderSettings& out);

// Panning of the volume stage for a Canal value: 0 -> -16384, 1 -> +16384, 2 -> 0; nullopt for
// anything else (the panning stays as it was).
std::optional<int> panningForCanal(int canal);

}  // namespace zvt
