/*
 * Finds the ".zvt_version" section of a 64-bit ELF file and reads its Key=Value entries into the
 * record's slots, in the order of kVersionKeys. Every read of the file's bytes goes through
 * readAt, so no read passes the end of the data. normaliseVersion reshapes the FileVersion entry,
 * padding month and day with padLeft. programVersion chains both steps on the running program's
 * own file.
 */
#include "core/version/version_info.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace zvt {

namespace {

// Static, so operator[] can return a reference to it for an unknown key and that reference stays
// valid.
const std::string kEmpty;

template <typename T>
bool readAt(const std::vector<char>& data, std::uint64_t offset, T& out) {
    // The offset is compared with the size before the subtraction, so a huge offset cannot wrap
    // the remaining room into a large number.
    if (offset > data.size() || data.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, data.data() + offset, sizeof(T));
    return true;
}

// The bytes of the named section of a 64-bit ELF file; false when there is none.
bool elfSection(const std::vector<char>& data, const char* wanted, std::string& out) {
    Elf64_Ehdr eh{};
    if (!readAt(data, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr) ||
        eh.e_shstrndx >= eh.e_shnum)
        return false;
    auto header = [&](std::uint64_t i, Elf64_Shdr& sh) {
        return readAt(data, eh.e_shoff + i * sizeof(Elf64_Shdr), sh);
    };
    Elf64_Shdr names{};
    if (!header(eh.e_shstrndx, names) || names.sh_offset > data.size() ||
        data.size() - names.sh_offset < names.sh_size)
        return false;
    for (std::uint64_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh{};
        // A header that cannot be read, or whose name starts outside the name table, is skipped
        // and the search goes on.
        if (!header(i, sh) || sh.sh_name >= names.sh_size) continue;
        const char* name = data.data() + names.sh_offset + sh.sh_name;
        const std::size_t room = static_cast<std::size_t>(names.sh_size - sh.sh_name);
        // strnlen reaching room means the name has no terminator inside the table, so such a name
        // is skipped before strcmp reads it.
        if (strnlen(name, room) == room || std::strcmp(name, wanted) != 0) continue;
        // Once the name matches, a section with no bytes in the file, or one reaching past the
        // data, ends the search with false.
        if (sh.sh_type == SHT_NOBITS || sh.sh_offset > data.size() ||
            data.size() - sh.sh_offset < sh.sh_size)
            return false;
        out.assign(data.data() + sh.sh_offset, static_cast<std::size_t>(sh.sh_size));
        return true;
    }
    return false;
}

}  // namespace

const std::string& VersionInfoRecord::operator[](std::string_view key) const {
    for (std::size_t i = 0; i < kVersionKeys.size(); ++i)
        if (kVersionKeys[i] == key) return values[i];
    return kEmpty;
}

std::string padLeft(std::string_view text, char fill, int width) {
    std::size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32) ++start;
    std::string rest(text.substr(start));
    if (width < 0) width = 0;
    const auto w = static_cast<std::size_t>(width);
    if (w < rest.size()) return rest.substr(0, w);
    return std::string(w - rest.size(), fill) + rest;
}

VersionReadResult readVersionInfo(const std::filesystem::path& file, VersionInfoRecord& record) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return VersionReadResult::FileMissing;
    std::ifstream in(file, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), {});
    std::string section;
    if (!elfSection(data, ".zvt_version", section)) return VersionReadResult::NoVersionInfo;
    // "Key=Value\0" entries.
    std::size_t at = 0;
    // Each entry runs to the next NUL, or to the section's end for the last one; an entry without
    // '=' is skipped, a key not in kVersionKeys is ignored, and a key given twice keeps its later
    // value.
    while (at < section.size()) {
        std::size_t end = section.find('\0', at);
        if (end == std::string::npos) end = section.size();
        std::string_view entry(section.data() + at, end - at);
        std::size_t eq = entry.find('=');
        if (eq != std::string_view::npos) {
            for (std::size_t i = 0; i < kVersionKeys.size(); ++i)
                if (entry.substr(0, eq) == kVersionKeys[i])
                    record.values[i] = std::string(entry.substr(eq + 1));
        }
        at = end + 1;
    }
    return VersionReadResult::Ok;
}

// Example: "2024.3.7.12" gives m "3" and marker ".3.", found at 4, so r is ".3.7.12" and, less the
// marker, "7.12"; d is "7", b is "12", and the result is "2024.03.07.12".
std::string normaliseVersion(const std::string& v) {
    // M: from the sixth character up to the next "."; then R: V from the first ".M." on, less
    // that ".M."; D: R up to its first "."; B: R after it.
    std::string m = v.size() > 5 ? v.substr(5, v.find('.', 5) - 5) : "";
    std::string marker = "." + m + ".";
    std::size_t pos = v.find(marker);
    std::string r = pos == std::string::npos ? "" : v.substr(pos);
    if (std::size_t p = r.find(marker); p != std::string::npos) r.erase(p, marker.size());
    std::size_t dot = r.find('.');
    std::string d = r.substr(0, dot);
    std::string b = dot == std::string::npos ? "" : r.substr(dot + 1);
    return v.substr(0, 4) + "." + padLeft(m, '0', 2) + "." + padLeft(d, '0', 2) + "." + b;
}

std::string programVersion() {
    VersionInfoRecord record;
    // The read's result is not checked: with no file or no section the record keeps its empty
    // values.
    readVersionInfo("/proc/self/exe", record);
    return normaliseVersion(record["FileVersion"]);
}

}  // namespace zvt
