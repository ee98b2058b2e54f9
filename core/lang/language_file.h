#pragma once
// Language files (.lcf): the translations of the programs' texts into several languages, in a
// resource-only PE module beside each program. Named RCDATA resources carry
//   "LCHEADER" / "LCHEADE2"  the header: flags, the languages by LCID (and, in "LCHEADE2", the
//                            ANSI code page of each);
//   "123" (decimal digits)   the translations of string 123 of the program's string table, one
//                            (offset, length) entry per language column;
//   "TFRMGRAVAR" (a class)   the translation records of a form class: key "Component-Path"
//                            and one UTF-16 text per language.
// All integers are 32-bit little-endian signed; a negative text length means "no translation".
//
// The reader checks every offset and length against the resource it is in: a header that does
// not hold its language list is refused as a whole; a damaged string or form resource is
// treated as absent (strings fall back to the program's own) or reported (forms, dump).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/lang/pe_resources.h"

namespace zvt::lang {

inline constexpr std::int32_t kFlagLeadingEntry = 1;  // bit 0: strings carry a leading entry

struct LcfHeader {
    bool withCodePages = false;  // read from "LCHEADE2" (code pages stored)
    std::int32_t flags = 0;
    std::vector<std::int32_t> lcids;      // language position -> LCID
    std::vector<std::int32_t> codePages;  // same order; empty unless withCodePages

    // String resources put language p in column p, or p + 1 with flag bit 0.
    std::int32_t stringColumn(std::int32_t position) const {
        return (flags & kFlagLeadingEntry) != 0 ? position + 1 : position;
    }
};

// One record of a form resource.
struct FormRecord {
    std::string key;        // narrow text as stored: "Component-Path"
    std::string component;  // up to the first '-'
    std::string path;       // from there to the next '-' or the end; empty: changes nothing
    // Per language position: the translation, or nullopt for "none" (negative length).
    std::vector<std::optional<std::u16string>> translations;
};

struct FormResource {
    std::string nameText;  // the narrow name text that precedes the records
    // In entry-table order (entry 0 first); the programs apply them from the last one back.
    std::vector<FormRecord> records;
};

// One string resource: the entry of every column the resource holds.
struct StringResource {
    std::uint32_t id = 0;
    std::vector<std::optional<std::u16string>> columns;
};

class LanguageFile {
  public:
    // Reads and checks the module and its header. On failure error() says why.
    static LanguageFile open(const std::filesystem::path& path);
    static LanguageFile fromBytes(std::vector<std::uint8_t> bytes);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    const LcfHeader& header() const { return header_; }
    const PeResources& resources() const { return *resources_; }

    // The translation of string `id` in `column`; nullopt when there is no resource for it, its
    // entry for the column is negative or lies outside the resource (damage reads as absent).
    std::optional<std::u16string> stringText(std::uint32_t id, std::int32_t column) const;

    // Every string resource (names made of decimal digits that fit 32 bits), with every column
    // that fits the header's language count plus the leading entry. `problems` receives one
    // line per entry that lies outside its resource.
    std::vector<StringResource> strings(std::vector<std::string>* problems = nullptr) const;

    // The form resource named `className` (matched without regard to case). nullopt with an
    // empty `error` when there is none; nullopt with `error` set when it is damaged.
    std::optional<FormResource> form(std::string_view className, std::string* error) const;

    // Names of every resource that is neither the header nor a string: the form classes.
    std::vector<std::string> formNames() const;

  private:
    std::string error_;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;  // resources_ points into it
    std::shared_ptr<PeResources> resources_ = std::make_shared<PeResources>();
    LcfHeader header_;
};

// Parses a header resource (its name tells whether code pages follow). Returns an error text,
// empty on success.
std::string parseHeader(std::span<const std::uint8_t> data, bool withCodePages, LcfHeader& out);

// --- code pages (ICU) ---

// The locale's default ANSI code page, as Windows reports it for the LCID: 1252 for Western
// European languages, 1250, 1251, ... for others, 0 for Unicode-only or unknown locales.
std::int32_t defaultAnsiCodePage(std::int32_t lcid);
// The ICU locale name of an LCID ("pt_BR"), or "" when unknown.
std::string localeOfLcid(std::int32_t lcid);
// The display name of an LCID's locale in that locale's own language ("português (Brasil)"),
// or "" when unknown.
std::string displayNameOfLcid(std::int32_t lcid);

// UTF-16 -> UTF-8 without loss (unpaired surrogates become U+FFFD).
std::string utf16ToUtf8(std::u16string_view text);
// UTF-8 -> UTF-16; invalid sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
// The text as it reads after passing through the narrow code page `codePage`: characters that
// the code page lacks become its substitute ('?'); returned as UTF-8. Code page 0 (the system's
// own, UTF-8 here), 65001 and code pages ICU does not know convert without loss.
std::string throughCodePage(std::u16string_view text, std::int32_t codePage);

// --- the active language ---

// One language of a language file, chosen by LCID.
class ActiveLanguage {
  public:
    // Throws std::out_of_range when `file` is not usable or has no language at `position`.
    ActiveLanguage(LanguageFile file, std::int32_t position);

    std::int32_t lcid() const { return file_.header().lcids[static_cast<std::size_t>(position_)]; }
    std::int32_t position() const { return position_; }
    std::int32_t column() const { return column_; }
    std::int32_t codePage() const { return codePage_; }
    const LanguageFile& file() const { return file_; }

    // The translation of resource string `id` as the program shows it (through the language's
    // code page, as UTF-8); nullopt when the program's own text stays.
    std::optional<std::string> loadString(std::uint32_t id) const;
    // The records of form class `className` for this language: component, path and
    // translation (nullopt: none), in the order they are applied (last entry first).
    struct Record {
        std::string component, path;
        std::optional<std::u16string> translation;
    };
    std::optional<std::vector<Record>> formRecords(std::string_view className,
                                                   std::string* error) const;

  private:
    LanguageFile file_;
    std::int32_t position_;
    std::int32_t column_;
    std::int32_t codePage_;
};

enum class LoadResult : int { Unusable = -1, NotInFile = 0, Loaded = 1 };

// Called with each LCID of the header, in header order, before the requested one is searched;
// returning false stops the enumeration.
using LanguageEnumProc = std::function<bool(std::int32_t lcid)>;

// Holds at most one active language. The programs use the process-wide instance below from
// their user-interface thread only; this class has no locking.
class LanguageSelection {
  public:
    // Drops the active language, then opens `file` and activates `lcid`: Unusable when the file
    // or its header cannot be used (the callback is not called; *reason says why), NotInFile
    // when the LCID is not listed (the callback has seen every LCID), Loaded when it is active.
    // After Unusable or NotInFile no language is active.
    LoadResult load(const std::filesystem::path& file, std::int32_t lcid,
                    const LanguageEnumProc& enumerate = {}, std::string* reason = nullptr);
    void clear() { active_.reset(); }
    const ActiveLanguage* active() const { return active_.get(); }

  private:
    std::unique_ptr<ActiveLanguage> active_;
};

LanguageSelection& processLanguage();

// LoadLanguage as the programs call it: on the process-wide selection, result -1, 0 or 1.
int loadLanguage(const std::filesystem::path& file, std::int32_t lcid,
                 const LanguageEnumProc& enumerate = {});

// A resource string through the process-wide language: the translation, or `own` (the
// program's own text) when no language is active or it has no translation for `id`.
std::string translatedString(std::uint32_t id, const std::string& own);

}  // namespace zvt::lang
