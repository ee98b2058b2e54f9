#pragma once
// --station N, as the player reads it: the folder of station N from cfg.ini.

#include <string>

namespace zvt::cli {

// Sets `folder` to station `number`'s folder ("" when cfg.ini lists no such station). Returns
// false, with `status` 2 and the reason printed for `command`, when cfg.ini cannot give the list.
bool stationFolder(const std::string& command, int number, std::string& folder, int& status);

}  // namespace zvt::cli
