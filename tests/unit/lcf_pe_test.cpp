// The PE resource reader and writer behind language files: modules written by the writer read
// back exactly, and damaged modules are refused with a reason and without reading outside.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/lang/pe_resources.h"
#include "core/lang/pe_writer.h"

namespace zvt::lang {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters without any terminator.
Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Little-endian store. at() throws on an offset past the buffer, so a wrong layout constant fails
// the test instead of writing outside the module.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// The large resource holds i × 7 modulo 256, so any shifted or misplaced byte shows as a mismatch.
TEST(LcfPeWriter, RoundTripKeepsEveryResourceAndFindsNamesWithoutCase) {
    Bytes big(70000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<RcDataResource> written = {
        {"LCHEADER", bytesOf("LCHEADER header bytes")},
        {"65001", bytesOf("x")},  // odd sizes keep the next resource aligned
        {"tFrmGravar", big},
        {"EMPTY", {}},
    };
    const Bytes module = writeResourceModule(written);
    const PeResources pe = PeResources::parse(module);
    ASSERT_TRUE(pe.ok()) << pe.detail();
    // All four come back, including the empty one.
    ASSERT_EQ(pe.rcData().size(), 4u);
    for (const RcDataResource& r : written) {
        const PeResource* found = pe.findRcData(r.name);
        ASSERT_NE(found, nullptr) << r.name;
        EXPECT_EQ(Bytes(found->data.begin(), found->data.end()), r.data) << r.name;
    }
    // Names are stored in upper case and matched without regard to ASCII case.
    EXPECT_NE(pe.findRcData(u"TFRMGRAVAR"), nullptr);
    EXPECT_NE(pe.findRcData("lcheader"), nullptr);
    // LCHEADE2 was never written, and "6500" does not match "65001", so names must match in full.
    EXPECT_EQ(pe.findRcData("LCHEADE2"), nullptr);
    EXPECT_EQ(pe.findRcData("6500"), nullptr);
}

// An empty name, two names equal apart from ASCII case, and a non-ASCII name (the two UTF-8 bytes
// of é) are all refused. A module with no resources is accepted.
TEST(LcfPeWriter, RefusesNamesThatCannotBeStored) {
    EXPECT_THROW(writeResourceModule({{"", {}}}), std::invalid_argument);
    EXPECT_THROW(writeResourceModule({{"ABC", {}}, {"abc", {}}}), std::invalid_argument);
    EXPECT_THROW(writeResourceModule({{"\xC3\xA9", {}}}), std::invalid_argument);
    EXPECT_NO_THROW(writeResourceModule({}));
}

// The layout the writer produces for one resource named "LCHEADER", so that the damage below
// hits the field it means to.
struct Layout {
    // The PE signature sits at 0x40 and is 4 bytes long, then the 20-byte COFF header, then a
    // 224-byte optional header (the PE32 size with 16 data directories), then the section table.
    static constexpr std::size_t pe = 0x40, coff = pe + 4, opt = coff + 20, sections = opt + 224;
    static constexpr std::size_t rsrc = 0x200;           // root directory
    // A resource directory header is 16 bytes and each entry is 8, so a one-entry directory is 24
    // bytes long and the next structure starts right after it.
    static constexpr std::size_t rootEntry = rsrc + 16;  // ID 10 -> name directory
    static constexpr std::size_t nameDir = rsrc + 24;
    static constexpr std::size_t nameEntry = nameDir + 16;  // "LCHEADER" -> language directory
    static constexpr std::size_t languageDir = nameDir + 24;
    static constexpr std::size_t languageEntry = languageDir + 16;  // language 0 -> data entry
    static constexpr std::size_t dataEntry = languageDir + 24;
    // The name string follows the 16-byte data entry as a 16-bit length and then UTF-16
    // characters.
    static constexpr std::size_t name = dataEntry + 16;
};

Bytes sampleModule() {
    return writeResourceModule({{"LCHEADER", bytesOf("0123456789abcdef")}});
}

TEST(LcfPeReader, SampleLayoutIsWhatTheDamageTableAssumes) {
    const Bytes m = sampleModule();
    ASSERT_TRUE(PeResources::parse(m).ok());
    EXPECT_EQ(m[Layout::pe], 'P');
    EXPECT_EQ(m[Layout::rootEntry], 10);
    EXPECT_EQ(m[Layout::name], 8);  // name length
    EXPECT_EQ(m[Layout::name + 2], 'L');
    // The low byte of the name entry's first field is the name's offset from the section start:
    // 0x258 - 0x200 = 0x58.
    EXPECT_EQ(m[Layout::nameEntry], Layout::name - Layout::rsrc);
}

// Every prefix shorter than the full module must be refused with a reason and must yield no
// resources.
TEST(LcfPeReader, EveryTruncationIsRejected) {
    const Bytes full = sampleModule();
    for (std::size_t size = 0; size < full.size(); ++size) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
        const PeResources pe = PeResources::parse(cut);
        EXPECT_FALSE(pe.ok()) << "cut at " << size;
        EXPECT_FALSE(pe.detail().empty());
        EXPECT_TRUE(pe.rcData().empty());
    }
}

// A 63-byte prefix cannot hold the 64-byte DOS header. At 0x42 the header fits but the signature
// it points to does not, and later cuts fail on the headers or the section table in turn.
TEST(LcfPeReader, TruncationAtHeaderBoundariesGivesItsReason) {
    const Bytes full = sampleModule();
    const struct {
        std::size_t size;
        PeError error;
    } cases[] = {
        {0, PeError::TooSmall},
        {63, PeError::TooSmall},
        {Layout::pe + 2, PeError::BadPeHeaderOffset},
        {Layout::coff + 10, PeError::TruncatedHeaders},
        {Layout::opt + 100, PeError::TruncatedHeaders},
        {Layout::sections + 39, PeError::TruncatedHeaders},
        {Layout::rsrc, PeError::BadSectionTable},  // the section's data is gone
        {full.size() - 1, PeError::BadSectionTable},
    };
    for (const auto& c : cases) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.size));
        EXPECT_EQ(PeResources::parse(cut).error(), c.error) << "cut at " << c.size;
    }
}

TEST(LcfPeReader, DamagedFieldsAreRejectedWithTheirReason) {
    using D = Layout;
    // The high bit of an entry's second field marks a subdirectory, and the low 31 bits give its
    // offset from the section start.
    const std::uint32_t kDir = 0x80000000u;
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
        PeError error;
    } cases[] = {
        {"wrong DOS magic", [](Bytes& m) { m[0] = 'Z'; }, PeError::NoDosSignature},
        {"PE offset past the end", [](Bytes& m) { put32(m, 0x3C, 0xFFFFFFF0u); },
         PeError::BadPeHeaderOffset},
        {"wrong PE signature", [](Bytes& m) { m[D::pe + 1] = 'X'; }, PeError::NoPeSignature},
        {"optional header larger than the file", [](Bytes& m) { put16(m, D::coff + 16, 0xFFFF); },
         PeError::TruncatedHeaders},
        {"unknown optional header magic", [](Bytes& m) { put16(m, D::opt, 0x107); },
         PeError::BadOptionalHeader},
        {"optional header too short", [](Bytes& m) { put16(m, D::coff + 16, 40); },
         PeError::BadOptionalHeader},
        {"two data directories only", [](Bytes& m) { put32(m, D::opt + 92, 2); },
         PeError::NoResourceDirectory},
        {"no resource directory", [](Bytes& m) { put32(m, D::opt + 112, 0); },
         PeError::NoResourceDirectory},
        {"no sections", [](Bytes& m) { put16(m, D::coff + 2, 0); }, PeError::BadSectionTable},
        {"huge section count", [](Bytes& m) { put16(m, D::coff + 2, 0xFFFF); },
         PeError::BadSectionTable},
        {"section data past the end", [](Bytes& m) { put32(m, D::sections + 16, 0xFFFFFFFFu); },
         PeError::BadSectionTable},
        {"section offset past the end", [](Bytes& m) { put32(m, D::sections + 20, 0xFFFFFF00u); },
         PeError::BadSectionTable},
        {"resources in no section", [](Bytes& m) { put32(m, D::opt + 112, 0x50000); },
         PeError::ResourceNotInSection},
        {"huge root entry count", [](Bytes& m) { put16(m, D::rsrc + 14, 0xFFFF); },
         PeError::BadResourceDirectory},
        {"type directory past the end",
         [](Bytes& m) { put32(m, D::rootEntry + 4, kDir | 0x7FFFFFF0u); },
         PeError::BadResourceDirectory},
        {"type entry is data", [](Bytes& m) { put32(m, D::rootEntry + 4, 0x18); },
         PeError::BadResourceDirectory},
        {"type directory is the root", [](Bytes& m) { put32(m, D::rootEntry + 4, kDir); },
         PeError::DirectoryCycle},
        {"name entry points at the root", [](Bytes& m) { put32(m, D::nameEntry + 4, kDir); },
         PeError::DirectoryCycle},
        {"name entry points at its own directory",
         [](Bytes& m) { put32(m, D::nameEntry + 4, kDir | (D::nameDir - D::rsrc)); },
         PeError::DirectoryCycle},
        {"language entry points back at the name directory",
         [](Bytes& m) { put32(m, D::languageEntry + 4, kDir | (D::nameDir - D::rsrc)); },
         PeError::DirectoryCycle},
        {"language entry is a further directory",
         [](Bytes& m) { put32(m, D::languageEntry + 4, kDir | (D::dataEntry - D::rsrc)); },
         PeError::DirectoryTooDeep},
        {"name offset past the end", [](Bytes& m) { put32(m, D::nameEntry, kDir | 0x7FFFFF00u); },
         PeError::BadResourceName},
        {"huge name length", [](Bytes& m) { put16(m, D::name, 0xFFFF); }, PeError::BadResourceName},
        {"data entry past the end", [](Bytes& m) { put32(m, D::languageEntry + 4, 0x7FFFFFF0u); },
         PeError::BadDataEntry},
        {"data larger than the section", [](Bytes& m) { put32(m, D::dataEntry + 4, 0xFFFFFFF0u); },
         PeError::BadDataEntry},
        {"data outside every section", [](Bytes& m) { put32(m, D::dataEntry, 0x90000); },
         PeError::ResourceNotInSection},
    };
    for (const auto& c : cases) {
        Bytes m = sampleModule();
        c.damage(m);
        const PeResources pe = PeResources::parse(m);
        EXPECT_EQ(pe.error(), c.error) << c.what << ": " << pe.detail();
        // The detail text must contain describe() of the reported error, so the reason can be read
        // from the message alone.
        EXPECT_NE(pe.detail().find(std::string(describe(c.error))), std::string::npos) << c.what;
    }
}

TEST(LcfPeReader, SharedDirectoriesCannotMultiplyTheWork) {
    // 2000 names that all lead to one language directory of 2000 entries: a sound module
    // never shares directories, so the walk stops instead of visiting four million entries.
    std::vector<RcDataResource> many;
    for (int i = 0; i < 2000; ++i) many.push_back({"N" + std::to_string(i), {}});
    Bytes m = writeResourceModule(many);
    const std::size_t nameDir = Layout::rsrc + 24;
    // The first language directory comes after the 24-byte root, the name directory's 16-byte
    // header and 2000 eight-byte entries: 24 + 16 + 16000 = 16040.
    const std::uint32_t languageDir = 24 + 16 + 8 * 2000;
    for (std::size_t i = 0; i < 2000; ++i)
        put32(m, nameDir + 16 + 8 * i + 4, 0x80000000u | languageDir);
    // Offset 14 holds the directory's count of ID entries. A count of 2000 makes it claim the
    // entries of the directories that follow.
    put16(m, Layout::rsrc + languageDir + 14, 2000);  // its entries run into the next ones
    // Expanding 2000 names through a 2000-entry directory would mean four million visits, so the
    // parse stops with TooManyEntries instead.
    EXPECT_EQ(PeResources::parse(m).error(), PeError::TooManyEntries);
}

TEST(LcfPeReader, RandomDamageNeverReadsOutside) {
    // Under the sanitizers this is the check that matters; without them it must still end.
    const Bytes sound = writeResourceModule(
        {{"LCHEADER", bytesOf("LCHEADER\0\0\0\0\0\0\0\0")}, {"1", bytesOf("abc")}, {"TF", {}}});
    // The fixed seed repeats the same damage on every run, so any failure can be reproduced.
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        Bytes m = sound;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; ++f) {
            // Damage lands in the headers and the resource tree, where it matters.
            const std::size_t at = random() % 2 == 0 ? random() % 0x140 : 0x200 + random() % 0x100;
            // The modulo keeps the index inside the module even if it is shorter than the chosen
            // offset.
            m[at % m.size()] = static_cast<std::uint8_t>(random());
        }
        const PeResources pe = PeResources::parse(m);
        // Any resource the parser still returns must lie entirely inside the damaged buffer.
        for (const PeResource& r : pe.rcData()) {
            if (r.data.empty()) continue;
            ASSERT_GE(r.data.data(), m.data());
            ASSERT_LE(r.data.data() + r.data.size(), m.data() + m.size());
        }
    }
}

}  // namespace
}  // namespace zvt::lang
