#pragma once
// `zvt gaps`: the archive of a station as a timeline, with every stretch that no segment covers
// and every stretch that two segments cover.

#include <string>

namespace zvt::cli {

struct GapsOptions {
    std::string station, folder, from, to;
    bool hasStation = false, hasFolder = false;
};

// Prints one line per gap or overlap; returns 0 without gaps, 3 with gaps, 2 on bad usage.
int runGaps(const GapsOptions& options);

}  // namespace zvt::cli
