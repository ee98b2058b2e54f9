/*
 * Unit tests for the version helpers. padLeft drops leading whitespace, then either fills on the
 * left with the fill character or keeps only the leftmost width characters. normaliseVersion pads
 * the middle two dotted fields to two digits. readVersionInfo reads named fields from the built
 * program and leaves a caller's record unchanged when the file is missing or carries no version
 * information.
 */
#include "core/version/version_info.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/test_support.h"

namespace zvt {
namespace {

TEST(PadLeft, FillsCutsAndDropsLeadingBlanks) {
    struct Case {
        const char* text;
        int width;
        const char* expected;
    };
    // Traced: "123" at width 2 keeps "12", so overlong text is cut from the right. "" fills to
    // "00". Tabs and newlines count as leading blanks too, so "\t\n 5" at width 3 gives "005".
    const Case cases[] = {{"7", 2, "07"},       {"  7", 2, "07"}, {"123", 2, "12"}, {"", 2, "00"},
                          {"\t\n 5", 3, "005"}, {"12", 2, "12"},  {"x", 0, ""}};
    for (const Case& c : cases) EXPECT_EQ(padLeft(c.text, '0', c.width), c.expected) << c.text;
}

TEST(ProgramVersion, NormalisesTheFileVersion) {
    struct Case {
        const char* fileVersion;
        const char* expected;
    };
    // Only the second and third fields are padded: "2012.1.15.3" becomes "2012.01.15.3", while the
    // first and last fields stay as given, which is why an empty version yields ".00.00.".
    const Case cases[] = {{"2010.0.0.0", "2010.00.00.0"},
                          {"2012.1.15.3", "2012.01.15.3"},
                          {"2011.11.1.0", "2011.11.01.0"},
                          {"2026.12.12.1", "2026.12.12.1"},
                          {"", ".00.00."}};  // a program without version information
    for (const Case& c : cases) EXPECT_EQ(normaliseVersion(c.fileVersion), c.expected);
}

TEST(VersionInfo, ReadBackFromTheProgramFile) {
    VersionInfoRecord record;
    ASSERT_EQ(readVersionInfo(std::string(ZVT_BIN_DIR) + "/zvt", record), VersionReadResult::Ok);
    EXPECT_EQ(record["FileVersion"], ZVT_VERSION);
    EXPECT_EQ(record["OriginalFilename"], "zvt");
    EXPECT_EQ(record["ProductName"], "Zarvo Vesmora Tandorel");
}

TEST(VersionInfo, MissingOrForeignFilesLeaveTheRecordAsItWas) {
    test::TempDir dir;
    std::ofstream(dir / "junk") << std::string(200, '\x7f');
    VersionInfoRecord record;
    // The final check reads this slot through the "FileVersion" key, so the test relies on
    // FileVersion being slot 2 of values.
    record.values[2] = "kept";
    EXPECT_EQ(readVersionInfo(dir / "none", record), VersionReadResult::FileMissing);
    EXPECT_EQ(readVersionInfo(dir / "junk", record), VersionReadResult::NoVersionInfo);
    // An existing executable that has no such data also yields NoVersionInfo rather than
    // FileMissing.
    EXPECT_EQ(readVersionInfo("/bin/true", record), VersionReadResult::NoVersionInfo);
    EXPECT_EQ(record["FileVersion"], "kept");
}

}  // namespace
}  // namespace zvt
