/*
 * Turns --station N into an archive folder the way the player does. The station list of cfg.ini is
 * loaded from the program folder, and item N (counted from 1) gives its folder. archiveFolderArg
 * chooses between that folder and --folder, after checking the number with parseStationNumber.
 */
#include "cli/station_arg.h"

#include <cstdio>
#include <filesystem>

#include "core/platform/paths.h"
#include "core/player/lookup.h"
#include "core/settings/recorder_settings.h"

namespace zvt::cli {

bool stationFolder(const std::string& command, int number, std::string& folder, int& status) {
    const std::filesystem::path home = programFolder();
    StationList stations = loadStations(home);
    if (!stations.ok()) {
        std::fprintf(stderr, "%s: %s [Geral] Emissoras: %s\n", command.c_str(),
                     (home / "cfg.ini").c_str(), stations.error.c_str());
        status = 2;
        return false;
    }
    // A station that is not in the list is the window with no station selected: no folder.
    const auto index = static_cast<std::size_t>(number - 1);
    folder = index < stations.items.size() ? folderOfItem(stations.items[index].text()) : "";
    return true;
}

std::optional<int> parseStationNumber(const std::string& text) {
    std::optional<int> number = parseInteger(text);
    // Zero and negative numbers are refused along with text that is not an integer.
    if (!number || *number < 1) return std::nullopt;
    return number;
}

bool archiveFolderArg(const std::string& command, bool hasStation, const std::string& station,
                      const std::string& folderArg, std::string& folder, int& status) {
    folder = folderArg;
    // Without --station the --folder text is used as given, even when it is empty.
    if (!hasStation) return true;
    const std::optional<int> number = parseStationNumber(station);
    if (!number) {
        std::fprintf(stderr, "%s: --station \"%s\" is not a station number (1, 2, ...)\n",
                     command.c_str(), station.c_str());
        status = 2;
        return false;
    }
    return stationFolder(command, *number, folder, status);
}

}  // namespace zvt::cli
