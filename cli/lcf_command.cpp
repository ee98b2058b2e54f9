/*
 * Implements the `zvt lcf` subcommands. dump opens a language file, prints its header and the
 * language list, then, on request, every string resource and every form, all as readable text.
 * build parses a source text and writes the module that buildLanguageFile makes from it. Both
 * report problems on stderr and return 2 for bad input, and build returns 1 when the output cannot
 * be written.
 */
#include "cli/lcf_command.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/lang/language_file.h"
#include "core/lang/lcf_source.h"
#include "core/platform/json_text.h"

namespace zvt::cli {

namespace {

using lang::LanguageFile;

int fail(int status, const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return status;
}

// A translation in double quotes on one line, with the escapes of the source format.
std::string quoted(const std::u16string& text) {
    // The translation is converted to UTF-8 and quoted with JSON escapes.
    return jsonQuoted(lang::utf16ToUtf8(text));
}

std::string textOrNone(const std::optional<std::u16string>& text) {
    // A column with no translation prints as the bare word none, which a quoted empty string can
    // be told apart from.
    return text ? quoted(*text) : "none";
}

// Narrow text from the file (form keys, name texts) shown with non-ASCII bytes escaped.
std::string narrowShown(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Only printable ASCII passes through, minus the quote and backslash so the surrounding
        // quotes stay unambiguous. Every other byte becomes \xHH in upper case, e.g. 0xE9 becomes
        // \xE9 and '"' becomes \x22.
        if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\') {
            out += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", u);
            out += escape;
        }
    }
    return out;
}

}  // namespace

int runLcfDump(const LcfDumpOptions& o) {
    // Testing existence first gives a plain "no such file" message instead of whatever
    // LanguageFile::open reports.
    if (!std::filesystem::exists(o.file))
        return fail(2, "zvt lcf dump: " + o.file + ": no such file");
    const LanguageFile file = LanguageFile::open(o.file);
    if (!file.ok()) return fail(2, "zvt lcf dump: " + file.error());

    const lang::LcfHeader& h = file.header();
    std::printf("header %s\n", h.withCodePages ? "LCHEADE2" : "LCHEADER");
    std::printf(
        "flags 0x%08X%s\n", static_cast<unsigned>(h.flags),
        (h.flags & lang::kFlagLeadingEntry) != 0 ? "  # strings carry a leading entry" : "");
    std::printf("# %zu languages\n", h.lcids.size());
    for (std::size_t p = 0; p < h.lcids.size(); ++p) {
        const std::string locale = lang::localeOfLcid(h.lcids[p]);
        const char* known = locale.empty() ? "unknown locale" : locale.c_str();
        // With code pages in the header, each language prints its own code page; otherwise the
        // code page shown is the one derived from the locale.
        if (h.withCodePages)
            std::printf("language %d %d  # position %zu, %s\n", h.lcids[p], h.codePages[p], p,
                        known);
        else
            std::printf("language %d  # position %zu, %s, code page %d from the locale\n",
                        h.lcids[p], p, known, lang::defaultAnsiCodePage(h.lcids[p]));
    }

    if (o.strings) {
        std::vector<std::string> problems;
        // With the leading-entry flag, column 0 is the lead and column c belongs to lcids[c - 1].
        // For example, three columns print as the lead, then lcids[0], then lcids[1].
        const bool lead = (h.flags & lang::kFlagLeadingEntry) != 0;
        // strings() collects damage reports into problems, and these are printed only after every
        // readable string.
        for (const lang::StringResource& s : file.strings(&problems)) {
            std::printf("\nstring %u\n", s.id);
            for (std::size_t c = 0; c < s.columns.size(); ++c) {
                if (lead && c == 0)
                    std::printf("  lead %s\n", textOrNone(s.columns[c]).c_str());
                else
                    std::printf("  %d %s\n", h.lcids[c - (lead ? 1 : 0)],
                                textOrNone(s.columns[c]).c_str());
            }
        }
        for (const std::string& p : problems) std::printf("# damaged: %s\n", p.c_str());
    }

    if (o.forms) {
        for (const std::string& name : file.formNames()) {
            std::string error;
            const std::optional<lang::FormResource> form = file.form(name, &error);
            std::printf("\nform %s\n", name.c_str());
            // A damaged form is reported under its name, and the dump goes on with the next form.
            if (!form) {
                std::printf("# damaged: %s\n", error.c_str());
                continue;
            }
            std::printf("  name \"%s\"\n", narrowShown(form->nameText).c_str());
            for (const lang::FormRecord& r : form->records) {
                std::printf("  record \"%s\"\n", narrowShown(r.key).c_str());
                // Form translations are indexed by language position directly, with no leading
                // entry.
                for (std::size_t p = 0; p < r.translations.size(); ++p)
                    std::printf("    %d %s\n", h.lcids[p], textOrNone(r.translations[p]).c_str());
            }
        }
    }
    return 0;
}

int runLcfBuild(const LcfBuildOptions& o) {
    std::ifstream in(o.source, std::ios::binary);
    if (!in) return fail(2, "zvt lcf build: " + o.source + ": cannot be read");
    // The whole source is read in binary mode into one string before parsing.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::uint8_t> module;
    try {
        // A parse or build failure of any kind surfaces as an exception and becomes exit status 2
        // with the source name.
        module = lang::buildLanguageFile(lang::parseLcfSource(text));
    } catch (const std::exception& e) {
        return fail(2, "zvt lcf build: " + o.source + ": " + e.what());
    }
    std::ofstream out(o.output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(module.data()),
              static_cast<std::streamsize>(module.size()));
    out.close();
    // The stream state is checked only after close, so a failure to open, write or close the
    // output all give status 1.
    if (!out) return fail(1, "zvt lcf build: " + o.output + ": cannot be written");
    return 0;
}

}  // namespace zvt::cli
