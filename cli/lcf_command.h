#pragma once
// `zvt lcf`: reading language files with the programs' own reader, and building them from the
// project's readable source format (docs/lcf-source.md).

#include <string>

namespace zvt::cli {

struct LcfDumpOptions {
    std::string file;
    bool strings = false;  // --strings: every string resource with its translations
    bool forms = false;    // --forms: every form resource with its records
};

// Prints the header (and on request strings and forms) on stdout. Returns the exit status:
// 0 done, 2 the file is missing or rejected (stderr names the reason).
int runLcfDump(const LcfDumpOptions& options);

struct LcfBuildOptions {
    std::string source;
    std::string output;
};

// Compiles the source into a language file. Returns 0 done, 1 the output cannot be written,
// 2 the source is missing or wrong (stderr names the line and the fault).
int runLcfBuild(const LcfBuildOptions& options);

}  // namespace zvt::cli
