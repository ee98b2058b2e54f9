// The programs' own texts (their string table) through the active language: the texts reach the
// operator through the same code paths as always, translated while a language is active and as
// the programs' own once it is dropped.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/archive/format_catalogue.h"
#include "core/lang/language_file.h"
#include "core/lang/lcf_source.h"
#include "core/lang/resource_strings.h"
#include "core/player/lookup.h"
#include "core/settings/recorder_settings.h"
#include "tests/support/test_support.h"

namespace zvt::lang {
namespace {

class ResourceStrings : public ::testing::Test {
  protected:
    void TearDown() override { processLanguage().clear(); }

    std::filesystem::path languageFile() {
        LcfContent c;
        c.lcids = {1033, 3082};
        c.codePages = {1252, 1252};
        c.strings.push_back({static_cast<std::uint32_t>(ResString::InvalidInteger),
                             std::nullopt,
                             {std::nullopt, u"'%s' no es un valor entero válido"}});
        c.strings.push_back({static_cast<std::uint32_t>(ResString::PriorityRefused),
                             std::nullopt,
                             {u"Priority refused", u""}});
        const std::vector<std::uint8_t> bytes = buildLanguageFile(c);
        const std::filesystem::path path = dir / "l.lcf";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    test::TempDir dir;
};

TEST_F(ResourceStrings, ConversionErrorsOfTheProgramsFollowTheLanguage) {
    const std::filesystem::path file = languageFile();
    {
        std::ofstream cfg(dir / "cfg.ini");
        cfg << "[Geral]\nEmissoras=dois\n";
    }
    auto shown = [&] {
        return std::vector<std::string>{invalidIntegerMessage("x"), loadStations(dir.path).error};
    };
    const std::vector<std::string> own = {"'x' is not a valid integer value",
                                          "'dois' is not a valid integer value"};
    EXPECT_EQ(shown(), own);
    ASSERT_EQ(loadLanguage(file, 3082), 1);
    EXPECT_EQ(shown(), (std::vector<std::string>{"'x' no es un valor entero válido",
                                                 "'dois' no es un valor entero válido"}));
    try {
        applyFormat("13x");
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "'13x' no es un valor entero válido");
    }
    ASSERT_EQ(loadLanguage(file, 1033), 1);  // English has no translation: the own text
    EXPECT_EQ(shown(), own);
    ASSERT_EQ(loadLanguage(file, 3082), 1);
    ASSERT_EQ(loadLanguage(file, 1049), 0);  // dropping the language restores the own texts
    EXPECT_EQ(shown(), own);
}

TEST_F(ResourceStrings, TranslationsReplaceTheWholeTextOrNothing) {
    ASSERT_EQ(loadLanguage(languageFile(), 3082), 1);
    EXPECT_EQ(resourceString(ResString::PriorityRefused), "");  // an empty translation counts
    EXPECT_EQ(resourceString(ResString::InvalidCast), ownString(ResString::InvalidCast));
    // A translation without the placeholder stands as it is.
    EXPECT_EQ(formatResourceString(ResString::PriorityRefused, "x"), "");
    processLanguage().clear();
    EXPECT_EQ(formatResourceString(ResString::ListIndexError, "7"), "List index out of bounds (7)");
}

}  // namespace
}  // namespace zvt::lang
