#pragma once
// --station N, as the player reads it: the folder of station N from cfg.ini.

#include <optional>
#include <string>

namespace zvt::cli {

// Sets `folder` to station `number`'s folder ("" when cfg.ini lists no such station). Returns
// false, with `status` 2 and the reason printed for `command`, when cfg.ini cannot give the list.
bool stationFolder(const std::string& command, int number, std::string& folder, int& status);

// The --station argument: a station number, 1 or more; nullopt when `text` is none.
std::optional<int> parseStationNumber(const std::string& text);

// The archive folder of a command that takes --station N or --folder DIR (exactly one of them
// given): DIR as given, or station N's folder. Returns false, with `status` 2 and the reason
// printed for `command`, when the station number or cfg.ini cannot give one.
bool archiveFolderArg(const std::string& command, bool hasStation, const std::string& station,
                      const std::string& folderArg, std::string& folder, int& status);

}  // namespace zvt::cli
