// The recorder's language: the stored choice applied at start-up from the language file that the
// build ships beside it, switching at run time, and the same language order as the player's file
// (so that a choice stored by the recorder means the same language to the player).

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "core/lang/language_file.h"
#include "core/lang/resource_strings.h"
#include "core/platform/log.h"
#include "core/settings/profile_file.h"
#include "recorder/update_history_window.h"
#include "recorder/update_window.h"
#include "tests/gui/recorder_window_fixture.h"
#include "translation/form_translator.h"
#include "translation/language_list.h"

namespace zvt::test {
namespace {

namespace fs = std::filesystem;

const fs::path kRecorderFile = fs::path(ZVT_BIN_DIR) / "ZarvoVesmoraTandorel.lcf";
const fs::path kPlayerFile = fs::path(ZVT_BIN_DIR) / "ZarvoVesmoraTandorelPlayer.lcf";

class RecorderLanguageTest : public RecorderWindowTest {
  public:
    void TearDown() override {
        other.reset();
        window.reset();
        lang::processLanguage().clear();
    }

    // One window open at a time.
    FrmGravar& openMainWindow() {
        other.reset();
        window.reset();
        return openWindow();
    }
    QWidget& keep(std::unique_ptr<QWidget> opened) {
        window.reset();
        other = std::move(opened);
        return *other;
    }

    using RecorderWindowTest::home;
    using RecorderWindowTest::messages;
    std::unique_ptr<QWidget> other;  // a window other than the main one

  protected:
    // The texts that show the language: a caption, a tooltip, a tray item, a gauge, a message.
    std::vector<QString> texts() const {
        return {child<QLabel>("LabelGravar")->text(), child("BConfig")->toolTip(),
                window->findChild<QAction*>(QStringLiteral("Fechar1"))->text(),
                child<QProgressBar>("ProgressEspaco")->format(),
                child<QLabel>("lblNecessarioPararGravacaoAntesFinalizarSistema")->text()};
    }
};

const std::vector<QString> kPortuguese = {
    QStringLiteral("Gravar"), QStringLiteral("Configurações"), QStringLiteral("Fechar"),
    QStringLiteral("ESPAÇO OCUPADO"),
    QStringLiteral("É necessário parar a gravação antes de finalizar o sistema!")};
const std::vector<QString> kEnglish = {
    QStringLiteral("Record"), QStringLiteral("Settings"), QStringLiteral("Close"),
    QStringLiteral("USED SPACE"),
    QStringLiteral("Recording must be stopped before closing the system!")};
const std::vector<QString> kSpanish = {
    QStringLiteral("Grabar"), QStringLiteral("Configuración"), QStringLiteral("Cerrar"),
    QStringLiteral("ESPACIO OCUPADO"),
    QStringLiteral("¡Es necesario detener la grabación antes de cerrar el sistema!")};

TEST_F(RecorderLanguageTest, StoredChoiceAppliesAtStartUpAndSwitchingFollows) {
    ASSERT_TRUE(fs::exists(kRecorderFile)) << "built with the recorder";
    writeSettings({{"System", "iIdioma", "2"}});
    FrmGravar& w = openWindow();
    EXPECT_EQ(texts(), kPortuguese);  // the window alone has its built-in texts
    ASSERT_TRUE(translation::applyStoredLanguage(w, kRecorderFile,
                                                 w.controller().settings().iIdioma, "recorder"));
    EXPECT_EQ(texts(), kSpanish);
    EXPECT_EQ(lang::resourceString(lang::ResString::PriorityRefused),
              "Se produjo un error al cambiar la prioridad de los procesos");

    EXPECT_EQ(translation::switchLanguage(w, kRecorderFile, 1033), 1);
    EXPECT_EQ(texts(), kEnglish);
    EXPECT_EQ(translation::switchLanguage(w, kRecorderFile, 1046), 1);
    EXPECT_EQ(texts(), kPortuguese);  // Portuguese brings the built-in texts back

    EXPECT_EQ(translation::switchLanguage(w, kRecorderFile, 1033), 1);
    EXPECT_EQ(translation::switchLanguage(w, kRecorderFile, 1049), 0);  // not in the file
    EXPECT_EQ(texts(), kEnglish);  // the window keeps its texts ...
    EXPECT_EQ(lang::resourceString(lang::ResString::PriorityRefused),  // ... strings do not
              lang::ownString(lang::ResString::PriorityRefused));
    EXPECT_TRUE(messages.empty()) << (messages.empty() ? std::string()
                                                       : messages.front().text.toStdString());
}

TEST_F(RecorderLanguageTest, BothProgramsListTheSameLanguagesInTheSameOrder) {
    const lang::LanguageFile recorder = lang::LanguageFile::open(kRecorderFile);
    const lang::LanguageFile player = lang::LanguageFile::open(kPlayerFile);
    ASSERT_TRUE(recorder.ok()) << recorder.error();
    ASSERT_TRUE(player.ok()) << player.error();
    EXPECT_EQ(recorder.header().lcids, (std::vector<std::int32_t>{1046, 1033, 3082}));
    EXPECT_EQ(player.header().lcids, recorder.header().lcids);
    // Every form record of the shipped files has a text for every language.
    for (const lang::LanguageFile* file : {&recorder, &player}) {
        for (const std::string& name : file->formNames()) {
            std::string error;
            const auto form = file->form(name, &error);
            ASSERT_TRUE(form) << name << ": " << error;
            for (const lang::FormRecord& r : form->records)
                for (const auto& text : r.translations) EXPECT_TRUE(text) << name << " " << r.key;
        }
    }
}

// The windows that the shipped recorder file translates, each opened with its built-in texts.
struct ShippedForm {
    const char* languageClass;
    std::function<QWidget&(RecorderLanguageTest&)> open;
};

const ShippedForm kShippedForms[] = {
    {"TFrmGravar", [](RecorderLanguageTest& t) -> QWidget& { return t.openMainWindow(); }},
    {"TFrmAtualizacaoSemBanco",
     [](RecorderLanguageTest& t) -> QWidget& {
         UpdateWindowOptions options;
         options.programFolder = t.home.path;
         options.server = "";
         options.showMessage = [&t](MessageKind kind, const QString& caption, const QString& text) {
             t.messages.push_back({kind, caption, text});
         };
         return t.keep(std::make_unique<FrmAtualizacaoSemBanco>(std::move(options)));
     }},
    {"TFrmHistoricoAtualizacoesSemBanco",
     [](RecorderLanguageTest& t) -> QWidget& {
         return t.keep(std::make_unique<FrmHistoricoAtualizacoesSemBanco>(
             UpdateHistoryOptions{"", "ZARVOVESMORATANDOREL", "", 1000}));
     }},
};

// Whether a record naming `name` reaches something in `form`: the window by its name, or one of
// its components.
bool hasComponent(const QWidget& form, const QString& name) {
    const QMetaObject* meta = form.metaObject();
    const int info = meta->indexOfClassInfo("LanguageFormName");
    if (info >= 0 &&
        name.compare(QLatin1String(meta->classInfo(info).value()), Qt::CaseInsensitive) == 0)
        return true;
    if (name.compare(form.objectName(), Qt::CaseInsensitive) == 0) return true;
    for (const QObject* child : form.findChildren<QObject*>()) {
        if (child->objectName().compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// The texts a window shows, by component: captions, tool tips, titles, list lines, gauge formats.
std::map<std::string, std::string> shownTexts(const QWidget& form) {
    std::map<std::string, std::string> texts;
    texts["(window)"] = form.windowTitle().toStdString();
    for (const QObject* o : form.findChildren<QObject*>()) {
        QStringList parts;
        for (const char* property : {"text", "title", "toolTip", "format", "windowTitle"})
            parts << o->property(property).toString();
        if (const auto* tree = qobject_cast<const QTreeWidget*>(o)) {
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                parts << tree->topLevelItem(i)->text(0);
        }
        if (const auto* combo = qobject_cast<const QComboBox*>(o)) {
            for (int i = 0; i < combo->count(); ++i) parts << combo->itemText(i);
        }
        texts[o->objectName().toStdString()] += parts.join(QLatin1Char('|')).toStdString();
    }
    return texts;
}

// Every record of the shipped recorder file names a component that its window has: a renamed or
// misspelt component would otherwise stay untranslated without a sign.
TEST_F(RecorderLanguageTest, EveryShippedRecordNamesAComponentOfTheWindow) {
    const lang::LanguageFile recorder = lang::LanguageFile::open(kRecorderFile);
    ASSERT_TRUE(recorder.ok()) << recorder.error();
    for (const ShippedForm& shipped : kShippedForms) {
        std::string error;
        const auto form = recorder.form(shipped.languageClass, &error);
        ASSERT_TRUE(form) << shipped.languageClass << ": " << error;
        const QWidget& w = shipped.open(*this);
        for (const lang::FormRecord& r : form->records)
            EXPECT_TRUE(hasComponent(w, QString::fromStdString(r.component))) << r.key;
    }
}

// Portuguese repeats the built-in texts: translating a window that shows them changes nothing.
TEST_F(RecorderLanguageTest, PortugueseRecordsRepeatTheBuiltInTexts) {
    for (const ShippedForm& shipped : kShippedForms) {
        QWidget& w = shipped.open(*this);  // no language active: the built-in texts
        const std::map<std::string, std::string> builtIn = shownTexts(w);
        ASSERT_EQ(lang::loadLanguage(kRecorderFile, 1046), 1);
        ASSERT_TRUE(translation::translateForm(w)) << shipped.languageClass;
        const std::map<std::string, std::string> translated = shownTexts(w);
        for (const auto& [component, texts] : builtIn)
            EXPECT_EQ(translated.at(component), texts) << shipped.languageClass << " " << component;
        lang::processLanguage().clear();
    }
}

// The operator picks a language in the settings panel: the window follows at once, and the
// next save stores the choice for both programs.
TEST_F(RecorderLanguageTest, PickingALanguageInThePanelTranslatesAndIsSaved) {
    languageFile = kRecorderFile;
    FrmGravar& w = openWindow();
    ASSERT_TRUE(translation::applyStoredLanguage(w, kRecorderFile,
                                                 w.controller().settings().iIdioma, "recorder"));
    auto* list = child<QComboBox>("CBIdiomas");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(texts(), kPortuguese);

    QTest::keyClick(list, Qt::Key_Down);  // the entry after Portuguese: English
    EXPECT_EQ(texts(), kEnglish);
    child<QPushButton>("BGravaConfig")->click();
    EXPECT_EQ(ProfileFile(home / "cfg.ini").readString("System", "iIdioma"), "1");
    EXPECT_TRUE(messages.empty()) << (messages.empty() ? std::string()
                                                       : messages.front().text.toStdString());
}

// A pick that cannot be switched (the file gone or changed since start-up, an entry the file
// lacks): the window keeps its texts, says so in its error box, and the log has a warning.
TEST_F(RecorderLanguageTest, APickThatCannotSwitchIsShownAndLogged) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& file, QComboBox& list)> spoil;
        const char* cause;
    };
    const Case cases[] = {
        {"file removed", [](const fs::path& file, QComboBox&) { fs::remove(file); },
         "language 1033 not switched: "},
        {"LCID not in the file",
         [](const fs::path&, QComboBox& list) {
             list.insertItem(1, QStringLiteral("русский"), 1049);
         },
         "language 1049 not switched: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = home / "recorder.lcf";
        fs::copy_file(kRecorderFile, file, fs::copy_options::overwrite_existing);
        const fs::path logFile = home / "recorder.log";
        fs::remove(logFile);
        log::openFile(logFile);
        languageFile = file;
        messages.clear();
        FrmGravar& w = openMainWindow();
        ASSERT_TRUE(translation::applyStoredLanguage(w, file, w.controller().settings().iIdioma,
                                                     "recorder"));
        auto* list = child<QComboBox>("CBIdiomas");
        c.spoil(file, *list);

        QTest::keyClick(list, Qt::Key_Down);  // the entry after Portuguese
        log::closeFile();
        EXPECT_EQ(texts(), kPortuguese);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].kind, MessageKind::Critical);
        EXPECT_TRUE(messages[0].text.startsWith(QString::fromUtf8(c.cause)))
            << messages[0].text.toStdString();
        EXPECT_TRUE(messages[0].text.contains(QString::fromStdString(file.string())));
        EXPECT_NE(readFile(logFile).find(std::string("warning: ") + c.cause), std::string::npos)
            << readFile(logFile);
    }
}

// At start-up a language that cannot be applied is a warning in the log, not a box.
TEST_F(RecorderLanguageTest, StartUpFailuresAreLoggedAsWarnings) {
    struct Case {
        const char* what;
        fs::path file;
        int stored;
        const char* cause;
    };
    const Case cases[] = {
        {"no file", home / "none.lcf", 1, "recorder: language not applied: "},
        {"stored position outside the list", kRecorderFile, 5,
         "recorder: language not applied: the stored language 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path logFile = home / "recorder.log";
        fs::remove(logFile);
        log::openFile(logFile);
        translation::activateStoredLanguage(c.file, c.stored);
        messages.clear();
        FrmGravar& w = openMainWindow();
        EXPECT_FALSE(translation::applyStoredLanguage(w, c.file, c.stored, "recorder"));
        log::closeFile();
        EXPECT_EQ(texts(), kPortuguese);
        EXPECT_TRUE(messages.empty());
        const std::string text = readFile(logFile);
        EXPECT_NE(text.find("warning: language not activated: "), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("warning: ") + c.cause), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace zvt::test
