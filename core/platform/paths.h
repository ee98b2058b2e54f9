#pragma once
// Where the programs find cfg.ini, the station folders, the log and the language files.

#include <filesystem>

namespace zvt {

// The program folder: $ZVT_HOME when set and not empty, else the folder of the running
// executable (/proc/self/exe). Always absolute, without a trailing separator.
std::filesystem::path programFolder();

// programFolder() / "cfg.ini".
std::filesystem::path settingsFile();

}  // namespace zvt
