#pragma once
// `zvt export`: one MP3 of a stretch of a station's archive, its frames copied from the
// segments that cover it (no re-encoding), with its SHA-256.

#include <string>

namespace zvt::cli {

struct ExportOptions {
    std::string station, folder, from, to, output;
    bool hasStation = false, hasFolder = false;
};

// 0 written (prints "SHA256  FILE"); 2 bad usage, unreadable segment or an existing output;
// 3 the archive does not cover the whole stretch (the missing part is named); 1 write failure.
int runExport(const ExportOptions& options);

}  // namespace zvt::cli
