// zvt: the command-line tool over the recorder's and the player's core.

#include <CLI/CLI.hpp>

#include "cli/duration_arg.h"
#include "cli/export_command.h"
#include "cli/find_command.h"
#include "cli/gaps_command.h"
#include "cli/lcf_command.h"
#include "cli/record_command.h"
#include "cli/status_command.h"
#include "core/version/version_info.h"

int main(int argc, char** argv) {
    CLI::App app{
        "zvt: the Zarvo Vesmora Tandorel recorder and player from the command line.\n"
        "cfg.ini is read from the program folder, or from $ZVT_HOME when it is set."};
    // Exactly one subcommand must be given; without one, parsing throws and the tool exits with
    // status 2 after CLI11 prints the reason.
    app.require_subcommand(1);
    app.set_version_flag("--version", zvt::programVersion());

    zvt::cli::RecordOptions record;
    // --for is taken as text and converted only after parsing, so that a bad duration gets the
    // tool's own message and status 2 rather than a CLI11 error.
    std::string forText;
    CLI::App* rec = app.add_subcommand(
        "record",
        "Record every station of cfg.ini with the recorder's engine, archiving each "
        "segment, until --for elapses, a stop signal arrives or the input ends.");
    rec->add_option("--for", forText, "Stop after this duration (30s, 10m, 2h)");
    rec->add_option("--input", record.input,
                    "Take audio from this 44,100 Hz 16-bit stereo WAV file instead of the "
                    "capture sources, as fast as the machine allows");
    rec->add_option("--clock-start", record.clockStart,
                    "File mode: the simulated clock starts here (\"YYYY-MM-DD HH:MM:SS\") and "
                    "advances one second per 44,100 frames");

    zvt::cli::FindOptions find;
    CLI::App* fnd = app.add_subcommand(
        "find",
        "Find the recording of a station at a date and time as the player's Play command "
        "does, or with --after the segment that follows another. Prints the file, the start "
        "offset in milliseconds and the time of day of the file's beginning, tab-separated.");
    // The Option handles are kept because after parsing, their count() tells whether --station,
    // --folder, --time or --after was given at all, which an empty or default string cannot show.
    CLI::Option* findStation =
        fnd->add_option("--station", find.station, "Station number N: its folder from cfg.ini");
    CLI::Option* findFolder = fnd->add_option("--folder", find.folder, "The station folder");
    // Only --date is enforced by CLI11. The choice between --station and --folder, and the need
    // for --time unless --after is given, are not declared here; runFind receives only the has
    // flags to decide on.
    fnd->add_option("--date", find.date, "The date, YYYY-MM-DD")->required();
    CLI::Option* findTime = fnd->add_option("--time", find.time, "The time of day, HH:MM");
    CLI::Option* findAfter = fnd->add_option(
        "--after", find.after,
        "Continue after the segment file NAME: the next segment from NAME's end stamp on "
        "(that day, or the next one when that day has no more); --time is then not needed");

    zvt::cli::GapsOptions gaps;
    CLI::App* gap = app.add_subcommand(
        "gaps",
        "The archive of a station as a timeline: every stretch of time that no segment covers "
        "(gap) and that two segments cover (overlap), tab-separated, minute resolution. "
        "Exit status 0 without gaps, 3 with gaps.");
    CLI::Option* gapsStation =
        gap->add_option("--station", gaps.station, "Station number N: its folder from cfg.ini");
    CLI::Option* gapsFolder = gap->add_option("--folder", gaps.folder, "The station folder");
    gap->add_option("--from", gaps.from, "The first day, YYYY-MM-DD")->required();
    gap->add_option("--to", gaps.to, "The last day, YYYY-MM-DD (whole day)")->required();

    zvt::cli::ExportOptions exportOptions;
    CLI::App* exp = app.add_subcommand(
        "export",
        "One MP3 of a stretch of a station's archive, its frames copied from the segments that "
        "cover it (across segment and day boundaries, no re-encoding), with an Info tag for "
        "gapless decoding. Prints its SHA-256 and name. A stretch the archive does not fully "
        "cover is refused, naming the missing part (exit status 3).");
    CLI::Option* exportStation = exp->add_option("--station", exportOptions.station,
                                                 "Station number N: its folder from cfg.ini");
    CLI::Option* exportFolder =
        exp->add_option("--folder", exportOptions.folder, "The station folder");
    exp->add_option("--from", exportOptions.from, "The start, \"YYYY-MM-DD HH:MM:SS\"")->required();
    exp->add_option("--to", exportOptions.to, "The end, \"YYYY-MM-DD HH:MM:SS\"")->required();
    exp->add_option("-o,--output", exportOptions.output,
                    "The MP3 file to write (an existing file is never overwritten)")
        ->required();

    CLI::App* sts = app.add_subcommand(
        "status",
        "The running recorder's state as one JSON document: per station whether it records, "
        "the current file, the level, the last overrun, the alarm, the free space and the days "
        "of archive it still holds. Exit status 0 while a recorder runs, 3 when none does.");

    CLI::App* lcf = app.add_subcommand(
        "lcf", "Read or build a language file (.lcf) with the programs' own reader and writer.");
    // lcf is only a group: dump or build must follow, or parsing fails with status 2.
    lcf->require_subcommand(1);
    zvt::cli::LcfDumpOptions lcfDump;
    CLI::App* lcfDumpCmd = lcf->add_subcommand(
        "dump",
        "Print the header of a language file (kind, flags, each LCID with its code page) and, "
        "on request, its strings and forms in the source format of `zvt lcf build`. A file the "
        "reader rejects: the reason on stderr, exit 2.");
    // FILE is positional and required, so `zvt lcf dump` alone is a parse error.
    lcfDumpCmd->add_option("FILE", lcfDump.file, "The language file")->required();
    lcfDumpCmd->add_flag("--strings", lcfDump.strings, "Also print every string resource");
    lcfDumpCmd->add_flag("--forms", lcfDump.forms, "Also print every form resource");
    zvt::cli::LcfBuildOptions lcfBuild;
    CLI::App* lcfBuildCmd = lcf->add_subcommand(
        "build", "Write a language file from a readable source (docs/lcf-source.md).");
    lcfBuildCmd->add_option("SOURCE", lcfBuild.source, "The source text (UTF-8)")->required();
    lcfBuildCmd->add_option("-o,--output", lcfBuild.output, "The language file to write")
        ->required();

    try {
        // Parsing fills the option structs declared above through the references bound by
        // add_option and add_flag; the code below reads them only after this succeeds.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        // CLI11 signals --help and --version by throwing as well. app.exit prints their text and
        // returns 0 for them, so they keep status 0, while every real parse error becomes 2
        // whatever CLI11's own code is.
        return code == 0 ? 0 : 2;
    }

    // Only one subcommand can have been parsed, so the tests below are checked in turn and the
    // first match runs.
    if (rec->parsed()) {
        if (!forText.empty()) {
            // For example "10m" gives 600000 ms. A text that cannot be parsed leaves forMs empty
            // and is refused here, while an absent --for also leaves it empty and means no time
            // limit.
            record.forMs = zvt::cli::parseDurationArg(forText);
            if (!record.forMs) {
                std::fprintf(stderr,
                             "zvt record: --for \"%s\" is not a duration such as 30s, "
                             "10m or 2h\n",
                             forText.c_str());
                return 2;
            }
        }
        return zvt::cli::runRecord(record);
    }
    if (fnd->parsed()) {
        // The has flags record presence, not content: --station given with an empty value still
        // counts as given.
        find.hasStation = findStation->count() > 0;
        find.hasFolder = findFolder->count() > 0;
        find.hasTime = findTime->count() > 0;
        find.hasAfter = findAfter->count() > 0;
        return zvt::cli::runFind(find);
    }
    if (gap->parsed()) {
        gaps.hasStation = gapsStation->count() > 0;
        gaps.hasFolder = gapsFolder->count() > 0;
        return zvt::cli::runGaps(gaps);
    }
    if (sts->parsed()) return zvt::cli::runStatus();
    if (exp->parsed()) {
        exportOptions.hasStation = exportStation->count() > 0;
        exportOptions.hasFolder = exportFolder->count() > 0;
        return zvt::cli::runExport(exportOptions);
    }
    // The lcf commands are checked through their own subcommand objects, since the lcf group
    // itself counts as parsed for either one.
    if (lcfDumpCmd->parsed()) return zvt::cli::runLcfDump(lcfDump);
    if (lcfBuildCmd->parsed()) return zvt::cli::runLcfBuild(lcfBuild);
    // Falls back to status 2 when none of the handled subcommands reports being parsed.
    return 2;
}
