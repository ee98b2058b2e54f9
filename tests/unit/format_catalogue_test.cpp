/*
 * Checks how a stored format index, given as text, becomes a bitrate, a caption and an optional
 * warning, and the wording and order of the catalogue entries shown for choosing a format.
 */
#include "core/archive/format_catalogue.h"

#include <gtest/gtest.h>

namespace zvt {
namespace {

TEST(FormatCatalogue, MapsStoredFormatToBitrateAndCaption) {
    struct Case {
        const char* formato;
        int kbps;
        const char* shown;
    };
    // Each case gives the stored index text, the bitrate it records at and the caption text after
    // the padding.
    const Case cases[] = {
        {"0", 40, "MP3: 32 Kbps, Stereo"},    {"1", 40, "MP3: 40 Kbps, Stereo"},
        {"4", 64, "MP3: 64 Kbps, Stereo"},    {"8", 128, "MP3: 128 Kbps, Stereo"},
        {"13", 320, "MP3: 320 Kbps, Stereo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formato);
        AppliedFormat f = applyFormat(c.formato);
        EXPECT_EQ(f.bitrateKbps, c.kbps);
        // Every caption begins with 20 spaces before the format text.
        EXPECT_EQ(f.caption, std::string(20, ' ') + c.shown);
        EXPECT_TRUE(f.warning.empty());
    }
}

// An index outside the catalogue, above or below it, falls back to kDefaultFormat at 64 kbps, and
// the warning quotes the text that was given.
TEST(FormatCatalogue, OutOfRangeRecordsAtTheDefaultWithAWarning) {
    for (const char* formato : {"14", "-1", "99"}) {
        AppliedFormat f = applyFormat(formato);
        EXPECT_EQ(f.index, kDefaultFormat) << formato;
        EXPECT_EQ(f.bitrateKbps, 64);
        EXPECT_NE(f.warning.find(formato), std::string::npos);
    }
}

// Text that is not an integer throws invalid_argument with the quoted message, and so does an
// empty string, instead of falling back to the default.
TEST(FormatCatalogue, NonNumericIsAConversionError) {
    try {
        applyFormat("abc");
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
    EXPECT_THROW(applyFormat(""), std::invalid_argument);
}

TEST(FormatCatalogue, ItemsAndSuggestionsKeepTheirSpacing) {
    EXPECT_EQ(kFormatCatalogue[0].item, "MP3:  32 kbps");
    EXPECT_EQ(kFormatCatalogue[13].item, "MP3: 320 kbps");
    EXPECT_EQ(kFormatCatalogue[4].suggestion, "  MP3:  64 Kbps  -  20 GB / Mês");
    // Each suggestion must sort after the one before it as a plain string, so catalogue order and
    // string order agree.
    for (std::size_t i = 1; i < kFormatCatalogue.size(); ++i)
        EXPECT_LT(kFormatCatalogue[i - 1].suggestion, kFormatCatalogue[i].suggestion);
}

}  // namespace
}  // namespace zvt
