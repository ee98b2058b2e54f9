/*
 * Reads a PE module held in a byte buffer without loading it, and collects its named RCDATA
 * resources as spans into that buffer. PeResources::parse checks the DOS, PE, COFF and optional
 * headers in order, reads the section table and maps the resource directory's RVA to file bytes.
 * TreeWalker then walks that byte range type by type, name by name and language by language, down
 * to the data entries. Each check that fails becomes a Failure, which parse turns into an error
 * code plus a detail text, leaving the resource list empty. findRcData searches the collected
 * list, ignoring ASCII case.
 */
#include "core/lang/pe_resources.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace zvt::lang {

namespace {

// Type id of RCDATA in the type level of the tree; the sizes below are the fixed PE structure
// sizes that each bounds check adds before reading.
constexpr std::uint32_t kRcDataType = 10;
constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kDirectorySize = 16;
constexpr std::size_t kDirectoryEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;
constexpr std::uint32_t kHighBit = 0x80000000u;
// The loader refuses more sections than this; a larger count is damage, not a module.
constexpr std::uint32_t kMaxSections = 96;

// Little-endian read with no bounds check of its own, so every caller checks `at + 2` first; bytes
// 0x34 0x12 give 0x1234.
std::uint16_t u16At(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Little-endian 32-bit read; as with u16At, the caller must have checked that `at + 4` lies within
// `b`.
std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Only 'a' to 'z' are folded, so letters outside ASCII must match exactly.
char16_t foldAscii(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Lengths are compared first, so u"Data" and u"DATA" match but u"Data" and u"Data2" never reach
// the loop.
bool sameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

// Only the three section header fields needed to map an RVA to a file offset.
struct Section {
    std::uint64_t virtualAddress = 0;
    std::uint64_t rawSize = 0;    // bytes of the section present in the file
    std::uint64_t rawOffset = 0;  // file offset of those bytes
};

// The detail carries the offset; parse puts describe(error) in front of it.
struct Failure {
    PeError error;
    std::string detail;
};

// Walks the resource tree inside the section bytes that start at the resource root.
class TreeWalker {
  public:
    // Both budgets come from the tree's size: a 4096-byte tree allows 512 directory entries and
    // 4096 bytes of name text over the whole walk.
    TreeWalker(std::span<const std::uint8_t> file, std::span<const std::uint8_t> tree,
               const std::vector<Section>& sections)
        : file_(file),
          tree_(tree),
          sections_(sections),
          entryBudget_(tree.size() / kDirectoryEntrySize),
          nameBudget_(tree.size()) {}

    // Only unnamed type entries with id 10 are followed, and a type that appears twice is walked
    // twice. Within them, only named entries are kept, and each must lead to one language level
    // and then to a data entry.
    std::optional<Failure> walk(std::vector<PeResource>& out) {
        std::vector<Entry> types;
        if (auto f = readDirectory(0, types)) return f;
        for (const Entry& type : types) {
            if (type.named || type.id != kRcDataType) continue;
            if (!type.subdirectory)
                return Failure{PeError::BadResourceDirectory,
                               "the RCDATA type entry is not a directory"};
            // Offset 0 is the root itself, so following it would restart the walk at the type
            // level.
            if (type.offset == 0)
                return Failure{PeError::DirectoryCycle, "the RCDATA directory is the root"};
            std::vector<Entry> names;
            if (auto f = readDirectory(type.offset, names)) return f;
            for (Entry& name : names) {
                if (!name.named) continue;  // numbered resources are not used
                if (auto f = readName(name.nameOffset, name.name)) return f;
                if (auto f = readResource(type.offset, name, out)) return f;
            }
        }
        return std::nullopt;
    }

  private:
    // Decoded form of one 8-byte directory entry; the high bit of each half says whether it is
    // named or points to a subdirectory.
    struct Entry {
        bool named = false;
        std::uint32_t id = 0;          // for a numbered entry
        std::uint32_t nameOffset = 0;  // for a named entry: where its name is
        std::u16string name;           // filled in only where the name is needed
        bool subdirectory = false;
        std::uint32_t offset = 0;  // from the resource root
    };

    // Suffix for failure details, so messages name the offset from the resource root.
    static std::string at(std::uint64_t offset) {
        return " (at resource offset " + std::to_string(offset) + ")";
    }

    // The directory header is 16 bytes, with the named-entry count at 12 and the id-entry count at
    // 14; entries follow it, 8 bytes each. For example, a directory at 0 with 3 entries needs 40
    // bytes of tree.
    std::optional<Failure> readDirectory(std::uint32_t offset, std::vector<Entry>& entries) {
        if (std::uint64_t{offset} + kDirectorySize > tree_.size())
            return Failure{PeError::BadResourceDirectory,
                           "resource directory past the end of its section" + at(offset)};
        // The sum of two 16-bit counts, so at most 131070; it is computed in 64 bits so that the
        // size check below cannot wrap.
        const std::uint64_t count =
            std::uint64_t{u16At(tree_, offset + 12)} + u16At(tree_, offset + 14);
        if (offset + kDirectorySize + count * kDirectoryEntrySize > tree_.size())
            return Failure{PeError::BadResourceDirectory,
                           "resource directory lists " + std::to_string(count) +
                               " entries, more than its section holds" + at(offset)};
        // In a sound module no two directories share bytes, so all entries visited fit into
        // the section; more means directories reached twice, and the walk stops early.
        if (count > entryBudget_)
            return Failure{PeError::TooManyEntries,
                           "directories reached more than once, entries beyond " +
                               std::to_string(tree_.size() / kDirectoryEntrySize)};
        // The budget is spent before the entries are read, so the total of all directories visited
        // can never exceed the tree's entry capacity.
        entryBudget_ -= static_cast<std::size_t>(count);
        entries.clear();
        entries.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            // The bound check above guarantees that every `e + 8` lies inside the tree.
            const std::size_t e = offset + kDirectorySize + static_cast<std::size_t>(i) * 8;
            const std::uint32_t nameField = u32At(tree_, e);
            const std::uint32_t dataField = u32At(tree_, e + 4);
            Entry entry;
            entry.named = (nameField & kHighBit) != 0;
            entry.subdirectory = (dataField & kHighBit) != 0;
            // The low 31 bits are an offset from the resource root, pointing to a subdirectory or
            // to a data entry.
            entry.offset = dataField & ~kHighBit;
            if (entry.named)
                entry.nameOffset = nameField & ~kHighBit;
            else
                entry.id = nameField;
            entries.push_back(std::move(entry));
        }
        return std::nullopt;
    }

    // A name is a 16-bit count of UTF-16 units followed by the units, so a name of 5 units takes
    // 12 bytes.
    std::optional<Failure> readName(std::uint32_t offset, std::u16string& name) {
        if (std::uint64_t{offset} + 2 > tree_.size())
            return Failure{PeError::BadResourceName,
                           "resource name past the end of its section" + at(offset)};
        const std::size_t length = u16At(tree_, offset);
        if (offset + 2 + std::uint64_t{length} * 2 > tree_.size())
            return Failure{PeError::BadResourceName,
                           "resource name of " + std::to_string(length) +
                               " characters runs past the end of its section" + at(offset)};
        // Same reasoning as for entries: names together never take more than the section.
        if (length * 2 > nameBudget_)
            return Failure{PeError::TooManyEntries, "resource names reached more than once"};
        // The name budget is in bytes and is spent across all names, so names reached more than
        // once exhaust it.
        nameBudget_ -= length * 2;
        name.resize(length);
        for (std::size_t i = 0; i < length; ++i)
            name[i] = static_cast<char16_t>(u16At(tree_, offset + 2 + 2 * i));
        return std::nullopt;
    }

    // name -> language directory -> data entry.
    std::optional<Failure> readResource(std::uint32_t typeOffset, const Entry& name,
                                        std::vector<PeResource>& out) {
        // A name entry must lead to a language directory; a direct data entry at this level is
        // rejected.
        if (!name.subdirectory)
            return Failure{PeError::BadResourceDirectory,
                           "resource name entry is not a directory" + at(name.offset)};
        // Only the root and this resource's type directory are checked as ancestors here.
        if (name.offset == 0 || name.offset == typeOffset)
            return Failure{
                PeError::DirectoryCycle,
                "a resource name entry points back to an enclosing directory" + at(name.offset)};
        std::vector<Entry> languages;
        if (auto f = readDirectory(name.offset, languages)) return f;
        // An empty language directory adds nothing to `out` and is not an error.
        if (languages.empty()) return std::nullopt;  // a name without data: nothing to use
        // Any language entry that is itself a directory fails the whole parse. It counts as a
        // cycle if it points to one of the three ancestors, and as too deep otherwise.
        for (const Entry& language : languages) {
            if (!language.subdirectory) continue;
            if (language.offset == 0 || language.offset == typeOffset ||
                language.offset == name.offset)
                return Failure{
                    PeError::DirectoryCycle,
                    "a language entry points back to an enclosing directory" + at(language.offset)};
            return Failure{
                PeError::DirectoryTooDeep,
                "a language entry is a directory, not resource data" + at(language.offset)};
        }
        std::span<const std::uint8_t> data;
        // Only the first language entry's data is used, even when several are listed.
        if (auto f = readData(languages.front().offset, data)) return f;
        out.push_back(PeResource{name.name, data});
        return std::nullopt;
    }

    // A data entry's first 8 bytes are the RVA and size; its other 8 bytes are not read. The RVA
    // is mapped through whichever section's present bytes contain it.
    std::optional<Failure> readData(std::uint32_t offset, std::span<const std::uint8_t>& data) {
        if (std::uint64_t{offset} + kDataEntrySize > tree_.size())
            return Failure{PeError::BadDataEntry,
                           "resource data entry past the end of its section" + at(offset)};
        const std::uint64_t rva = u32At(tree_, offset);
        const std::uint64_t size = u32At(tree_, offset + 4);
        for (const Section& s : sections_) {
            // A match uses rawSize, not a virtual size, so an RVA beyond the bytes stored in the
            // file matches no section.
            if (rva < s.virtualAddress || rva >= s.virtualAddress + s.rawSize) continue;
            const std::uint64_t inSection = rva - s.virtualAddress;
            // Example: rawSize 0x200, inSection 0x1F0 and size 0x20 give 0x210, which is past the
            // end, so the parse fails.
            if (inSection + size > s.rawSize)
                return Failure{PeError::BadDataEntry,
                               "resource data of " + std::to_string(size) +
                                   " bytes runs past the end of its section" + at(offset)};
            // This stays within the file because parse has already checked that rawOffset +
            // rawSize is at most the file size.
            const std::uint64_t fileOffset = s.rawOffset + inSection;
            data =
                file_.subspan(static_cast<std::size_t>(fileOffset), static_cast<std::size_t>(size));
            return std::nullopt;
        }
        // A zero RVA with zero size is accepted as empty data, even though it lies in no section.
        if (size == 0 && rva == 0) {
            data = {};
            return std::nullopt;
        }
        return Failure{PeError::ResourceNotInSection,
                       "resource data at RVA " + std::to_string(rva) +
                           " lies in no section's data" + at(offset)};
    }

    // The spans and the section list are not owned: the file and `sections` must outlive the
    // walker, which parse ensures by keeping both local.
    std::span<const std::uint8_t> file_;
    std::span<const std::uint8_t> tree_;
    const std::vector<Section>& sections_;
    std::size_t entryBudget_;
    std::size_t nameBudget_;
};

}  // namespace

// The texts are string literals, so the views stay valid; a value outside the enum gives "unknown
// error".
std::string_view describe(PeError error) {
    switch (error) {
        case PeError::None:
            return "";
        case PeError::TooSmall:
            return "file too small for a PE module";
        case PeError::NoDosSignature:
            return "not a PE module (no MZ signature)";
        case PeError::BadPeHeaderOffset:
            return "PE header offset points past the end";
        case PeError::NoPeSignature:
            return "not a PE module (no PE signature)";
        case PeError::TruncatedHeaders:
            return "PE headers cut off by the end of the file";
        case PeError::BadOptionalHeader:
            return "unusable PE optional header";
        case PeError::NoResourceDirectory:
            return "module has no resources";
        case PeError::BadSectionTable:
            return "damaged section table";
        case PeError::ResourceNotInSection:
            return "resources lie in no section";
        case PeError::BadResourceDirectory:
            return "damaged resource directory";
        case PeError::DirectoryCycle:
            return "resource directory refers to itself";
        case PeError::DirectoryTooDeep:
            return "resource directory nested too deep";
        case PeError::BadResourceName:
            return "damaged resource name";
        case PeError::BadDataEntry:
            return "damaged resource data entry";
        case PeError::TooManyEntries:
            return "too many resource directory entries";
    }
    return "unknown error";
}

PeResources PeResources::parse(std::span<const std::uint8_t> file) {
    PeResources result;
    // Every early return goes through this helper, which sets the error, builds "description:
    // detail" (or just the description if detail is empty) and clears the resource list.
    auto fail = [&result](PeError error, std::string detail) {
        result.error_ = error;
        result.detail_ = std::string(describe(error));
        if (!detail.empty()) result.detail_ += ": " + detail;
        result.resources_.clear();
        return result;
    };
    const std::uint64_t size = file.size();

    if (size < kDosHeaderSize) return fail(PeError::TooSmall, std::to_string(size) + " bytes");
    if (file[0] != 'M' || file[1] != 'Z') return fail(PeError::NoDosSignature, "");
    // The PE header offset is the 32-bit field at 0x3C; reading it is covered by the 64-byte
    // minimum checked just above.
    const std::uint64_t pe = u32At(file, 0x3C);
    if (pe + 4 > size)
        return fail(PeError::BadPeHeaderOffset,
                    "offset " + std::to_string(pe) + " in a file of " + std::to_string(size));
    if (file[pe] != 'P' || file[pe + 1] != 'E' || file[pe + 2] != 0 || file[pe + 3] != 0)
        return fail(PeError::NoPeSignature, "at offset " + std::to_string(pe));

    const std::uint64_t coff = pe + 4;
    if (coff + kCoffHeaderSize > size) return fail(PeError::TruncatedHeaders, "COFF header");
    // The section count is at COFF+2 and the optional header size is at COFF+16.
    const std::uint32_t sectionCount = u16At(file, static_cast<std::size_t>(coff + 2));
    const std::uint64_t optionalSize = u16At(file, static_cast<std::size_t>(coff + 16));

    const std::uint64_t opt = coff + kCoffHeaderSize;
    if (opt + optionalSize > size) return fail(PeError::TruncatedHeaders, "optional header");
    if (optionalSize < 2) return fail(PeError::BadOptionalHeader, "missing");
    const std::uint16_t magic = u16At(file, static_cast<std::size_t>(opt));
    std::uint64_t countField = 0, directories = 0;
    // 0x10B marks PE32 and 0x20B marks PE32+. The field counting data directories, and the
    // directories that follow it, sit 16 bytes further on in PE32+.
    if (magic == 0x10B) {
        countField = 92;
        directories = 96;
    } else if (magic == 0x20B) {
        countField = 108;
        directories = 112;
    } else {
        return fail(PeError::BadOptionalHeader, "magic " + std::to_string(magic));
    }
    if (countField + 4 > optionalSize)
        return fail(PeError::BadOptionalHeader,
                    std::to_string(optionalSize) + " bytes, too short for its data directories");
    const std::uint64_t directoryCount = u32At(file, static_cast<std::size_t>(opt + countField));
    // Data directory 2 is the resource table: 8 bytes at directories + 16.
    if (directoryCount < 3 || directories + 24 > optionalSize)
        return fail(PeError::NoResourceDirectory, "no resource entry in the data directories");
    const std::uint64_t resourceRva = u32At(file, static_cast<std::size_t>(opt + directories + 16));
    const std::uint64_t resourceSize =
        u32At(file, static_cast<std::size_t>(opt + directories + 20));
    // A zero RVA or zero size counts as having no resources, not as damage.
    if (resourceRva == 0 || resourceSize == 0) return fail(PeError::NoResourceDirectory, "");

    if (sectionCount == 0 || sectionCount > kMaxSections)
        return fail(PeError::BadSectionTable, std::to_string(sectionCount) + " sections");
    // The section table begins right after the optional header, at the size the COFF header states
    // for it.
    const std::uint64_t table = opt + optionalSize;
    if (table + std::uint64_t{sectionCount} * kSectionHeaderSize > size)
        return fail(PeError::TruncatedHeaders, "section table");
    std::vector<Section> sections;
    sections.reserve(sectionCount);
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const auto h = static_cast<std::size_t>(table + i * kSectionHeaderSize);
        Section s;
        // VirtualAddress is at +12, SizeOfRawData at +16 and PointerToRawData at +20 of each
        // 40-byte section header.
        s.virtualAddress = u32At(file, h + 12);
        s.rawSize = u32At(file, h + 16);
        s.rawOffset = u32At(file, h + 20);
        if (s.rawOffset + s.rawSize > size)
            return fail(PeError::BadSectionTable,
                        "section " + std::to_string(i + 1) + " has " + std::to_string(s.rawSize) +
                            " bytes at offset " + std::to_string(s.rawOffset) +
                            ", past the end of the file (" + std::to_string(size) + " bytes)");
        sections.push_back(s);
    }

    std::span<const std::uint8_t> tree;
    // The first section whose present bytes contain the root is used. The tree runs from the root
    // to that section's end, so every walker offset is bounded by the section.
    for (const Section& s : sections) {
        if (resourceRva < s.virtualAddress || resourceRva >= s.virtualAddress + s.rawSize) continue;
        const std::uint64_t inSection = resourceRva - s.virtualAddress;
        tree = file.subspan(static_cast<std::size_t>(s.rawOffset + inSection),
                            static_cast<std::size_t>(s.rawSize - inSection));
        break;
    }
    // This is empty only if no section matched, because a match always leaves at least one byte.
    if (tree.empty())
        return fail(PeError::ResourceNotInSection,
                    "resource directory at RVA " + std::to_string(resourceRva));

    std::vector<PeResource> resources;
    TreeWalker walker(file, tree, sections);
    // On failure the partial list in `resources` is dropped, and `result` gets no resources.
    if (auto failure = walker.walk(resources)) return fail(failure->error, failure->detail);
    result.resources_ = std::move(resources);
    return result;
}

// This is a linear search over the collected list in directory order; with duplicate names, the
// first match wins.
const PeResource* PeResources::findRcData(std::u16string_view name) const {
    auto it = std::find_if(resources_.begin(), resources_.end(),
                           [&](const PeResource& r) { return sameName(r.name, name); });
    return it == resources_.end() ? nullptr : &*it;
}

const PeResource* PeResources::findRcData(std::string_view asciiName) const {
    return findRcData(widenAscii(asciiName));
}

// Each byte becomes one UTF-16 unit, so bytes of 0x80 and above are not decoded as UTF-8
// sequences.
std::u16string widenAscii(std::string_view text) {
    std::u16string wide(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    return wide;
}

// Each unit maps to one char: a unit below 0x80 is kept, and any other unit becomes '?', so u"Äb"
// gives "?b".
std::string narrowAscii(std::u16string_view text) {
    std::string narrow(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        narrow[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return narrow;
}

}  // namespace zvt::lang
