// Language files: the header, string and form resources, choosing a language (results -1, 0,
// 1 and the enumeration), code pages, and the source format that `zvt lcf build` compiles.
// Every file here is written with the project's own writer.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/lang/language_file.h"
#include "core/lang/lcf_source.h"
#include "core/lang/pe_writer.h"

namespace zvt::lang {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Packs each value as four little-endian bytes, low byte first: 1046 (0x416) becomes 16 04 00 00
// and -1 becomes FF FF FF FF.
Bytes le32s(std::initializer_list<std::int32_t> values) {
    Bytes out;
    for (std::int32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    return out;
}

// Copies exactly eight magic bytes with no terminator, then the integers in little-endian order.
// In the tests below these are a leading 0, the language count, the LCIDs and, for LCHEADE2, the
// code pages.
Bytes headerBytes(const char* magic, std::initializer_list<std::int32_t> rest) {
    Bytes out(magic, magic + 8);
    const Bytes tail = le32s(rest);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// pt-BR, en-US, ru-RU with code pages; string 100 in all three; form TFRMGRAVAR.
LcfContent sampleContent() {
    LcfContent c;
    c.lcids = {1046, 1033, 1049};
    c.codePages = {1252, 1252, 1251};
    c.strings.push_back({100, std::nullopt, {u"Gravação", u"Recording", u"Запись"}});
    // String 101 has an empty text for the first language and none for the second, so the tests
    // can tell an empty translation from a missing one.
    c.strings.push_back({101, std::nullopt, {u"", std::nullopt, u"Стоп"}});
    // The form's keys cover one dash, a dash inside the path's tail, no dash at all and two
    // dashes, and one record has no text for the third language.
    c.forms.push_back({"TFrmGravar",
                       "FrmGravar",
                       {{"Label1-Caption", {u"Rótulo", u"Label", std::nullopt}},
                        {"CbFormato-Items(2).x", {u"linha", u"line", u"строка"}},
                        {"NoDash", {u"a", u"b", u"c"}},
                        {"FrmGravar-Caption-extra", {u"t", u"", std::nullopt}}}});
    return c;
}

// Gives each test a temporary directory. TearDown clears the process-wide language, so no test
// leaves one active for the next.
class LcfFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zvt-lcf-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        processLanguage().clear();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Writes the bytes unchanged into a file in the test directory and returns its path.
    fs::path write(const std::string& name, const Bytes& bytes) const {
        const fs::path path = dir_ / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Wraps the resources in a module made by the project's writer, so only the named content is
    // damaged, never the module around it.
    fs::path module(const std::string& name, const std::vector<RcDataResource>& r) const {
        return write(name, writeResourceModule(r));
    }
    fs::path dir_;
};

// Every unusable file must give LoadResult::Unusable with a reason, must never reach the
// enumeration callback, and must drop whatever language was active before.
TEST_F(LcfFiles, LoadResultsForUnusableFilesAndHeaders) {
    const struct {
        const char* what;
        fs::path file;
    } unusable[] = {
        {"missing file", dir_ / "none.lcf"},
        {"not a module", write("text.lcf", Bytes{'h', 'e', 'l', 'l', 'o'})},
        {"no header", module("noheader.lcf", {{"100", le32s({0, -1})}})},
        {"header shorter than 16",
         module("short.lcf", {{"LCHEADER", Bytes{'L', 'C', 'H', 'E', 'A', 'D', 'E', 'R', 0}}})},
        {"LCHEADE2 with its own name as magic",
         module("magic2.lcf", {{"LCHEADE2", headerBytes("LCHEADE2", {0, 1, 1046, 1252})}})},
        {"wrong magic", module("magic.lcf", {{"LCHEADER", headerBytes("LCHEADEX", {0, 0})}})},
        {"more languages than the header holds",
         module("count.lcf", {{"LCHEADER", headerBytes("LCHEADER", {0, 3, 1046, 1033})}})},
        {"LCHEADE2 without room for code pages",
         module("cp.lcf", {{"LCHEADE2", headerBytes("LCHEADER", {0, 2, 1046, 1033, 1252})}})},
        {"negative language count",
         module("neg.lcf", {{"LCHEADER", headerBytes("LCHEADER", {0, -1})}})},
    };
    for (const auto& c : unusable) {
        // A usable one-language file is made active first, so the last check shows that the failed
        // load cleared it.
        module("active.lcf", {{"LCHEADER", headerBytes("LCHEADER", {0, 1, 1046})}});
        ASSERT_EQ(loadLanguage(dir_ / "active.lcf", 1046), 1);
        int calls = 0;
        std::string reason;
        EXPECT_EQ(processLanguage().load(
                      c.file, 1046,
                      [&](std::int32_t) {
                          ++calls;
                          return true;
                      },
                      &reason),
                  LoadResult::Unusable)
            << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
        EXPECT_EQ(calls, 0) << c.what;
        EXPECT_EQ(processLanguage().active(), nullptr) << c.what << ": the old one is gone";
    }
}

TEST_F(LcfFiles, EnumerationSeesHeaderOrderAndCanStop) {
    const fs::path file = write("three.lcf", buildLanguageFile(sampleContent()));
    std::vector<std::int32_t> seen;
    auto all = [&](std::int32_t lcid) {
        seen.push_back(lcid);
        return true;
    };
    // 3082 is absent, so the callback sees all three LCIDs in header order, the result is 0 and no
    // language stays active.
    EXPECT_EQ(loadLanguage(file, 3082, all), 0);  // not in the file: no language active
    EXPECT_EQ(seen, (std::vector<std::int32_t>{1046, 1033, 1049}));
    EXPECT_EQ(processLanguage().active(), nullptr);

    seen.clear();
    auto first = [&](std::int32_t lcid) {
        seen.push_back(lcid);
        return false;
    };
    EXPECT_EQ(loadLanguage(file, 1049, first), 1);  // stopping the list does not stop the search
    EXPECT_EQ(seen, (std::vector<std::int32_t>{1046}));
    ASSERT_NE(processLanguage().active(), nullptr);
    // 1049 is the third language in the header, so its position is 2 and its code page is the
    // third entry, 1251.
    EXPECT_EQ(processLanguage().active()->position(), 2);
    EXPECT_EQ(processLanguage().active()->codePage(), 1251);
}

// A header with zero languages is valid, so the load reports 0 (not found) rather than rejecting
// the file.
TEST_F(LcfFiles, EmptyLanguageListIsValidButHasNothing) {
    const fs::path file = module("empty.lcf", {{"LCHEADER", headerBytes("LCHEADER", {0, 0})}});
    EXPECT_EQ(loadLanguage(file, 1046), 0);
}

// The module holds both headers. Only LCHEADER is read, and because it stores no code pages, each
// one comes from the language's locale: 1041 gives 932, 1049 gives 1251, 1046 gives 1252, and the
// unknown 0x7FFF gives 0.
TEST_F(LcfFiles, LcheaderIsPreferredAndTakesTheCodePageFromTheLocale) {
    const fs::path file = module(
        "both.lcf", {{"LCHEADE2", headerBytes("LCHEADER", {0, 1, 1033, 437})},
                     {"LCHEADER", headerBytes("LCHEADER", {0, 4, 1041, 1049, 1046, 0x7FFF})}});
    const struct {
        std::int32_t lcid, codePage;
    } cases[] = {{1041, 932}, {1049, 1251}, {1046, 1252}, {0x7FFF, 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(loadLanguage(file, c.lcid), 1) << c.lcid;
        EXPECT_EQ(processLanguage().active()->codePage(), c.codePage) << c.lcid;
    }
    EXPECT_EQ(loadLanguage(file, 1033), 0);  // only in the LCHEADE2 that is not read
}

TEST_F(LcfFiles, StringsUseTheLanguageColumnAndFallBackToTheProgram) {
    const fs::path file = write("s.lcf", buildLanguageFile(sampleContent()));
    EXPECT_EQ(translatedString(100, "own"), "own");  // no language active
    ASSERT_EQ(loadLanguage(file, 1046), 1);
    EXPECT_EQ(translatedString(100, "own"), "Gravação");
    EXPECT_EQ(translatedString(101, "own"), "");  // a zero length is a translation
    EXPECT_EQ(translatedString(102, "own"), "own");
    ASSERT_EQ(loadLanguage(file, 1033), 1);
    EXPECT_EQ(translatedString(101, "own"), "own");  // negative length: none
    ASSERT_EQ(loadLanguage(file, 1049), 1);
    EXPECT_EQ(translatedString(100, "own"), "Запись");
    // LCID 1 is not in the file, so the result is 0 and the language active before is dropped.
    EXPECT_EQ(loadLanguage(file, 1), 0);
    EXPECT_EQ(translatedString(100, "own"), "own");  // the dropped language no longer counts
}

// With kFlagLeadingEntry every string carries an extra entry at column 0, so position 0 reads its
// strings from column 1, while the lead text stays reachable through stringText at column 0.
TEST_F(LcfFiles, LeadingEntryShiftsStringsButNotFormSlots) {
    LcfContent c = sampleContent();
    c.flags = kFlagLeadingEntry;
    c.strings[0].lead = u"lead";
    const fs::path file = write("lead.lcf", buildLanguageFile(c));
    ASSERT_EQ(loadLanguage(file, 1046), 1);
    const ActiveLanguage& pt = *processLanguage().active();
    EXPECT_EQ(pt.column(), 1);
    EXPECT_EQ(pt.loadString(100), "Gravação");
    EXPECT_EQ(pt.file().stringText(100, 0), u"lead");
    std::string error;
    const auto records = pt.formRecords("TFRMGRAVAR", &error);
    ASSERT_TRUE(records) << error;
    EXPECT_EQ(records->back().translation, u"Rótulo");  // slot 1 for position 0
}

TEST_F(LcfFiles, StringTextPassesThroughTheCodePage) {
    LcfContent c;
    c.lcids = {1033, 1049, 1046};
    // Code page 0 marks the third language to use the system's own encoding.
    c.codePages = {1252, 1252, 0};
    c.strings.push_back({7, std::nullopt, {u"naïve ā Ж €", u"Жук", u"ā Ж"}});
    const fs::path file = write("cp.lcf", buildLanguageFile(c));
    ASSERT_EQ(loadLanguage(file, 1033), 1);
    EXPECT_EQ(translatedString(7, ""), "naïve ? ? €");  // what 1252 cannot hold becomes '?'
    ASSERT_EQ(loadLanguage(file, 1049), 1);
    EXPECT_EQ(translatedString(7, ""), "???");  // a code page that does not fit the language
    ASSERT_EQ(loadLanguage(file, 1046), 1);
    EXPECT_EQ(translatedString(7, ""), "ā Ж");  // 0: the system's own, UTF-8
}

// Opens the file in memory and uses position 1 (1033). The form is found whatever the case of the
// class name, its records come last entry first, and each key is split at its first '-' into
// component and path.
TEST_F(LcfFiles, FormRecordsSplitTheKeyAndComeLastEntryFirst) {
    const LanguageFile file = LanguageFile::fromBytes(buildLanguageFile(sampleContent()));
    ASSERT_TRUE(file.ok()) << file.error();
    ActiveLanguage en(file, 1);
    std::string error;
    const auto records = en.formRecords("tfrmgravar", &error);
    ASSERT_TRUE(records) << error;
    ASSERT_EQ(records->size(), 4u);
    const struct {
        const char *component, *path;
        std::optional<std::u16string> text;
    } expected[] = {
        {"FrmGravar", "Caption", u""},  // the path ends at the second '-'
        {"NoDash", "", u"b"},           // no '-': changes nothing
        {"CbFormato", "Items(2).x", u"line"},
        {"Label1", "Caption", u"Label"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*records)[i].component, expected[i].component) << i;
        EXPECT_EQ((*records)[i].path, expected[i].path) << i;
        EXPECT_EQ((*records)[i].translation, expected[i].text) << i;
    }
    // A form that is absent gives no records and leaves the error empty, unlike a damaged form.
    EXPECT_FALSE(en.formRecords("TFRMOUTRO", &error));
    EXPECT_TRUE(error.empty());
    // The class name comes back in upper case, although the content named it TFrmGravar.
    EXPECT_EQ(file.formNames(), std::vector<std::string>{"TFRMGRAVAR"});
}

// Each string resource is a table with one offset and byte length per column, both measured from
// the resource start, followed by the UTF-16 text. For example, in {8, 4} the table is 8 bytes
// long, so the entry reads the 4 bytes at offset 8 as "OK". Each T resource is a form whose count,
// name, key, record or text fields point outside it.
TEST_F(LcfFiles, DamagedStringAndFormResourcesAreNeverReadOutside) {
    const Bytes header = headerBytes("LCHEADER", {0, 2, 1046, 1033});
    const Bytes text = {'O', 0, 'K', 0};
    auto stringRes = [&](std::initializer_list<std::int32_t> table) {
        Bytes b = le32s(table);
        b.insert(b.end(), text.begin(), text.end());
        return b;
    };
    const LanguageFile file = LanguageFile::fromBytes(writeResourceModule({
        {"LCHEADER", header},
        {"1", stringRes({16, 4, 16, 6})},           // second text one byte past the end
        {"2", stringRes({8, 4})},                   // no entry for column 1
        {"3", stringRes({-8, 4, 0x7FFFFFFF, 4})},   // offsets before and far past the resource
        {"4", stringRes({16, 3, 16, 0x7FFFFFFF})},  // odd length: the last byte is ignored
        {"TBIGCOUNT", le32s({0, 0x10000000})},
        {"TNEGNAME", le32s({-4, 0})},
        {"TLONGNAME", le32s({100, 0})},
        {"TKEYOUT", le32s({0, 1, 0, 0, 0, 1000})},
        {"TRECOUT", le32s({0, 1, 0x40000000, 0})},
        {"TTEXTOUT", le32s({0, 1, 0, 0, 24, 0, 24, 0x100, 24, 2})},
    }));
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(file.stringText(1, 0), u"OK");
    EXPECT_EQ(file.stringText(1, 1), std::nullopt);
    EXPECT_EQ(file.stringText(2, 0), u"OK");
    EXPECT_EQ(file.stringText(2, 1), std::nullopt);
    EXPECT_EQ(file.stringText(3, 0), std::nullopt);
    EXPECT_EQ(file.stringText(3, 1), std::nullopt);
    // A length of 3 bytes holds one whole UTF-16 unit, so only "O" is read.
    EXPECT_EQ(file.stringText(4, 0), u"O");
    std::vector<std::string> problems;
    file.strings(&problems);
    // Listing every string reports the damaged entries as problem messages instead of failing. The
    // count fixes how many of them are flagged.
    EXPECT_EQ(problems.size(), 5u) << ::testing::PrintToString(problems);
    for (const char* name :
         {"TBIGCOUNT", "TNEGNAME", "TLONGNAME", "TKEYOUT", "TRECOUT", "TTEXTOUT"}) {
        std::string error;
        // Each damaged form gives no result and a non-empty error.
        EXPECT_FALSE(file.form(name, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST(LcfLanguageFile, ReadsAModuleLinkedByAnotherToolchain) {
    // Made once with mingw-w64 windres + ld: PE32+, three sections (.text, .idata, .rsrc),
    // language 0x409, a header with one language and form TFRMGRAVAR.
    const LanguageFile file =
        LanguageFile::open(fs::path(ZVT_SOURCE_DIR) / "tests/fuzz/corpus/mingw-pe32plus.lcf");
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(file.header().lcids, std::vector<std::int32_t>{1046});
    EXPECT_EQ(file.header().codePages, std::vector<std::int32_t>{1252});
    // Position 0 is the only language in that file's header.
    const ActiveLanguage pt(file, 0);
    std::string error;
    const auto records = pt.formRecords("TFrmGravar", &error);
    ASSERT_TRUE(records) << error;
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front().component, "Label1");
    EXPECT_EQ(records->front().translation, u"Gravando");
}

TEST(LcfSource, BuildsWhatTheReaderReadsBack) {
    const char* source = R"(# header and languages first
header LCHEADE2
flags 0x1
language 1046 1252
language 1033 1252

string 65001
  lead "primeiro"
  1046 "Arquivo \"x\"\n\u00e9"
  1033 none

form TFrmGravar
  name "FrmGravar"
  record Label1-Caption
    1046 "Gravando"
  record "Key with\x20space-Caption"   # narrow keys take raw bytes
    1033 ""
)";
    const LanguageFile file = LanguageFile::fromBytes(buildLanguageFile(parseLcfSource(source)));
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_TRUE(file.header().withCodePages);
    EXPECT_EQ(file.header().flags, 1);
    EXPECT_EQ(file.header().lcids, (std::vector<std::int32_t>{1046, 1033}));
    EXPECT_EQ(file.header().codePages, (std::vector<std::int32_t>{1252, 1252}));
    // Flags 0x1 puts the lead in column 0, so 1046 reads from column 1 and 1033 from column 2,
    // where "none" left no text.
    EXPECT_EQ(file.stringText(65001, 0), u"primeiro");
    EXPECT_EQ(file.stringText(65001, 1), u"Arquivo \"x\"\né");
    EXPECT_EQ(file.stringText(65001, 2), std::nullopt);
    std::string error;
    // Looked up in upper case, although the source wrote TFrmGravar.
    const auto form = file.form("TFRMGRAVAR", &error);
    ASSERT_TRUE(form) << error;
    EXPECT_EQ(form->nameText, "FrmGravar");
    ASSERT_EQ(form->records.size(), 2u);
    EXPECT_EQ(form->records[0].key, "Label1-Caption");
    // Form translations are indexed by language position, not string column, so the lead does not
    // shift them: index 0 is 1046.
    EXPECT_EQ(form->records[0].translations[0], u"Gravando");
    EXPECT_EQ(form->records[0].translations[1], std::nullopt);
    // \x20 became a plain space in the narrow key.
    EXPECT_EQ(form->records[1].key, "Key with space-Caption");
    EXPECT_EQ(form->records[1].translations[1], u"");
}

TEST(LcfSource, FaultsNameTheirLine) {
    const struct {
        const char* source;
        int line;
    } cases[] = {
        {"header LCHEADE2\nlanguage 1046\n", 2},             // code page missing
        {"header LCHEADER\nlanguage 1046 1252\n", 2},        // LCHEADER stores none
        {"language 1046 1252\nstring 1\n 1033 \"x\"\n", 3},  // language not listed
        {"language 1046 1252\nstring 1\n lead \"x\"\n", 3},  // lead without flag bit 0
        {"language 1046 1252\nstring 1\n 1046 \"x\n", 3},    // open quote
        {"language 1046 1252\nstring 1\n 1046 x\n", 3},      // unquoted text
        {"string 1\nstring 1\n", 2},                         // defined twice
        {"form LCHEADER\n", 1},
        {"record A-B\n", 1},                    // outside a form
        {"string 1\nlanguage 1046 1252\n", 2},  // languages come first
        {"language 1046 1252\nlanguage 1046 1252\n", 2},
        {"\n\nbogus line\n", 3},
        {"language 1046 1252\nstring 1\n 1046 \"\\q\"\n", 3},
    };
    for (const auto& c : cases) {
        try {
            parseLcfSource(c.source);
            ADD_FAILURE() << "accepted: " << c.source;
        } catch (const LcfSourceError& e) {
            EXPECT_EQ(e.line, c.line) << c.source << " -> " << e.what();
        }
    }
}

TEST(LcfLocale, LcidsMapToIcuLocalesAndNames) {
    EXPECT_EQ(localeOfLcid(1046), "pt_BR");
    EXPECT_EQ(localeOfLcid(3082), "es_ES");
    EXPECT_EQ(displayNameOfLcid(1046), "português (Brasil)");
    // An LCID with no known locale gives empty text for both the locale and the name.
    EXPECT_EQ(localeOfLcid(0x7FFF), "");
    EXPECT_EQ(displayNameOfLcid(0x7FFF), "");
}

}  // namespace
}  // namespace zvt::lang
