// The language files of both programs, linked once by another toolchain: the same source built
// into a module by mingw-w64 windres and ld (a PE32+ DLL with code and import sections, language
// 0x409, names as a resource compiler writes them) must read exactly as the file that
// `zvt lcf build` writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/lang/language_file.h"
#include "core/lang/lcf_source.h"
#include "tests/support/test_support.h"

namespace zvt::lang {
namespace {

namespace fs = std::filesystem;
using test::runCommand;

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A resource script naming one data file per resource. Digit names are quoted so that they
// stay names (not numeric IDs); file names are bare, as quoted ones would run together.
void writeResourceScript(const LcfContent& c, const fs::path& dir) {
    std::ofstream rc(dir / "lcf.rc");
    int n = 0;
    auto add = [&](const std::string& name, const std::vector<std::uint8_t>& data) {
        const std::string file = "r" + std::to_string(n++) + ".bin";
        writeBytes(dir / file, data);
        rc << name << " RCDATA " << file << "\n";
    };
    add(c.withCodePages ? "LCHEADE2" : "LCHEADER", encodeHeader(c));
    for (const LcfContent::String& s : c.strings)
        add("\"" + std::to_string(s.id) + "\"", encodeString(c, s));
    for (const LcfContent::Form& f : c.forms) add(f.className, encodeForm(c, f));
}

void expectSameReading(const LanguageFile& a, const LanguageFile& b) {
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(a.header().withCodePages, b.header().withCodePages);
    EXPECT_EQ(a.header().flags, b.header().flags);
    EXPECT_EQ(a.header().lcids, b.header().lcids);
    EXPECT_EQ(a.header().codePages, b.header().codePages);

    std::vector<std::string> problems;
    const std::vector<StringResource> sa = a.strings(&problems);
    const std::vector<StringResource> sb = b.strings(&problems);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    ASSERT_EQ(sa.size(), sb.size());
    for (std::size_t i = 0; i < sa.size(); ++i) {
        EXPECT_EQ(sa[i].id, sb[i].id);
        EXPECT_EQ(sa[i].columns, sb[i].columns) << sa[i].id;
    }

    std::vector<std::string> fa = a.formNames();
    std::vector<std::string> fb = b.formNames();
    std::sort(fa.begin(), fa.end());
    std::sort(fb.begin(), fb.end());
    ASSERT_EQ(fa, fb);
    for (const std::string& name : fa) {
        std::string ea, eb;
        const auto ra = a.form(name, &ea);
        const auto rb = b.form(name, &eb);
        ASSERT_TRUE(ra && rb) << name << ": " << ea << eb;
        EXPECT_EQ(ra->nameText, rb->nameText);
        ASSERT_EQ(ra->records.size(), rb->records.size()) << name;
        for (std::size_t i = 0; i < ra->records.size(); ++i) {
            EXPECT_EQ(ra->records[i].key, rb->records[i].key);
            EXPECT_EQ(ra->records[i].translations, rb->records[i].translations)
                << ra->records[i].key;
        }
    }
}

TEST(LcfMingw, ShippedSourcesReadTheSameFromWindresAndLdAsFromZvt) {
    if (runCommand("command -v x86_64-w64-mingw32-windres x86_64-w64-mingw32-ld cpp "
                   ">/dev/null") != 0)
        GTEST_SKIP() << "mingw-w64 windres and ld (binutils-mingw-w64-x86-64) or cpp missing";
    for (const char* source : {"translations/player.lcfsrc", "translations/recorder.lcfsrc"}) {
        SCOPED_TRACE(source);
        test::TempDir dir;
        const fs::path path = fs::path(ZVT_SOURCE_DIR) / source;
        const LcfContent content = parseLcfSource(readText(path));
        writeResourceScript(content, dir.path);
        const std::string in = "cd '" + dir.path.string() + "' && ";
        ASSERT_EQ(
            runCommand(in + "x86_64-w64-mingw32-windres --preprocessor=cpp -i lcf.rc -o lcf.o && "
                            "x86_64-w64-mingw32-ld --dll -o mingw.lcf lcf.o"),
            0);
        ASSERT_EQ(runCommand("'" ZVT_BIN_DIR "/zvt' lcf build '" + path.string() + "' -o '" +
                             (dir / "zvt.lcf").string() + "'"),
                  0);
        const LanguageFile linked = LanguageFile::open(dir / "mingw.lcf");
        const LanguageFile built = LanguageFile::open(dir / "zvt.lcf");
        expectSameReading(linked, built);
        // And the language the programs would use reads the same from both.
        for (std::int32_t p = 0; p < static_cast<std::int32_t>(built.header().lcids.size()); ++p) {
            const ActiveLanguage a(linked, p), b(built, p);
            for (const StringResource& s : built.strings())
                EXPECT_EQ(a.loadString(s.id), b.loadString(s.id)) << s.id;
        }
    }
}

}  // namespace
}  // namespace zvt::lang
