// The player's language at start-up, with the language file that the build ships beside it:
// the language list, the stored choice [System] iIdioma, the window and its two messages.

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QComboBox>
#include <QPushButton>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/lang/language_file.h"
#include "player/main_window.h"
#include "tests/support/test_support.h"

namespace zvt::test {
namespace {

namespace fs = std::filesystem;

// The language file the build places beside the programs; open() uses it unless a test passes
// another path.
const fs::path kShippedFile = fs::path(ZVT_BIN_DIR) / "ZarvoVesmoraTandorelPlayer.lcf";

class PlayerLanguageTest : public ::testing::Test {
  protected:
    // Destroys the window first, then clears the process-wide language, so the next test starts
    // with none active.
    void TearDown() override {
        window.reset();
        lang::processLanguage().clear();
    }

    // cfg.ini with one station in `folder`; `iIdioma` empty: the key is left out.
    void writeSettings(const fs::path& folder, const std::string& iIdioma,
                       const std::string& stations = "1") {
        // Writes cfg.ini with one station pointing at `folder`; `stations` can be a non-number to
        // trigger the conversion error.
        std::ofstream cfg(home / "cfg.ini");
        cfg << "[Geral]\nEmissoras=" << stations << "\n[Local]\nR1=" << folder.string()
            << "\n[Emissoras]\nR1=Rádio\n";
        if (!iIdioma.empty()) cfg << "[System]\niIdioma=" << iIdioma << "\n";
    }

    // Builds and shows a player over the temp folder with the given language file, collecting each
    // message text in `messages` instead of showing it.
    FrmPlay& open(const fs::path& languageFile = kShippedFile) {
        PlayerWindowOptions options;
        options.programFolder = home.path;
        options.languageFile = languageFile;
        options.showMessage = [this](PlayerMessageKind, const QString&, const QString& text) {
            messages.push_back(text);
        };
        window = std::make_unique<FrmPlay>(std::move(options));
        window->show();
        return *window;
    }

    template <typename T = QWidget>
    T* child(const char* name) const {
        // Finds a child by object name, giving null when no child has that name.
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    QString text(const char* name) const { return child(name)->property("text").toString(); }

    TempDir home;
    std::vector<QString> messages;
    std::unique_ptr<FrmPlay> window;
};

TEST_F(PlayerLanguageTest, StoredChoiceTranslatesTheWindowAndItsMessages) {
    ASSERT_TRUE(fs::exists(kShippedFile)) << "built with the player";
    fs::create_directories(home / "audio");
    writeSettings(home / "audio", "1");  // the second language of the file: English
    open();

    auto* languages = child<QComboBox>("CBIdiomas");
    ASSERT_EQ(languages->count(), 3);
    EXPECT_EQ(languages->itemText(0), QStringLiteral("português (Brasil)"));
    EXPECT_EQ(languages->itemText(1), QStringLiteral("English (United States)"));
    EXPECT_EQ(languages->itemText(2), QStringLiteral("español (España)"));
    EXPECT_EQ(languages->currentIndex(), 1);
    // The item's data is a code distinct from its position in the list.
    EXPECT_EQ(languages->currentData().toInt(), 1033);

    EXPECT_EQ(text("Label9"), QStringLiteral("Location"));
    EXPECT_EQ(text("Label4"), QStringLiteral("Hour"));
    EXPECT_EQ(text("Label5"), QStringLiteral("Minute"));
    EXPECT_EQ(child("BSair")->toolTip(), QStringLiteral("Exit"));
    EXPECT_EQ(child("BMinimizar")->toolTip(), QStringLiteral("Minimize"));
    EXPECT_EQ(child("BPlay")->toolTip(), QStringLiteral("Plays the selected recording..."));
    EXPECT_EQ(child("BStop")->toolTip(), QStringLiteral("Stops the selected recording..."));
    EXPECT_EQ(child<QCalendarWidget>("Calendario")->locale().name(), QStringLiteral("en_US"));
    // Start-up with a valid stored choice shows no message.
    EXPECT_TRUE(messages.empty());

    // The messages are the labels' captions, read when shown.
    window->play();  // an empty station folder: nothing found
    // Removing the folder turns the not-found message into the missing-location one.
    fs::remove(home / "audio");
    window->play();  // the folder is gone
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], QStringLiteral("Audio file not found..."));
    EXPECT_EQ(messages[1], QStringLiteral("The audio files location does not exist!"));
}

// Each case rewrites or removes cfg.ini, opens a fresh window, and checks which entry is selected,
// the caption of Label9 and how many messages appeared.
TEST_F(PlayerLanguageTest, WhichLanguageTheStoredChoiceGives) {
    const struct {
        const char* what;
        bool settings;
        std::string iIdioma;
        std::string stations;
        int selected;       // in CBIdiomas
        const char* local;  // the caption of Label9
        std::size_t messages;
    } cases[] = {
        {"none stored: the entry of 1046", true, "-1", "1", 0, "Local", 0},
        {"key missing", true, "", "1", 0, "Local", 0},
        {"Spanish by position", true, "2", "1", 2, "Ubicación", 0},
        {"outside the list: built-in texts, no message", true, "7", "1", 0, "Local", 0},
        {"no cfg.ini: the first language", false, "", "1", 0, "Local", 0},
        // The conversion error ends the station steps before iIdioma is read: position 0.
        {"unreadable station count", true, "2", "dois", 0, "Local", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // fs::remove returns false without throwing when there is no cfg.ini to remove.
        fs::remove(home / "cfg.ini");
        if (c.settings) writeSettings(home / "audio", c.iIdioma, c.stations);
        messages.clear();
        open();
        EXPECT_EQ(child<QComboBox>("CBIdiomas")->count(), 3);
        EXPECT_EQ(child<QComboBox>("CBIdiomas")->currentIndex(), c.selected);
        EXPECT_EQ(text("Label9").toStdString(), c.local);
        EXPECT_EQ(messages.size(), c.messages);
        // Same cleanup as TearDown, so each case starts with no window and no active language.
        window.reset();
        lang::processLanguage().clear();
    }
}

TEST_F(PlayerLanguageTest, WithoutALanguageFileTheBuiltInTextsStay) {
    writeSettings(home / "audio", "1");
    // A language file path that does not exist in the temp folder, so the list stays empty and the
    // Portuguese built-in captions remain.
    open(home / "ZarvoVesmoraTandorelPlayer.lcf");
    EXPECT_EQ(child<QComboBox>("CBIdiomas")->count(), 0);
    EXPECT_EQ(text("Label9"), QStringLiteral("Local"));
    EXPECT_EQ(child("BSair")->toolTip(), QStringLiteral("Sair"));
    EXPECT_EQ(lang::processLanguage().active(), nullptr);
    EXPECT_TRUE(messages.empty());
    // No audio folder was created, so play() reports the missing location in the built-in text.
    window->play();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], QStringLiteral("Local dos arquivos de áudio inexistente!"));
}

}  // namespace
}  // namespace zvt::test
