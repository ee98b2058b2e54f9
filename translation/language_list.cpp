/*
 * Builds the language combo box and runs the start-up and switching steps, all through the one
 * process-wide language object returned by lang::processLanguage(). fillLanguageList loads the
 * file with 1046 while a callback appends one entry per language, then selects 1046 or the stored
 * position. switchLanguage loads again with the chosen LCID and translates and repaints the window
 * only when that load returns 1. followLanguageList, activateStoredLanguage and
 * applyStoredLanguage combine these two steps and differ in how they report a failure: the first
 * logs it and passes it to a callback, the other two log it and return.
 */
#include "translation/language_list.h"

#include <stdexcept>

#include <QComboBox>
#include <QCoreApplication>
#include <QSignalBlocker>
#include <QWidget>

#include "core/lang/language_file.h"
#include "core/platform/log.h"
#include "core/settings/profile_file.h"
#include "translation/form_translator.h"

namespace zvt::translation {

// replace_extension swaps the last extension or appends one, so ".../recorder.exe" becomes
// ".../recorder.lcf" and ".../recorder" becomes ".../recorder.lcf".
std::filesystem::path ownLanguageFile() {
    std::filesystem::path program = QCoreApplication::applicationFilePath().toStdString();
    return program.replace_extension(".lcf");
}

QString languageDisplayName(std::int32_t lcid) {
    const std::string name = lang::displayNameOfLcid(lcid);
    // A locale with no name becomes, for example, "LCID 9999", so every entry still has visible
    // text.
    if (name.empty()) return QStringLiteral("LCID %1").arg(lcid);
    return QString::fromStdString(name);
}

void addLanguageItem(QComboBox& list, std::int32_t lcid) {
    // The LCID is stored as an int in the item data so that selectedLcid can read it back with
    // toInt.
    list.addItem(languageDisplayName(lcid), QVariant(static_cast<int>(lcid)));
}

std::int32_t selectedLcid(const QComboBox& list) {
    const int index = list.currentIndex();
    // The index is -1 for an empty list or for no selection; item data that does not convert to an
    // int also gives -1 below.
    if (index < 0) return -1;
    bool ok = false;
    const int lcid = list.itemData(index).toInt(&ok);
    return ok ? lcid : -1;
}

int fillLanguageList(QComboBox& list, const std::filesystem::path& file, int storedIndex) {
    // clear, addItem and setCurrentIndex all emit change signals; the blocker silences them until
    // the function returns or throws.
    const QSignalBlocker quiet(list);
    list.clear();
    std::string reason;
    // The callback adds entries in the order the load reports the languages, so list positions
    // match the positions stored in iIdioma.
    const lang::LoadResult loaded = lang::processLanguage().load(
        file, kDefaultLcid,
        [&list](std::int32_t lcid) {
            addLanguageItem(list, lcid);
            return true;
        },
        &reason);
    // Only Unusable throws; any other result keeps the list as filled.
    if (loaded == lang::LoadResult::Unusable)
        throw std::runtime_error(file.string() + ": " + reason);
    // findData returns -1 when 1046 is not listed, so the selection is cleared and the function
    // returns -1 unless a stored index replaces it.
    list.setCurrentIndex(list.findData(QVariant(static_cast<int>(kDefaultLcid))));
    if (storedIndex >= 0) {
        // With 3 entries, a stored index of 3 or more throws, and the list keeps its default
        // selection.
        if (storedIndex >= list.count())
            throw std::runtime_error("the stored language " + std::to_string(storedIndex) +
                                     " is not in the list of " + std::to_string(list.count()));
        list.setCurrentIndex(storedIndex);
    }
    return list.currentIndex();
}

int switchLanguage(QWidget& form, const std::filesystem::path& file, std::int32_t lcid,
                   std::string* reason) {
    std::string why;
    // The enum is returned as a raw int so that callers compare it with 1, which means loaded.
    const int result = static_cast<int>(lang::processLanguage().load(file, lcid, {}, &why));
    if (result != 1 && reason != nullptr) *reason = file.string() + ": " + why;
    if (result == 1) {
        // translateForm uses the language that this load has just made active; a TranslationError
        // propagates from here and skips the repaint.
        translateForm(form);
        // Pictures and custom-painted parts show the new texts at once, as the labels do.
        form.update();
    }
    return result;
}

void followLanguageList(QComboBox& list, QWidget& form, const std::filesystem::path& file,
                        std::function<void(const QString& error)> reportError) {
    // activated fires only on user picks, not on setCurrentIndex; with &form as the context, the
    // connection ends when the form is destroyed.
    QObject::connect(&list, &QComboBox::activated, &form,
                     [&list, &form, file, report = std::move(reportError)](int) {
                         try {
                             const std::int32_t lcid = selectedLcid(list);
                             std::string reason;
                             // When nothing is selected, -1 is passed to switchLanguage, and its
                             // failure is reported like any other.
                             if (switchLanguage(form, file, lcid, &reason) != 1) {
                                 const std::string text = "language " + std::to_string(lcid) +
                                                          " not switched: " + reason;
                                 log::warning(text);
                                 if (report) report(QString::fromStdString(text));
                             }
                         } catch (const TranslationError& e) {
                             log::error(std::string("language: ") + e.what());
                             if (report) report(QString::fromStdString(e.what()));
                         }
                     });
}

int storedLanguageIndex(const std::filesystem::path& cfg) {
    try {
        // A missing key gives the default -1, and an exception raised while reading gives -1 as
        // well.
        return ProfileFile(cfg).readInt("System", "iIdioma", -1);
    } catch (const std::exception& e) {
        log::warning(std::string("language choice: ") + e.what());
        return -1;
    }
}

std::int32_t activateStoredLanguage(const std::filesystem::path& file, int storedIndex) {
    // A temporary list lets fillLanguageList run without a window; it is destroyed on return.
    QComboBox list;
    try {
        // The load inside fillLanguageList has already activated 1046; the load below activates
        // the selected entry, which may be the stored one.
        if (fillLanguageList(list, file, storedIndex) >= 0) {
            const std::int32_t lcid = selectedLcid(list);
            std::string reason;
            if (lang::processLanguage().load(file, lcid, {}, &reason) != lang::LoadResult::Loaded)
                log::warning("language " + std::to_string(lcid) +
                             " not activated: " + file.string() + ": " + reason);
        }
    } catch (const std::exception& e) {
        log::warning(std::string("language not activated: ") + e.what());
    }
    // The returned value is whatever processLanguage reports as active after the steps, whichever
    // step failed.
    const lang::ActiveLanguage* active = lang::processLanguage().active();
    return active != nullptr ? active->lcid() : -1;
}

bool applyStoredLanguage(QWidget& form, const std::filesystem::path& file, int storedIndex,
                         const std::string& program) {
    // findChild searches all descendants by objectName; without a match, the local list serves
    // only for this call.
    QComboBox* list = form.findChild<QComboBox*>(QStringLiteral("CBIdiomas"));
    QComboBox ownList;
    if (list == nullptr) list = &ownList;
    try {
        const int selected = fillLanguageList(*list, file, storedIndex);
        if (selected < 0) {
            // The load done while filling activated 1046; clearing it leaves no active language,
            // so the built-in texts stay.
            lang::processLanguage().clear();
            log::info(program + ": no language chosen: the built-in texts stay");
            return false;
        }
        const std::int32_t lcid = selectedLcid(*list);
        std::string reason;
        // A TranslationError thrown here derives from std::runtime_error and is caught below as
        // std::exception.
        if (switchLanguage(form, file, lcid, &reason) != 1) {
            log::warning(program + ": language " + std::to_string(lcid) +
                         " not applied: " + reason);
            return false;
        }
        log::info(program + ": language " + std::to_string(lcid) + " (" +
                  languageDisplayName(lcid).toStdString() + ")");
        return true;
    } catch (const std::exception& e) {
        log::warning(program + ": language not applied: " + std::string(e.what()));
        return false;
    }
}

}  // namespace zvt::translation
