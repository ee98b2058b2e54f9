#include "core/lang/pe_writer.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace zvt::lang {

namespace {

constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::uint32_t kHeadersSize = 0x200;       // DOS + PE + optional headers + 1 section
constexpr std::uint32_t kResourceRva = 0x1000;      // the one section starts at the first page
constexpr std::uint32_t kPeOffset = 0x40;           // right after the DOS header, no stub
constexpr std::uint16_t kOptionalHeaderSize = 224;  // PE32 with 16 data directories

class Bytes {
  public:
    explicit Bytes(std::vector<std::uint8_t>& out) : out_(out) {}
    void u8(std::size_t at, std::uint8_t v) { grow(at + 1)[at] = v; }
    void u16(std::size_t at, std::uint32_t v) {
        grow(at + 2);
        out_[at] = static_cast<std::uint8_t>(v);
        out_[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void u32(std::size_t at, std::uint32_t v) {
        grow(at + 4);
        for (int i = 0; i < 4; ++i)
            out_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void text(std::size_t at, const char* s) {
        for (std::size_t i = 0; s[i] != '\0'; ++i) u8(at + i, static_cast<std::uint8_t>(s[i]));
    }

  private:
    std::vector<std::uint8_t>& grow(std::size_t size) {
        if (out_.size() < size) out_.resize(size, 0);
        return out_;
    }
    std::vector<std::uint8_t>& out_;
};

std::size_t alignUp(std::size_t value, std::size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

std::string upperAscii(const std::string& name) {
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// The .rsrc section: root (type RCDATA) -> one directory of names, sorted as the loader's
// binary search expects -> one language directory per name -> data entry -> data.
std::vector<std::uint8_t> resourceSection(std::vector<RcDataResource> resources) {
    for (RcDataResource& r : resources) {
        if (r.name.empty()) throw std::invalid_argument("a resource name is empty");
        if (r.name.size() > 0xFFFF)
            throw std::invalid_argument("resource name longer than 65535 characters");
        for (char c : r.name)
            if (static_cast<unsigned char>(c) >= 0x80)
                throw std::invalid_argument("resource name \"" + r.name + "\" is not ASCII");
        r.name = upperAscii(r.name);
    }
    std::stable_sort(
        resources.begin(), resources.end(),
        [](const RcDataResource& a, const RcDataResource& b) { return a.name < b.name; });
    for (std::size_t i = 1; i < resources.size(); ++i)
        if (resources[i].name == resources[i - 1].name)
            throw std::invalid_argument("two resources named \"" + resources[i].name + "\"");
    if (resources.size() > 0xFFFF) throw std::invalid_argument("more than 65535 resources");

    const std::size_t n = resources.size();
    const std::size_t typeDir = 24;
    const std::size_t languageDirs = typeDir + 16 + 8 * n;
    const std::size_t dataEntries = languageDirs + 24 * n;
    std::size_t cursor = dataEntries + 16 * n;
    std::vector<std::size_t> nameAt(n), dataAt(n);
    for (std::size_t i = 0; i < n; ++i) {
        nameAt[i] = cursor;
        cursor += 2 + 2 * resources[i].name.size();
    }
    for (std::size_t i = 0; i < n; ++i) {
        cursor = alignUp(cursor, 8);
        dataAt[i] = cursor;
        cursor += resources[i].data.size();
    }
    if (cursor > std::numeric_limits<std::uint32_t>::max() / 2)
        throw std::invalid_argument("resources too large for a 32-bit module");

    std::vector<std::uint8_t> section(cursor, 0);
    Bytes b(section);
    auto u32 = [](std::size_t v) { return static_cast<std::uint32_t>(v); };
    // Root: no named entries, one numbered entry (RCDATA = 10) -> the name directory.
    b.u16(14, 1);
    b.u32(16, 10);
    b.u32(20, 0x80000000u | u32(typeDir));
    // Names: all named entries.
    b.u16(typeDir + 12, u32(n));
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t e = typeDir + 16 + 8 * i;
        b.u32(e, 0x80000000u | u32(nameAt[i]));
        b.u32(e + 4, 0x80000000u | u32(languageDirs + 24 * i));
        // Language directory: one numbered entry, language 0 -> the data entry.
        const std::size_t l = languageDirs + 24 * i;
        b.u16(l + 14, 1);
        b.u32(l + 16, 0);
        b.u32(l + 20, u32(dataEntries + 16 * i));
        const std::size_t d = dataEntries + 16 * i;
        b.u32(d, u32(kResourceRva + dataAt[i]));
        b.u32(d + 4, u32(resources[i].data.size()));
        // Name string: length in UTF-16 units, then the units.
        const std::string& name = resources[i].name;
        b.u16(nameAt[i], u32(name.size()));
        for (std::size_t k = 0; k < name.size(); ++k)
            b.u16(nameAt[i] + 2 + 2 * k, static_cast<unsigned char>(name[k]));
        std::copy(resources[i].data.begin(), resources[i].data.end(),
                  section.begin() + static_cast<std::ptrdiff_t>(dataAt[i]));
    }
    return section;
}

}  // namespace

std::vector<std::uint8_t> writeResourceModule(const std::vector<RcDataResource>& resources) {
    const std::vector<std::uint8_t> rsrc = resourceSection(resources);
    const std::size_t rawSize = alignUp(std::max<std::size_t>(rsrc.size(), 1), kFileAlignment);
    const std::size_t imageSize =
        kResourceRva + alignUp(std::max<std::size_t>(rsrc.size(), 1), kSectionAlignment);
    auto u32 = [](std::size_t v) { return static_cast<std::uint32_t>(v); };

    std::vector<std::uint8_t> out(kHeadersSize + rawSize, 0);
    Bytes b(out);
    // DOS header: the signature and where the PE header is.
    b.text(0, "MZ");
    b.u32(0x3C, kPeOffset);
    // PE signature and COFF header: i386, one section, an executable image that is a DLL.
    b.text(kPeOffset, "PE");
    const std::size_t coff = kPeOffset + 4;
    b.u16(coff, 0x014C);
    b.u16(coff + 2, 1);
    b.u16(coff + 16, kOptionalHeaderSize);
    b.u16(coff + 18, 0x2000 | 0x0100 | 0x0002);  // DLL | 32-bit machine | executable image
    // Optional header (PE32).
    const std::size_t opt = coff + 20;
    b.u16(opt, 0x10B);
    b.u8(opt + 2, 2);               // linker version
    b.u32(opt + 8, u32(rawSize));   // size of initialised data
    b.u32(opt + 20, kResourceRva);  // base of code (there is none)
    b.u32(opt + 24, kResourceRva);  // base of data
    b.u32(opt + 28, 0x10000000);    // image base
    b.u32(opt + 32, kSectionAlignment);
    b.u32(opt + 36, kFileAlignment);
    b.u16(opt + 40, 4);  // operating system version 4.0
    b.u16(opt + 48, 4);  // subsystem version 4.0
    b.u32(opt + 56, u32(imageSize));
    b.u32(opt + 60, kHeadersSize);
    b.u16(opt + 68, 2);                  // Windows GUI subsystem
    b.u32(opt + 72, 0x100000);           // stack reserve
    b.u32(opt + 76, 0x1000);             // stack commit
    b.u32(opt + 80, 0x100000);           // heap reserve
    b.u32(opt + 84, 0x1000);             // heap commit
    b.u32(opt + 92, 16);                 // number of data directories
    b.u32(opt + 96 + 16, kResourceRva);  // directory 2: resources
    b.u32(opt + 96 + 20, u32(rsrc.size()));
    // Section table: ".rsrc", initialised read-only data.
    const std::size_t sec = opt + kOptionalHeaderSize;
    b.text(sec, ".rsrc");
    b.u32(sec + 8, u32(rsrc.size()));
    b.u32(sec + 12, kResourceRva);
    b.u32(sec + 16, u32(rawSize));
    b.u32(sec + 20, kHeadersSize);
    b.u32(sec + 36, 0x40000040u);  // initialised data | readable
    std::copy(rsrc.begin(), rsrc.end(), out.begin() + kHeadersSize);
    return out;
}

}  // namespace zvt::lang
