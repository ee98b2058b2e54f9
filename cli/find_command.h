#pragma once
// `zvt find`: the player's lookup of a recording without a window.

#include <string>

namespace zvt::cli {

// The options as typed; runFind checks them. A `has...` flag tells an option given empty from
// one not given.
struct FindOptions {
    std::string station;  // --station N: the folder of station N of cfg.ini
    std::string folder;   // --folder DIR
    std::string date;     // --date YYYY-MM-DD
    std::string time;     // --time HH:MM or HH:MM:SS (seconds are not looked at)
    std::string after;    // --after NAME: continuation after the segment file NAME
    bool hasStation = false, hasFolder = false, hasTime = false, hasAfter = false;
};

// Runs the lookup and prints "path<TAB>start offset ms<TAB>HH:MM" on stdout. Returns the exit
// status: 0 found, 2 bad usage or the folder missing, 3 nothing found.
int runFind(const FindOptions& options);

}  // namespace zvt::cli
