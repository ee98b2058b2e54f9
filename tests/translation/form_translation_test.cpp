// Translating real Qt windows from language files: records by component name, the property
// paths with their line and item notations, ancestors' records, the failure cases, and the
// language list with the stored choice. Files are written with the project's own writer.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/lang/language_file.h"
#include "core/lang/lcf_source.h"
#include "core/lang/resource_strings.h"
#include "tests/support/test_support.h"
#include "translation/form_translator.h"
#include "translation/language_list.h"

namespace zvt::test {

// A window class and its base, as language files see them: TFRMBASE, then TFRMTESTE.
class FrmBase : public QWidget {
    Q_OBJECT
    Q_CLASSINFO("LanguageClass", "TFrmBase")

  public:
    FrmBase() {
        auto* label = new QLabel(QStringLiteral("Rótulo"), this);
        label->setObjectName(QStringLiteral("Label1"));
    }
};

class FrmTeste : public FrmBase {
    Q_OBJECT
    Q_CLASSINFO("LanguageClass", "TFrmTeste")
    Q_CLASSINFO("LanguageFormName", "FrmTeste")

  public:
    FrmTeste() {
        setObjectName(QStringLiteral("TFrmTeste"));
        setWindowTitle(QStringLiteral("Janela"));
        auto* combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("CbFormato"));
        combo->addItems({QStringLiteral("zero"), QStringLiteral("um"), QStringLiteral("dois")});
        auto* edit = new QLineEdit(QStringLiteral("texto"), this);
        edit->setObjectName(QStringLiteral("Edit1"));
        auto* group = new QGroupBox(QStringLiteral("Grupo"), this);
        group->setObjectName(QStringLiteral("GroupBox1"));
        // Nested: found by name wherever it sits in the window.
        auto* button = new QPushButton(QStringLiteral("Botão"), group);
        button->setObjectName(QStringLiteral("Button1"));
        button->setToolTip(QStringLiteral("Dica"));
        auto* memo = new QPlainTextEdit(QStringLiteral("linha 0\nlinha 1"), this);
        memo->setObjectName(QStringLiteral("Memo1"));
        auto* columns = new QTreeWidget(this);
        columns->setObjectName(QStringLiteral("ListView1"));
        columns->setHeaderLabels({QStringLiteral("Nome"), QStringLiteral("Data")});
        columns->addTopLevelItem(
            new QTreeWidgetItem(QStringList{QStringLiteral("passo 0"), QStringLiteral("hoje")}));
        auto* gauge = new QProgressBar(this);
        gauge->setObjectName(QStringLiteral("ProgressEspaco"));
        gauge->setFormat(QStringLiteral("ESPAÇO"));
        auto* readOnly = new QComboBox(this);  // not editable: its Text cannot be written
        readOnly->setObjectName(QStringLiteral("CbFixo"));
        readOnly->addItem(QStringLiteral("fixo"));
    }
};

namespace {

namespace fs = std::filesystem;
using lang::LcfContent;

struct Record {
    std::string key;
    LcfContent::Text text;  // for English, at position 1 (Portuguese at 0 has none)
};

// pt-BR and en-US; the records of TFrmTeste (and of TFrmBase when given) in entry order.
LcfContent content(const std::vector<Record>& own, const std::vector<Record>& base = {}) {
    LcfContent c;
    c.lcids = {1046, 1033};
    c.codePages = {1252, 1252};
    auto form = [](const char* name, const std::vector<Record>& records) {
        LcfContent::Form f{name, name + 1, {}};
        for (const Record& r : records) f.records.push_back({r.key, {std::nullopt, r.text}});
        return f;
    };
    c.forms.push_back(form("TFrmTeste", own));
    if (!base.empty()) c.forms.push_back(form("TFrmBase", base));
    return c;
}

class FormTranslation : public ::testing::Test {
  protected:
    void TearDown() override { lang::processLanguage().clear(); }

    fs::path write(const LcfContent& c) {
        const fs::path file = dir / ("f" + std::to_string(files++) + ".lcf");
        const std::vector<std::uint8_t> bytes = lang::buildLanguageFile(c);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    // Writes `c`, activates `lcid` from it and returns the file.
    fs::path activate(const LcfContent& c, std::int32_t lcid = 1033) {
        const fs::path file = write(c);
        EXPECT_EQ(lang::loadLanguage(file, lcid), 1);
        return file;
    }

    QString text(const char* name, const char* property = "text") const {
        return form.findChild<QObject*>(QString::fromLatin1(name))->property(property).toString();
    }

    TempDir dir;
    int files = 0;
    FrmTeste form;
};

QString prop(const QWidget& w, const char* name, const char* property = "text") {
    return w.findChild<QObject*>(QString::fromLatin1(name))->property(property).toString();
}

QString line(const QWidget& w, const char* name, int index) {
    return w.findChild<QComboBox*>(QString::fromLatin1(name))->itemText(index);
}

// The two columns of a tree's top-level item, joined by '|'.
QString treeLine(const QWidget& w, int index) {
    const QTreeWidgetItem* item =
        w.findChild<QTreeWidget*>(QStringLiteral("ListView1"))->topLevelItem(index);
    return item->text(0) + QLatin1Char('|') + item->text(1);
}

TEST_F(FormTranslation, PathsReachThePropertiesOfTheWidgets) {
    using Read = std::function<QString(const FrmTeste&)>;
    const struct {
        const char* key;
        std::u16string translation;
        Read read;
        const char* expected;
    } cases[] = {
        {"Label1-Caption", u"Label", [](auto& w) { return prop(w, "Label1"); }, "Label"},
        {"label1-caption", u"Label", [](auto& w) { return prop(w, "Label1"); }, "Label"},
        {"GroupBox1-Caption", u"Group", [](auto& w) { return prop(w, "GroupBox1", "title"); },
         "Group"},
        {"Button1-Caption", u"Button", [](auto& w) { return prop(w, "Button1"); }, "Button"},
        {"Button1-Hint", u"Tip", [](auto& w) { return prop(w, "Button1", "toolTip"); }, "Tip"},
        {"Edit1-Text", u"text", [](auto& w) { return prop(w, "Edit1"); }, "text"},
        {"ProgressEspaco-Caption", u"SPACE",
         [](auto& w) { return prop(w, "ProgressEspaco", "format"); }, "SPACE"},
        {"Button1-Font.Name", u"Verdana",
         [](auto& w) { return w.template findChild<QPushButton*>("Button1")->font().family(); },
         "Verdana"},
        {"ListView1-Columns<1>.Caption", u"Date",
         [](auto& w) {
             return w.template findChild<QTreeWidget*>("ListView1")->headerItem()->text(1);
         },
         "Date"},
        // A Qt property by its own name, for what the language files' names do not cover.
        {"Edit1-PlaceholderText", u"type here",
         [](auto& w) { return prop(w, "Edit1", "placeholderText"); }, "type here"},
        // The window itself, by its name in any case.
        {"FRMTESTE-Caption", u"Window", [](auto& w) { return w.windowTitle(); }, "Window"},
        // A zero-length translation is a translation: the property becomes empty.
        {"Label1-Caption", u"", [](auto& w) { return prop(w, "Label1"); }, ""},
        // Line notation followed by another element replaces that line ...
        {"CbFormato-Items(2).x", u"two", [](auto& w) { return line(w, "CbFormato", 2); }, "two"},
        {"Memo1-Lines(1).x", u"line 1", [](auto& w) { return prop(w, "Memo1", "plainText"); },
         "linha 0\nline 1"},
        // ... and so does an empty name in line notation after the list itself.
        {"CbFormato-Items.(0)", u"nil", [](auto& w) { return line(w, "CbFormato", 0); }, "nil"},
        // The list itself, as the last element, is left alone; so is a line past the end.
        {"CbFormato-Items(2)", u"two", [](auto& w) { return line(w, "CbFormato", 2); }, "dois"},
        {"CbFormato-Items(3).x", u"three", [](auto& w) { return line(w, "CbFormato", 2); }, "dois"},
        // A tree's lines are its top-level items, by their first column.
        {"ListView1-Items(0).x", u"step 0", [](auto& w) { return treeLine(w, 0); }, "step 0|hoje"},
        {"ListView1-Items(1).x", u"step 1", [](auto& w) { return treeLine(w, 0); }, "passo 0|hoje"},
        // Skipped: no such component, no such property, not writable, not text, no '-'.
        {"Nenhum-Caption", u"x", [](auto& w) { return prop(w, "Label1"); }, "Rótulo"},
        {"Label1-Legenda", u"x", [](auto& w) { return prop(w, "Label1"); }, "Rótulo"},
        {"CbFixo-Text", u"x", [](auto& w) { return line(w, "CbFixo", 0); }, "fixo"},
        {"CbFormato-Count", u"7", [](auto& w) { return line(w, "CbFormato", 2); }, "dois"},
        {"Label1", u"x", [](auto& w) { return prop(w, "Label1"); }, "Rótulo"},
    };
    for (const auto& c : cases) {
        FrmTeste window;
        activate(content({{c.key, c.translation}}));
        EXPECT_TRUE(translation::translateForm(window)) << c.key;
        EXPECT_EQ(c.read(window).toStdString(), c.expected) << c.key;
    }
}

TEST_F(FormTranslation, RecordsWithoutATranslationForTheLanguageStay) {
    LcfContent c = content({{"Label1-Caption", u"Label"}, {"Edit1-Text", std::nullopt}});
    activate(c, 1046);  // Portuguese has no translation in any record
    EXPECT_TRUE(translation::translateForm(form));
    EXPECT_EQ(text("Label1"), QStringLiteral("Rótulo"));
    activate(c, 1033);
    EXPECT_TRUE(translation::translateForm(form));
    EXPECT_EQ(text("Label1"), QStringLiteral("Label"));
    EXPECT_EQ(text("Edit1"), QStringLiteral("texto"));
}

TEST_F(FormTranslation, AncestorsFirstAndTheLastWriteWins) {
    // The base class writes Label1 and Edit1; the window's own records come after it. Within
    // one class the records are applied from the last entry to the first.
    activate(content({{"Label1-Caption", u"own, first entry"}, {"Label1-Caption", u"own, last"}},
                     {{"Label1-Caption", u"base"}, {"Edit1-Text", u"from base"}}));
    EXPECT_TRUE(translation::translateForm(form));
    EXPECT_EQ(text("Label1"), QStringLiteral("own, first entry"));
    EXPECT_EQ(text("Edit1"), QStringLiteral("from base"));
}

TEST_F(FormTranslation, NoResourceForTheWindowsOwnClassChangesNothing) {
    LcfContent c = content({}, {{"Label1-Caption", u"base"}});
    c.forms.erase(c.forms.begin());  // only TFRMBASE is left
    activate(c);
    EXPECT_FALSE(translation::translateForm(form));
    EXPECT_EQ(text("Label1"), QStringLiteral("Rótulo"));

    lang::processLanguage().clear();
    EXPECT_FALSE(translation::translateForm(form));  // no language active
}

TEST_F(FormTranslation, LeadingStringEntryLeavesTheFormSlots) {
    LcfContent c = content({});
    c.flags = lang::kFlagLeadingEntry;
    c.forms[0].records.push_back({"Label1-Caption", {u"Rótulo pt", u"Label en"}});
    c.strings.push_back({static_cast<std::uint32_t>(lang::ResString::InvalidCast),
                         u"lead",
                         {u"Conversão", u"Cast"}});
    activate(c, 1046);  // position 0: strings read entry 1, the form reads slot 1
    EXPECT_EQ(lang::resourceString(lang::ResString::InvalidCast), "Conversão");
    EXPECT_TRUE(translation::translateForm(form));
    EXPECT_EQ(text("Label1"), QStringLiteral("Rótulo pt"));
}

TEST_F(FormTranslation, FaultyIndexesEndTheTranslationWithAnError) {
    const struct {
        const char* key;
        const char* error;
    } cases[] = {
        {"CbFormato-Items(x).y", "'x' is not a valid integer value"},
        {"CbFormato-Items().y", "'' is not a valid integer value"},
        {"Label1-Nada(x).y", "'x' is not a valid integer value"},  // read before the lookup
        {"ListView1-Columns<2>.Caption", "List index out of bounds (2)"},
        {"Button1-Font<0>.Name", "Invalid class typecast"},
        // A key's path ends at its next '-', so no negative index reaches a list: "Items(".
        {"CbFormato-Items(-1).x", "'' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        form.findChild<QLabel*>("Label1")->setText(QStringLiteral("Rótulo"));
        form.findChild<QLineEdit*>("Edit1")->setText(QStringLiteral("texto"));
        // Applied last entry first: Edit1 before the fault, Label1 after it.
        activate(content({{"Label1-Caption", u"after"}, {c.key, u"x"}, {"Edit1-Text", u"before"}}));
        try {
            translation::translateForm(form);
            ADD_FAILURE() << c.key << ": no error";
        } catch (const translation::TranslationError& e) {
            EXPECT_STREQ(e.what(), c.error) << c.key;
        }
        EXPECT_EQ(text("Edit1"), QStringLiteral("before")) << c.key;
        EXPECT_EQ(text("Label1"), QStringLiteral("Rótulo")) << c.key;
    }
}

TEST_F(FormTranslation, ErrorTextsComeFromTheActiveLanguage) {
    LcfContent c = content({{"CbFormato-Items(x).y", u"x"}});
    c.strings.push_back({static_cast<std::uint32_t>(lang::ResString::InvalidInteger),
                         std::nullopt,
                         {u"'%s' não é um valor inteiro válido", std::nullopt}});
    activate(c, 1046);
    // Portuguese has no record translations, so nothing is resolved: no error.
    EXPECT_NO_THROW(translation::translateForm(form));
    EXPECT_EQ(lang::formatResourceString(lang::ResString::InvalidInteger, "abc"),
              "'abc' não é um valor inteiro válido");
    activate(c, 1033);  // English has the record but no string: the program's own text
    try {
        translation::translateForm(form);
        ADD_FAILURE() << "no error";
    } catch (const translation::TranslationError& e) {
        EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
    }
}

TEST_F(FormTranslation, AnLcidTheFileLacksDropsTheLanguageButNotTheTexts) {
    LcfContent c = content({{"Label1-Caption", u"Label"}});
    c.strings.push_back({static_cast<std::uint32_t>(lang::ResString::InvalidCast),
                         std::nullopt,
                         {std::nullopt, u"Bad cast"}});
    const fs::path file = activate(c);
    EXPECT_EQ(translation::switchLanguage(form, file, 1033), 1);
    EXPECT_EQ(text("Label1"), QStringLiteral("Label"));
    EXPECT_EQ(lang::resourceString(lang::ResString::InvalidCast), "Bad cast");

    EXPECT_EQ(translation::switchLanguage(form, file, 3082), 0);
    EXPECT_EQ(lang::processLanguage().active(), nullptr);
    EXPECT_EQ(text("Label1"), QStringLiteral("Label"));  // the window keeps its last texts
    EXPECT_EQ(lang::resourceString(lang::ResString::InvalidCast), "Invalid class typecast");
    EXPECT_EQ(translation::switchLanguage(form, dir / "missing.lcf", 1033), -1);
}

// --- the language list ---------------------------------------------------------------------------

class LanguageList : public FormTranslation {
  protected:
    fs::path file(std::vector<std::int32_t> lcids) {
        LcfContent c = content({{"Label1-Caption", u"Label"}});
        c.lcids = std::move(lcids);
        c.codePages.assign(c.lcids.size(), 1252);
        for (LcfContent::Record& r : c.forms[0].records) r.texts.assign(c.lcids.size(), u"Label");
        return write(c);
    }
};

TEST_F(LanguageList, EntriesShowEachLanguageByItsOwnNameAndCarryItsLcid) {
    QComboBox list;
    EXPECT_EQ(translation::fillLanguageList(list, file({1033, 1046, 3082, 0x7FFF}), -1), 1);
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list.itemText(0), QStringLiteral("English (United States)"));
    EXPECT_EQ(list.itemText(1), QStringLiteral("português (Brasil)"));
    EXPECT_EQ(list.itemText(2), QStringLiteral("español (España)"));
    EXPECT_EQ(list.itemText(3), QStringLiteral("LCID 32767"));
    EXPECT_EQ(list.itemData(2).toInt(), 3082);
    EXPECT_EQ(translation::selectedLcid(list), 1046);
    ASSERT_NE(lang::processLanguage().active(), nullptr);  // 1046 is active after listing
    EXPECT_EQ(lang::processLanguage().active()->lcid(), 1046);
}

TEST_F(LanguageList, TheStoredChoiceSelectsByPosition) {
    const struct {
        std::vector<std::int32_t> lcids;
        int stored;
        int selected;  // -2: the steps stop with an error
        QString label;
    } cases[] = {
        {{1046, 1033, 3082}, -1, 0, QStringLiteral("Label")},  // none stored: 1046
        {{1033, 3082, 1046}, -1, 2, QStringLiteral("Label")},
        {{1046, 1033, 3082}, 2, 2, QStringLiteral("Label")},
        {{1033, 3082}, -1, -1, QStringLiteral("Rótulo")},  // no 1046, nothing stored: nothing
        {{1033, 3082}, 0, 0, QStringLiteral("Label")},
        {{1046, 1033}, 2, -2, QStringLiteral("Rótulo")},  // outside the list
        {{}, 0, -2, QStringLiteral("Rótulo")},
    };
    for (const auto& c : cases) {
        const fs::path path = file(c.lcids);
        QComboBox list;
        if (c.selected == -2) {
            EXPECT_THROW(translation::fillLanguageList(list, path, c.stored), std::runtime_error);
        } else {
            EXPECT_EQ(translation::fillLanguageList(list, path, c.stored), c.selected);
        }
        // The whole start-up sequence on a window without a list of its own.
        FrmTeste window;
        EXPECT_EQ(translation::applyStoredLanguage(window, path, c.stored, "test"),
                  c.label == QStringLiteral("Label"));
        EXPECT_EQ(window.findChild<QLabel*>("Label1")->text(), c.label);
    }
}

TEST_F(LanguageList, StoredChoiceIsActiveBeforeAnyWindow) {
    const fs::path path = file({1046, 1033, 3082});
    const fs::path cfg = dir / "cfg.ini";
    EXPECT_EQ(translation::storedLanguageIndex(cfg), -1);  // no settings yet
    std::ofstream(cfg) << "[System]\niIdioma=2\n";
    EXPECT_EQ(translation::storedLanguageIndex(cfg), 2);
    EXPECT_EQ(translation::activateStoredLanguage(path, 2), 3082);
    EXPECT_EQ(translation::activateStoredLanguage(path, -1), 1046);
    EXPECT_EQ(translation::activateStoredLanguage(path, 1), 1033);
    EXPECT_EQ(translation::activateStoredLanguage(dir / "none.lcf", 1), -1);
    EXPECT_EQ(lang::processLanguage().active(), nullptr);
}

TEST_F(LanguageList, PickingAnEntrySwitchesTheLanguage) {
    LcfContent c = content({{"Label1-Caption", u"Label"}});
    c.lcids = {1046, 1033, 3082};
    c.codePages = {1252, 1252, 1252};
    c.forms[0].records[0].texts = {u"Rótulo", u"Label", u"Etiqueta"};
    c.forms[0].records.push_back({"CbFormato-Items(z).x", {std::nullopt, std::nullopt, u"!"}});
    const fs::path path = write(c);
    auto* list = new QComboBox(&form);
    list->setObjectName(QStringLiteral("CBIdiomas"));
    std::vector<QString> errors;
    translation::followLanguageList(*list, form, path,
                                    [&](const QString& error) { errors.push_back(error); });
    ASSERT_TRUE(translation::applyStoredLanguage(form, path, 1, "test"));
    EXPECT_EQ(text("Label1"), QStringLiteral("Label"));

    form.show();
    list->setCurrentIndex(2);  // from code: nothing switches
    EXPECT_EQ(text("Label1"), QStringLiteral("Label"));
    list->setCurrentIndex(1);
    QTest::keyClick(list, Qt::Key_Up);  // the operator picks the entry above: Portuguese
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(text("Label1"), QStringLiteral("Rótulo"));
    EXPECT_TRUE(errors.empty());
    list->setCurrentIndex(1);
    QTest::keyClick(list, Qt::Key_Down);                  // Spanish, whose second record is faulty
    EXPECT_EQ(text("Label1"), QStringLiteral("Rótulo"));  // the fault came first
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QStringLiteral("'z' is not a valid integer value"));
}

TEST_F(LanguageList, NoFileLeavesAnEmptyListAndTheBuiltInTexts) {
    auto* list = new QComboBox(&form);
    list->setObjectName(QStringLiteral("CBIdiomas"));
    EXPECT_FALSE(translation::applyStoredLanguage(form, dir / "none.lcf", 0, "test"));
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(text("Label1"), QStringLiteral("Rótulo"));
    EXPECT_EQ(lang::processLanguage().active(), nullptr);
}

}  // namespace
}  // namespace zvt::test

#include "form_translation_test.moc"
