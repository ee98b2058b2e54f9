#include "cli/station_arg.h"

#include <cstdio>
#include <filesystem>

#include "core/platform/paths.h"
#include "core/player/lookup.h"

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

}  // namespace zvt::cli
