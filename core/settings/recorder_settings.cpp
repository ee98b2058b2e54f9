/*
 * Reads cfg.ini through ProfileFile into a RecorderSettings and a LoadResult. When no file exists,
 * it first writes one with the defaults and creates the station folders. loadSettings resets its
 * output and stores every value as the text read. It then converts the integer keys in a fixed
 * order. The first text that is not an integer records an error with its section and key and ends
 * loading, keeping what came before. Out-of-range integers are clamped or left unset, each with
 * one warning sentence. writeDefaultSettings uses the same default writer and folder creation, but
 * throws where loading only warns.
 */
#include "core/settings/recorder_settings.h"

#include <stdexcept>
#include <system_error>

#include "core/lang/resource_strings.h"
#include "core/settings/profile_file.h"

namespace zvt {

namespace {

namespace fs = std::filesystem;

// The file sits directly in the given folder. The same name starts every origin text in errors and
// warnings.
constexpr const char* kFileName = "cfg.ini";
// Equals the size of RecorderSettings::stations. Emissoras is clamped to 1..kMaxStations, so the
// station loop never indexes past the array.
constexpr int kMaxStations = 2;
constexpr int kMaxFormato = 13;  // the format catalogue holds indexes 0..13
// Replaces a negative TempoRec: 10 minutes gives segmentMs 600,000.
constexpr long long kDefaultSegmentMinutes = 10;
// Longest segment accepted: one day. Longer ones would hold recordings of several dates in one
// file, which the date-based lookup cannot find, and would grow to gigabytes.
constexpr long long kMaxSegmentMinutes = 24 * 60;
// For example, TempoRec 15 gives segmentMs 15 x 60,000 = 900,000.
constexpr long long kMillisecondsPerMinute = 60000;

// Turns a zero-based index into the key of the per-station sections: 0 gives "R1", 1 gives "R2".
std::string stationKey(std::size_t index) {
    return "R" + std::to_string(index + 1);
}

// Made absolute and lexically normalised, so "." and ".." parts are resolved in the text. For
// example, folder "cfg" under /home/u gives /home/u/cfg/Audios/Emissora1.
fs::path stationFolder(const fs::path& folder, int number) {
    return (fs::absolute(folder) / "Audios" / ("Emissora" + std::to_string(number)))
        .lexically_normal();
}

// Writes every key with its default, in the order in which a new file holds them. Written key
// by key through the profile, as the Windows functions did: on a file that already exists this
// sets the keys to their defaults and keeps every other line.
void writeDefaultFile(const fs::path& folder) {
    ProfileFile profile(folder / kFileName);
    // The [Local] defaults come from stationFolder, the same paths createStationFolders creates,
    // so the file names the folders made next to it.
    const auto folderText = [&](int number) { return stationFolder(folder, number).string(); };
    struct Entry {
        const char* section;
        const char* key;
        std::string value;
    };
    // Written in array order. The [Alarme] keys are not among them, so a new file leaves them to
    // be read as empty.
    const Entry entries[] = {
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
        {"Local", "R1", folderText(1)},
        {"Local", "R2", folderText(2)},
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
    for (const Entry& e : entries) profile.writeString(e.section, e.key, e.value);
    profile.save();
}

// Creates both station folders with their parents; the first failure in `ec`.
void createStationFolders(const fs::path& folder, std::error_code& ec, fs::path& failed) {
    // Stops at the first failure: `failed` then names that folder and `ec` its cause. On success
    // `ec` is clear and `failed` holds the last folder tried.
    for (int number = 1; number <= kMaxStations; ++number) {
        failed = stationFolder(folder, number);
        fs::create_directories(failed, ec);
        if (ec) return;
    }
}

// Where a value comes from, as named in errors and warnings: "cfg.ini [Geral] Emissoras".
std::string origin(const std::string& section, const std::string& key) {
    return std::string(kFileName) + " [" + section + "] " + key;
}

// For example, ("Geral", "Emissoras", "5", "outside 1..2; ...") gives "cfg.ini [Geral] Emissoras
// is '5', outside 1..2; ...".
std::string outOfRange(const std::string& section, const std::string& key, const std::string& value,
                       const std::string& what) {
    return origin(section, key) + " is '" + value + "', " + what;
}

// Converts one value read at start-up. On failure records the conversion error that ends
// loading and returns nullopt.
std::optional<int> convert(const std::string& value, const std::string& section,
                           const std::string& key, LoadResult& result) {
    // On failure both error and errorContext are set, so LoadResult::ok() turns false. Each caller
    // in loadSettings then returns at once.
    auto number = parseInteger(value);
    if (!number) {
        result.error = invalidIntegerMessage(value);
        result.errorContext = origin(section, key);
    }
    return number;
}

}  // namespace

// An index outside the array, or an empty name, falls back to a numbered name. For example, index
// 1 with empty nome gives "Emissora 2", with a space, unlike the default names written,
// "Emissora2".
std::string RecorderSettings::stationListName(int index) const {
    if (index >= 0 && index < static_cast<int>(stations.size())) {
        const std::string& nome = stations[static_cast<std::size_t>(index)].nome;
        if (!nome.empty()) return nome;
    }
    return "Emissora " + std::to_string(index + 1);
}

std::string invalidIntegerMessage(const std::string& value) {
    return lang::formatResourceString(lang::ResString::InvalidInteger, value);
}

std::optional<int> parseInteger(const std::string& text) {
    return parseDecimalInteger(text);
}

// Any value other than 0, 1 or 2, negatives included, yields nullopt. loadSettings turns that into
// a warning and leaves panning unset.
std::optional<int> panningForCanal(int canal) {
    switch (canal) {
        case 0:
            return -16384;  // left
        case 1:
            return 16384;  // right
        case 2:
            return 0;  // both: centre
        default:
            return std::nullopt;
    }
}

void writeDefaultSettings(const std::filesystem::path& folder) {
    writeDefaultFile(folder);
    std::error_code ec;
    fs::path failed;
    createStationFolders(folder, ec, failed);
    if (ec) throw std::runtime_error("cannot create " + failed.string() + ": " + ec.message());
}

LoadResult loadSettings(const std::filesystem::path& folder, RecorderSettings& out) {
    // The reset means a load that stops early never leaves values from an earlier call in `out`.
    out = RecorderSettings{};
    LoadResult result;
    const fs::path file = folder / kFileName;

    // Only a missing file gets the defaults. An existing file with missing keys is read as it is.
    if (!ProfileFile::exists(file)) {
        writeDefaultFile(folder);
        std::error_code ec;
        fs::path failed;
        createStationFolders(folder, ec, failed);
        if (ec) {
            // Here a folder failure is a warning rather than an exception, so the program can
            // start with the settings just written.
            result.warnings.push_back("The station folder " + failed.string() +
                                      " could not be created (" + ec.message() +
                                      "); recording there will fail until it exists.");
        }
    }
    const ProfileFile ini(file);

    out.formato = ini.readString("Gravacao", "Formato");
    out.autoGravar = ini.readString("Geral", "AutoGravar");
    out.mbLivres = ini.readString("Geral", "MB Livres");
    out.diasRec = ini.readString("Geral", "DiasRec");
    out.tempoRec = ini.readString("Geral", "TempoRec");
    out.prioridade = ini.readString("Geral", "Prioridade");
    // Optional, with defaults when missing (files written before the alarm existed).
    out.alarmeNivel = ini.readString("Alarme", "NivelSilencio");
    out.alarmeTempo = ini.readString("Alarme", "TempoSilencio");
    out.alarmeComando = ini.readString("Alarme", "Comando");

    // Emissoras is converted before any station key because its count bounds the station loop. For
    // example, "5" gives 2 with a warning ending "2 stations are recorded."; "0" or "-3" gives 1.
    const std::string emissoras = ini.readString("Geral", "Emissoras");
    const auto count = convert(emissoras, "Geral", "Emissoras", result);
    if (!count) return result;
    out.numEmissoras = *count;
    if (*count < 1 || *count > kMaxStations) {
        out.numEmissoras = *count < 1 ? 1 : kMaxStations;
        result.warnings.push_back(outOfRange(
            "Geral", "Emissoras", emissoras,
            "outside 1.." + std::to_string(kMaxStations) + "; " + std::to_string(out.numEmissoras) +
                (out.numEmissoras == 1 ? " station is" : " stations are") + " recorded."));
    }

    // Read with readInt rather than convert, so this key never records a conversion error in
    // `result`.
    out.iIdioma = ini.readInt("System", "iIdioma", -1);
    out.sVersao = ini.readString("System", "sVersao");
    out.sGuid = ini.readString("System", "sGuid");

    // Only the first numEmissoras stations are filled. With 1, stations[1] keeps empty texts and
    // unset optionals.
    for (std::size_t i = 0; i < static_cast<std::size_t>(out.numEmissoras); ++i) {
        const std::string key = stationKey(i);
        StationSettings& station = out.stations[i];
        station.placa = ini.readString("Placa", key);
        station.local = ini.readString("Local", key);
        station.copia = ini.readString("Copia", key);
        station.localCopia = ini.readString("LocalCopia", key);
        station.controle = ini.readString("Controle", key);
        station.canal = ini.readString("Canal", key);
        station.nome = ini.readString("Emissoras", key);

        // Placa is checked before Canal. A bad Placa ends loading with this station's texts stored
        // but neither placaIndex nor panning set.
        const auto placa = convert(station.placa, "Placa", key, result);
        if (!placa) return result;
        if (*placa < 0) {
            result.warnings.push_back(outOfRange("Placa", key, station.placa,
                                                 "negative; no capture device is selected for "
                                                 "the station."));
        } else {
            // Zero and above are kept; a negative leaves placaIndex unset, as the warning says.
            station.placaIndex = placa;
        }

        const auto canal = convert(station.canal, "Canal", key, result);
        if (!canal) return result;
        // For example, Canal "2" gives panning 0, while "3" leaves it unset and adds a warning.
        station.panning = panningForCanal(*canal);
        if (!station.panning) {
            result.warnings.push_back(
                outOfRange("Canal", key, station.canal,
                           "outside 0..2; the station's panning is left unchanged (centre)."));
        }
    }

    // Station 1's mixer input: its value is applied by the mixer, and only checked here.
    if (!convert(out.stations[0].controle, "Controle", stationKey(0), result)) return result;

    // An out-of-range Formato is only warned about. out.formato keeps the text read, and picking
    // format 4 is left to the caller.
    const auto formato = convert(out.formato, "Gravacao", "Formato", result);
    if (!formato) return result;
    if (*formato < 0 || *formato > kMaxFormato) {
        result.warnings.push_back(
            outOfRange("Gravacao", "Formato", out.formato,
                       "outside 0.." + std::to_string(kMaxFormato) +
                           "; the default format 4 (\"MP3:  64 kbps\") is used."));
    }

    const auto tempo = convert(out.tempoRec, "Geral", "TempoRec", result);
    if (!tempo) return result;
    // Worked values: "30" gives 1,800,000 ms; "-5" falls back to 10 minutes, 600,000 ms; "2000" is
    // clamped to 1440 minutes, 86,400,000 ms; "0" stays 0.
    long long minutes = *tempo;
    if (minutes < 0) {
        minutes = kDefaultSegmentMinutes;
        result.warnings.push_back(outOfRange(
            "Geral", "TempoRec", out.tempoRec,
            "negative; segments of the default " + std::to_string(minutes) + " minutes are used."));
    } else if (minutes > kMaxSegmentMinutes) {
        minutes = kMaxSegmentMinutes;
        result.warnings.push_back(outOfRange(
            "Geral", "TempoRec", out.tempoRec,
            "longer than one day; segments of " + std::to_string(minutes) + " minutes are used."));
    }
    out.segmentMs = minutes * kMillisecondsPerMinute;

    // Only the exact text "S" counts; "s" or any other text leaves priority unrequested.
    out.priorityRequested = out.prioridade == "S";
    // Reaching here means no conversion failed, so error is empty and ok() is true.
    return result;
}

}  // namespace zvt
