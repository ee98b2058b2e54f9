#pragma once
// Choosing the language of a window: the language list (a combo box whose entries show each
// language of a language file by its own name and carry its LCID as item data), the stored
// choice [System] iIdioma (a position in that list, -1 for "none stored"), and switching.
//
// Both programs start the same way (applyStoredLanguage): list the languages of their own
// language file while activating Portuguese (Brazil), select that entry, replace the selection by
// the stored position when one is stored, activate the selected language and translate the
// window. A missing or unusable file, or a stored position outside the list, ends these steps
// with a warning in the log and no message box: the window keeps its built-in texts.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <QString>

class QComboBox;
class QWidget;

namespace zvt::translation {

// The language that the start-up steps list first and activate while listing.
inline constexpr std::int32_t kDefaultLcid = 1046;  // Portuguese (Brazil)

// The language file of the running program: its own path with the extension ".lcf".
std::filesystem::path ownLanguageFile();

// The text of a language's entry: the locale's name in its own language ("English (United
// States)"), or "LCID n" for a locale the system does not know.
QString languageDisplayName(std::int32_t lcid);

// AddLanguageItem: appends the entry of `lcid` to `list`, carrying the LCID as item data.
void addLanguageItem(QComboBox& list, std::int32_t lcid);

// The LCID that the selected entry carries; -1 when nothing is selected.
std::int32_t selectedLcid(const QComboBox& list);

// Steps 1 to 3 of the start-up: clears `list`, loads `file` with Portuguese (Brazil) while adding
// an entry for every language of the file in its order, selects the entry of 1046, then, when
// `storedIndex` is not negative, selects the entry at `storedIndex`. Returns the selected index
// (-1: none). Throws std::runtime_error, leaving the entries made so far, for a file that
// cannot be used or a stored index outside the list. Signals of `list` are blocked meanwhile.
int fillLanguageList(QComboBox& list, const std::filesystem::path& file, int storedIndex);

// Activates `lcid` from `file` and translates `form` with it; the window is repainted. Returns
// what LoadLanguage returned (-1, 0, 1); after -1 or 0 no language is active, the window is
// left as it is and `reason` (when given) says why, naming the file. Throws TranslationError
// for a malformed record (see form_translator.h).
int switchLanguage(QWidget& form, const std::filesystem::path& file, std::int32_t lcid,
                   std::string* reason = nullptr);

// Makes `list` (the recorder's CBIdiomas) switch the language of `form` from `file` whenever the
// operator picks an entry: switchLanguage with the entry's LCID. A switch that did not happen
// (the file missing or unusable, the LCID not in it) is logged as a warning and, like a
// translation error, goes to `reportError` (the window's ordinary error display). Filling or
// selecting entries from code switches nothing.
void followLanguageList(QComboBox& list, QWidget& form, const std::filesystem::path& file,
                        std::function<void(const QString& error)> reportError);

// The stored choice [System] iIdioma of the settings file `cfg`; -1 when the file or the key is
// missing or cannot be read.
int storedLanguageIndex(const std::filesystem::path& cfg);

// The start-up steps without a window: activates the stored language from `file`, so that the
// texts produced while a window is being created already come from it. Never throws; returns
// the LCID now active, or -1. A failing step is logged as a warning.
std::int32_t activateStoredLanguage(const std::filesystem::path& file, int storedIndex);

// The whole start-up sequence on `form`: fills the form's own language list (its child QComboBox
// named "CBIdiomas", or a list of its own when the form has none yet) with fillLanguageList,
// then switchLanguage to the selected entry. Never throws: a failing step ends the sequence and
// is logged as a warning with `program` as the prefix. Returns true when the window was
// translated.
bool applyStoredLanguage(QWidget& form, const std::filesystem::path& file, int storedIndex,
                         const std::string& program);

}  // namespace zvt::translation
