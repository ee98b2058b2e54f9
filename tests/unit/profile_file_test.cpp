// The profile-file module: reading and writing Windows-style INI files with the Windows
// semantics, in UTF-8 or Windows-1252, with LF or CRLF line ends.

#include "core/settings/profile_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zvt {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh directory from mkdtemp and a cfg.ini path inside it. put and get move
// raw bytes in binary mode, so line ends and encodings reach the profile code unchanged.
class ProfileFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so pattern holds the created path afterwards.
        char pattern[] = "/tmp/zvt-profile-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        file_ = dir_ / "cfg.ini";
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a removal failure from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }

    void put(const std::string& bytes) const {
        std::ofstream out(file_, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string get() const {
        std::string bytes(fs::file_size(file_), '\0');
        std::ifstream(file_, std::ios::binary)
            .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    fs::path dir_;
    fs::path file_;
};

TEST_F(ProfileFileTest, ReadsValuesAsTheWindowsFunctionsDo) {
    struct Case {
        const char* what;
        std::string file;
        const char* section;
        const char* key;
        std::optional<std::string> expected;  // nullopt: the key is not there
    };
    // With a duplicated section only the first copy is searched, so k in the second [S] is not
    // found. A key before any section belongs to none. A lone opening quote is kept because only a
    // matching pair is stripped.
    const std::vector<Case> cases = {
        {"exact names", "[Geral]\nAutoGravar=S\n", "Geral", "AutoGravar", "S"},
        {"names ignore case", "[GERAL]\nautogravar=S\n", "geral", "AUTOGRAVAR", "S"},
        {"missing key", "[Geral]\nAutoGravar=S\n", "Geral", "Emissoras", std::nullopt},
        {"missing section", "[Geral]\nAutoGravar=S\n", "System", "AutoGravar", std::nullopt},
        {"key in another section", "[A]\nx=1\n[B]\ny=2\n", "A", "y", std::nullopt},
        {"blanks trimmed", "  [ Geral ]  \n  MB Livres  =  200  \n", "Geral", "MB Livres", "200"},
        {"quotes removed", "[S]\nk=\"  a b  \"\n", "S", "k", "  a b  "},
        {"lone quote kept", "[S]\nk=\"abc\n", "S", "k", "\"abc"},
        {"value holds '='", "[S]\nk=a=b\n", "S", "k", "a=b"},
        {"empty value", "[S]\nk=\n", "S", "k", ""},
        {"first duplicate key wins", "[S]\nk=1\nk=2\n", "S", "k", "1"},
        {"first duplicate section wins", "[S]\na=1\n[S]\nk=2\n", "S", "k", std::nullopt},
        {"line without '=' ignored", "[S]\nk\nk=1\n", "S", "k", "1"},
        {"key before any section ignored", "k=0\n[S]\nk=1\n", "S", "k", "1"},
        {"CRLF line ends", "[S]\r\nk=abc\r\nz=1\r\n", "S", "k", "abc"},
        {"no line end at the end", "[S]\r\nk=abc", "S", "k", "abc"},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF[S]\nk=1\n", "S", "k", "1"},
        {"UTF-8 text",
         "[S]\nk=R\xC3\xA1"
         "dio\n",
         "S", "k",
         "R\xC3\xA1"
         "dio"},
        {"Windows-1252 text",
         "[S]\nk=R\xE1"
         "dio \x80\n",
         "S", "k",
         "R\xC3\xA1"
         "dio \xE2\x82\xAC"},
    };
    // Each case overwrites the same file and reads it with a new ProfileFile. readString gives ""
    // for a missing key, so hasKey is what tells a missing key from an empty value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(c.file);
        // Bytes that are not valid UTF-8 are read as Windows-1252, so the last case reads back as
        // the same text in UTF-8, while the UTF-8 cases pass through unchanged.
        const ProfileFile profile(file_);
        EXPECT_EQ(profile.readString(c.section, c.key), c.expected.value_or(""));
        EXPECT_EQ(profile.hasKey(c.section, c.key), c.expected.has_value());
    }
}

TEST_F(ProfileFileTest, ReadIntGivesTheFallbackForAnythingButADecimalInteger) {
    struct Case {
        const char* value;  // nullptr: the key is missing
        int expected;
    };
    // Blanks around the number and one sign are allowed, and -2147483648 is accepted. Hex,
    // trailing text, an inner blank, a bare sign, non-ASCII digits and 2147483648 (one past
    // INT_MAX) all give the fallback.
    const std::vector<Case> cases = {
        {"3", 3},      {" -1 ", -1},
        {"+7", 7},     {"-2147483648", std::numeric_limits<int>::min()},
        {nullptr, 42}, {"", 42},
        {"12abc", 42}, {"0x10", 42},
        {"1 2", 42},   {"2147483648", 42},
        {"-", 42},     {"\xD9\xA3", 42},  // Arabic-Indic 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        // A null value writes the section header alone, so the key is missing rather than empty.
        put(c.value ? std::string("[System]\niIdioma=") + c.value + "\n" : "[System]\n");
        EXPECT_EQ(ProfileFile(file_).readInt("System", "iIdioma", 42), c.expected);
    }
}

TEST_F(ProfileFileTest, WritesChangeOnlyWhatTheyNameAndKeepTheFileStyle) {
    struct Write {
        const char* section;
        const char* key;
        std::string value;
    };
    struct Case {
        const char* what;
        std::optional<std::string> before;  // nullopt: no file yet
        std::vector<Write> writes;
        std::string after;
    };
    // In the replace case the key's spelling is kept but the blanks around '=' are dropped. A new
    // key in [A] lands after x=1 and before the two blank lines. On a Windows-1252 file, new UTF-8
    // values are stored converted, and a character outside that code page is written as '?'.
    const std::vector<Case> cases = {
        {"new file is UTF-8 with LF",
         std::nullopt,
         {{"Gravacao", "Formato", "4"},
          {"Geral", "AutoGravar", "S"},
          {"Gravacao", "x", "\xC3\xA9"}},
         "[Gravacao]\nFormato=4\nx=\xC3\xA9\n[Geral]\nAutoGravar=S\n"},
        {"replace in place keeps every other line, its order and the key's spelling",
         "; comment\r\n[Geral]\r\nAutoGravar = S\r\nstray "
         "text\r\nEmissoras=1\r\n\r\n[X]\r\nk=v\r\n",
         {{"GERAL", "autogravar", "N"}},
         "; comment\r\n[Geral]\r\nAutoGravar=N\r\nstray text\r\nEmissoras=1\r\n\r\n[X]\r\nk=v\r\n"},
        {"new key goes after the section's last line, before its trailing blank lines",
         "[A]\nx=1\n\n\n[B]\ny=2\n",
         {{"a", "z", "3"}, {"B", "w", ""}},
         "[A]\nx=1\nz=3\n\n\n[B]\ny=2\nw=\n"},
        {"new key in an empty section", "[A]\n[B]\n", {{"A", "k", "1"}}, "[A]\nk=1\n[B]\n"},
        {"new section at the end",
         "[A]\r\nx=1\r\n",
         {{"B", "y", "2"}},
         "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
        {"missing last line end: kept on replace", "[A]\nx=1", {{"A", "x", "2"}}, "[A]\nx=2"},
        {"missing last line end: added when a line follows",
         "[A]\nx=1",
         {{"A", "y", "2"}},
         "[A]\nx=1\ny=2\n"},
        {"only the first duplicate key changes",
         "[A]\nk=1\nk=2\n",
         {{"A", "k", "3"}},
         "[A]\nk=3\nk=2\n"},
        {"line breaks in a value become spaces",
         "[A]\n",
         {{"A", "k", "one\r\ntwo\nthree"}},
         "[A]\nk=one  two three\n"},
        {"Windows-1252 and CRLF written back as they were",
         "[Emissoras]\r\nR1=R\xE1"
         "dio S\xE3o Jo\xE3o\r\n",
         {{"Emissoras", "R2",
           "Ga\xC3\xBA"
           "cha \xE2\x82\xAC"},
          {"Emissoras", "R3", "\xE4\xB8\xAD"}},
         "[Emissoras]\r\nR1=R\xE1"
         "dio S\xE3o Jo\xE3o\r\nR2=Ga\xFA"
         "cha \x80\r\nR3=?\r\n"},
        {"UTF-8 byte order mark kept",
         "\xEF\xBB\xBF[A]\nk=\xC3\xA9\n",
         {{"A", "k", "\xE2\x82\xAC"}},
         "\xEF\xBB\xBF[A]\nk=\xE2\x82\xAC\n"},
    };
    // The file is removed first so that a case with no before text starts with no file at all; the
    // test saves once, after all of its writes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file_);
        if (c.before) put(*c.before);
        ProfileFile profile(file_);
        // Each CR and each LF in a value turns into a space, so \r\n becomes two spaces in the
        // line-break case. New sections are appended in the order they are first written.
        for (const Write& w : c.writes) profile.writeString(w.section, w.key, w.value);
        profile.save();
        EXPECT_EQ(get(), c.after);
    }
}

TEST_F(ProfileFileTest, UnreadableFileAndUnwritableNamesAreErrors) {
    // A missing file is read as an empty profile rather than an error, and exists reports it
    // absent.
    EXPECT_EQ(ProfileFile(file_).readString("A", "k"), "");  // missing file: empty profile
    EXPECT_FALSE(ProfileFile::exists(file_));

    fs::create_directory(file_);
    // A directory where the file should be cannot be read, so construction throws.
    EXPECT_THROW(ProfileFile{file_}, std::runtime_error);
    fs::remove(file_);

    ProfileFile profile(file_);
    // Each pair is either empty or would break the INI syntax: a blank section name, or ']' or a
    // line break in a section, and an empty key, or '=', a line break or a leading '[' in a key.
    const std::vector<std::pair<std::string, std::string>> badNames = {
        {"", "k"}, {"  ", "k"},  {"A]B", "k"},  {"A\nB", "k"},
        {"A", ""}, {"A", "k=v"}, {"A", "k\nx"}, {"A", "[k"},
    };
    for (const auto& [section, key] : badNames) {
        SCOPED_TRACE(section + "/" + key);
        EXPECT_THROW(profile.writeString(section, key, "1"), std::invalid_argument);
    }

    // Construction succeeds for a path whose folder is missing. The failure shows only on save,
    // and its message must name the path.
    ProfileFile nowhere(dir_ / "missing-folder" / "cfg.ini");
    nowhere.writeString("A", "k", "1");
    try {
        nowhere.save();
        FAIL() << "save into a missing folder succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("missing-folder/cfg.ini"), std::string::npos)
            << e.what();
    }
}

TEST_F(ProfileFileTest, SaveReplacesTheFileWholeAndKeepsPermissionsAndLinks) {
    put("[A]\nk=1\n");
    ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
    const fs::path link = dir_ / "link.ini";
    // The profile is opened through a symlink so the test can check that saving writes the target
    // and leaves the link in place.
    fs::create_symlink(file_, link);

    ProfileFile profile(link);
    profile.writeString("A", "k", "2");
    profile.save();

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(get(), "[A]\nk=2\n");
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    // Only the permission bits are compared. The directory count of 2 that follows is cfg.ini plus
    // the link.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST(ProfileEncodingTest, Cp1252AndUtf8ConvertBothWays) {
    struct Case {
        std::string cp1252;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {"plain ASCII", "plain ASCII"},
        {"\xE1\xE3\xE7\xC9\xFF", "\xC3\xA1\xC3\xA3\xC3\xA7\xC3\x89\xC3\xBF"},
        {"\x80\x8A\x9F", "\xE2\x82\xAC\xC5\xA0\xC5\xB8"},
        // Bytes the code page leaves undefined map to the C1 controls and back.
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
    };
    // Each pair must convert in both directions, so the mappings listed are one-to-one.
    for (const Case& c : cases) {
        EXPECT_EQ(cp1252ToUtf8(c.cp1252), c.utf8);
        EXPECT_EQ(utf8ToCp1252(c.utf8), c.cp1252);
    }
    // Characters the code page cannot hold, and bytes that are no UTF-8, become '?'.
    EXPECT_EQ(utf8ToCp1252("a\xE4\xB8\xAD"
                           "b\xF0\x9F\x8E\xB5"
                           "c\xC2\x80"
                           "d\xFF"),
              "a?b?c?d?");
}

TEST(ProfileEncodingTest, Utf8ValidationRejectsMalformedSequences) {
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"empty", "", true},
        {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"Windows-1252 letter", "S\xE3o", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated at the end", "ab\xE2\x82", false},
        {"lone continuation byte", "\x80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Valid input runs from the empty string up to the highest code point. Overlong forms,
        // surrogates, values above that point, cut-off sequences and stray continuation bytes are
        // all rejected.
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    }
}

}  // namespace
}  // namespace zvt
