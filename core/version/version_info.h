#pragma once
// The programs' version information: nine texts carried inside each program file (an ELF
// section ".zvt_version", written at build time from the project version) and read back from
// the file on disk, and the normalised version text sent to the update server.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace zvt {

// The keys, in the order the record holds them.
inline constexpr std::array<std::string_view, 9> kVersionKeys = {
    "CompanyName",      "FileDescription", "FileVersion",    "InternalName", "LegalCopyright",
    "OriginalFilename", "ProductName",     "ProductVersion", "Comments"};

struct VersionInfoRecord {
    std::array<std::string, 9> values;  // in the order of kVersionKeys
    const std::string& operator[](std::string_view key) const;
};

// Leading blanks and control characters (codes up to 32) are removed; the rest is cut to
// `width` characters, or filled on the left with `fill` up to `width`.
std::string padLeft(std::string_view text, char fill, int width);

enum class VersionReadResult { Ok, FileMissing, NoVersionInfo };

// Reads the version information of a program file into `record`; a key the file does not carry
// keeps its previous value. Bounds-checked: a damaged file gives NoVersionInfo.
VersionReadResult readVersionInfo(const std::filesystem::path& file, VersionInfoRecord& record);

// "YYYY.MM.DD.B" from a file version "YYYY.M.D.B" (month and day padded to two digits), built
// from the parts exactly as the update server has always been sent it.
std::string normaliseVersion(const std::string& fileVersion);

// The running program's normalised version (from its own file); "" when it carries none.
std::string programVersion();

}  // namespace zvt
