#pragma once
// A Windows-style profile (INI) file, with the semantics that cfg.ini has always had:
// section and key names match without regard to case; a missing key reads as an empty text;
// a write replaces the value in place or appends the key (and the section) at the end;
// nothing is ever deleted; other lines (comments, unknown keys, blank lines) stay as they were.
// Reads CRLF and LF line ends and UTF-8 or Windows-1252 text (chosen per file: valid UTF-8 is
// taken as UTF-8, anything else as Windows-1252); values are returned as UTF-8 and written back
// in the file's own encoding and line-end style. Surrounding blanks of names and values are
// trimmed, and a value wrapped in a pair of double quotes loses them, as the Windows functions do.
//
// Details that callers may rely on:
// - Only the first section of a given name counts, and inside it the first line of a key
//   (later duplicates are kept in the file but never read or written), as Windows does.
// - Lines without '=' (comments, stray text) and lines before the first section are never read
//   but are kept as they are.
// - A file that does not exist yet is created as UTF-8 with LF line ends. A leading UTF-8 byte
//   order mark is kept. A file with mixed line ends is written back with the style of its first
//   line end.
// - Name matching folds ASCII letters only; the names used by the programs are all ASCII.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zvt {

class ProfileFile {
  public:
    ProfileFile() = default;
    // Reads `path`; a missing file gives an empty profile. Throws std::runtime_error when the
    // file exists but cannot be read.
    explicit ProfileFile(std::filesystem::path path);

    static bool exists(const std::filesystem::path& path);

    // The value, or "" when the section or key is missing.
    std::string readString(const std::string& section, const std::string& key) const;
    // The value converted as GetPrivateProfileInt does for the keys that use it: the value when
    // it is a decimal integer, `fallback` when the key is missing or empty.
    // Anything that is not an integer also gives `fallback`.
    int readInt(const std::string& section, const std::string& key, int fallback) const;
    bool hasKey(const std::string& section, const std::string& key) const;

    // Sets a value in memory; save() writes the file. An existing key keeps its line (and the
    // spelling of its name); a new key goes after the last non-blank line of its section; a new
    // section goes at the end of the file. Line breaks in `value` become spaces, so a value can
    // never split the file's structure. Throws std::invalid_argument for a section or key name
    // that cannot be written as one (empty, with a line break, ']' in a section, '=' in a key,
    // or a key starting with '[').
    void writeString(const std::string& section, const std::string& key, const std::string& value);
    // Writes the whole file (to a temporary file beside it, then renamed over it, so a crash or
    // a full disk never leaves half a file). Throws std::runtime_error naming the file and cause.
    void save() const;

    const std::filesystem::path& path() const { return path_; }

  private:
    // Index of the header line of the first section named `section`.
    std::optional<std::size_t> findSection(std::string_view section) const;
    // One past the last line of the section whose header is at `header`.
    std::size_t sectionEnd(std::size_t header) const;
    // Index of the first line of `key` in the first section named `section`.
    std::optional<std::size_t> findKey(std::string_view section, std::string_view key) const;
    void insertLine(std::size_t at, std::string line);

    std::filesystem::path path_;
    std::vector<std::string> lines_;  // UTF-8, without line ends
    bool crlf_ = false;               // write CRLF line ends (else LF)
    bool cp1252_ = false;             // the file is Windows-1252 (else UTF-8)
    bool bom_ = false;                // the file starts with a UTF-8 byte order mark
    bool endsWithNewline_ = true;     // the last line has a line end
};

// Strict decimal conversion: optional blanks, an optional sign, one or more ASCII digits,
// optional blanks. nullopt for anything else, empty text included, and for values outside int.
std::optional<int> parseDecimalInteger(std::string_view text);

// Windows-1252 <-> UTF-8 conversion (undefined 1252 bytes map to the C1 controls, as Windows does).
std::string cp1252ToUtf8(const std::string& bytes);
// Characters that Windows-1252 cannot hold become '?'.
std::string utf8ToCp1252(const std::string& text);
bool isValidUtf8(const std::string& bytes);

}  // namespace zvt
