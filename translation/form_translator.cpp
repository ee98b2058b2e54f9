/*
 * Applies language-file translations to a Qt window. translateForm gathers the records of every
 * class from the most basic base up to the window's own, and gives up when the window's own class
 * has none. For each translated record, it finds the named component and walks the record's dotted
 * property path. The walk goes through Node objects made on demand: ObjectNode maps the language
 * file's property names onto widget calls or the object's Qt properties, and StringList and
 * Collection expose indexed lines and items. Only text, or a single list line, is written, and
 * only when it differs; bad numbers and indexes throw TranslationError.
 */
#include "translation/form_translator.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QListWidget>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QWidget>

#include "core/lang/language_file.h"
#include "core/lang/resource_strings.h"
#include "core/platform/log.h"
#include "core/settings/profile_file.h"

namespace zvt::translation {

namespace {

// --- what a property path walks through ---------------------------------------------------------

class Node;
using NodePtr = std::shared_ptr<Node>;

// One property of a node: text (read, and write when writable), an object (null: an empty
// property), or neither (a property of another kind, left alone).
struct Property {
    std::function<QString()> read;
    // Empty when the text is read-only; applyRecord then leaves the property unchanged.
    std::function<void(const QString&)> write;
    // Called only when the path goes on through this property, so child nodes are made lazily.
    std::function<NodePtr()> object;
};

class StringList;
class Collection;

// One step of a property path. Nodes are made fresh for each record and hold raw pointers into the
// window's widgets.
class Node {
  public:
    virtual ~Node() = default;
    // The property `name` (ignoring case); nullopt when the node has none of that name.
    virtual std::optional<Property> property(const QString& name) = 0;
    // Both return null unless a matching subclass overrides them; applyRecord uses them to tell
    // the two container kinds apart.
    virtual StringList* asStringList() { return nullptr; }
    virtual Collection* asCollection() { return nullptr; }
};

// The lines of a list-like property (Items, Lines). It has no properties of its own.
class StringList : public Node {
  public:
    // Lines are reached only through an index, so any name looked up on a list matches nothing.
    std::optional<Property> property(const QString&) override { return std::nullopt; }
    StringList* asStringList() override { return this; }
    virtual int count() const = 0;
    virtual QString line(int index) const = 0;
    virtual void setLine(int index, const QString& text) = 0;
};

// A collection of items, each with properties of its own (Columns).
class Collection : public Node {
  public:
    // Items are reached only through item() with an index, never by name.
    std::optional<Property> property(const QString&) override { return std::nullopt; }
    Collection* asCollection() override { return this; }
    virtual int count() const = 0;
    virtual NodePtr item(int index) = 0;
};

// The object slot stays empty, so applyRecord never walks through a text property.
Property textProperty(std::function<QString()> read, std::function<void(const QString&)> write) {
    return Property{std::move(read), std::move(write), {}};
}

// With no read or write, applyRecord can only walk through this property; as the last element it
// writes nothing.
Property objectProperty(std::function<NodePtr()> object) {
    return Property{{}, {}, std::move(object)};
}

// ASCII case-insensitive: is("caption", "Caption") is true.
bool is(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

class ComboItems final : public StringList {
  public:
    explicit ComboItems(QComboBox* combo) : combo_(combo) {}
    int count() const override { return combo_->count(); }
    QString line(int index) const override { return combo_->itemText(index); }
    void setLine(int index, const QString& text) override { combo_->setItemText(index, text); }

  private:
    QComboBox* combo_;
};

class ListItems final : public StringList {
  public:
    explicit ListItems(QListWidget* list) : list_(list) {}
    int count() const override { return list_->count(); }
    // applyRecord asks only for indexes from 0 to below count().
    QString line(int index) const override { return list_->item(index)->text(); }
    void setLine(int index, const QString& text) override { list_->item(index)->setText(text); }

  private:
    QListWidget* list_;
};

// The top-level items of a tree, by the text of their first column (a step list).
class TreeItems final : public StringList {
  public:
    explicit TreeItems(QTreeWidget* tree) : tree_(tree) {}
    int count() const override { return tree_->topLevelItemCount(); }
    // Only column 0 is read or written; a step's other columns stay as they are.
    QString line(int index) const override { return tree_->topLevelItem(index)->text(0); }
    void setLine(int index, const QString& text) override {
        tree_->topLevelItem(index)->setText(0, text);
    }

  private:
    QTreeWidget* tree_;
};

// The lines of a plain-text editor.
class EditorLines final : public StringList {
  public:
    EditorLines(std::function<QString()> read, std::function<void(const QString&)> write)
        : read_(std::move(read)), write_(std::move(write)) {}
    int count() const override {
        const QString text = read_();
        // An empty editor has no lines, although splitting "" would give one empty line.
        return text.isEmpty() ? 0 : static_cast<int>(split(text).size());
    }
    QString line(int index) const override { return split(read_()).at(index); }
    // Rewrites the whole text with one line replaced: "a\nb" with setLine(1, "c") becomes "a\nc".
    void setLine(int index, const QString& text) override {
        QStringList lines = split(read_());
        lines[index] = text;
        write_(lines.join(QLatin1Char('\n')));
    }

  private:
    static QStringList split(const QString& text) { return text.split(QLatin1Char('\n')); }
    std::function<QString()> read_;
    std::function<void(const QString&)> write_;
};

// A font: its Name is the family.
class FontNode final : public Node {
  public:
    explicit FontNode(QWidget* widget) : widget_(widget) {}
    std::optional<Property> property(const QString& name) override {
        // Only Name is mapped; any other font property is reported as absent.
        if (!is(name, "Name")) return std::nullopt;
        // The widget pointer is captured so each call uses the widget's current font, not a copy
        // taken now.
        QWidget* w = widget_;
        return textProperty([w] { return w->font().family(); },
                            [w](const QString& family) {
                                // setFont takes a whole font, so the current one is copied, given
                                // the new family and set back, keeping size and style.
                                QFont font = w->font();
                                font.setFamily(family);
                                w->setFont(font);
                            });
    }

  private:
    QWidget* widget_;
};

// A column of a tree or table: its Caption is the header text.
class ColumnNode final : public Node {
  public:
    ColumnNode(std::function<QString()> read, std::function<void(const QString&)> write)
        : read_(std::move(read)), write_(std::move(write)) {}
    std::optional<Property> property(const QString& name) override {
        // Caption and Text are both accepted as the header text.
        if (!is(name, "Caption") && !is(name, "Text")) return std::nullopt;
        return textProperty(read_, write_);
    }

  private:
    std::function<QString()> read_;
    std::function<void(const QString&)> write_;
};

class TreeColumns final : public Collection {
  public:
    explicit TreeColumns(QTreeWidget* tree) : tree_(tree) {}
    int count() const override { return tree_->columnCount(); }
    // A new node for each call; its lambdas read the header again each time.
    NodePtr item(int index) override {
        QTreeWidget* t = tree_;
        return std::make_shared<ColumnNode>(
            [t, index] { return t->headerItem()->text(index); },
            [t, index](const QString& text) { t->headerItem()->setText(index, text); });
    }

  private:
    QTreeWidget* tree_;
};

class TableColumns final : public Collection {
  public:
    explicit TableColumns(QTableWidget* table) : table_(table) {}
    int count() const override { return table_->columnCount(); }
    NodePtr item(int index) override {
        QTableWidget* t = table_;
        return std::make_shared<ColumnNode>(
            [t, index] {
                // A table column may have no header item yet; it then reads as empty.
                const QTableWidgetItem* header = t->horizontalHeaderItem(index);
                return header != nullptr ? header->text() : QString();
            },
            [t, index](const QString& text) {
                if (QTableWidgetItem* header = t->horizontalHeaderItem(index)) {
                    header->setText(text);
                } else {
                    // A missing header item is created; the table takes ownership of it.
                    t->setHorizontalHeaderItem(index, new QTableWidgetItem(text));
                }
            });
    }

  private:
    QTableWidget* table_;
};

// A Qt property of `object` named `name` (ignoring case): text when it holds a QString.
std::optional<Property> qtProperty(QObject* object, const QString& name) {
    // Property indexes from 0 include those inherited from base classes, so every class in the
    // chain is searched.
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (name.compare(QLatin1String(p.name()), Qt::CaseInsensitive) != 0) continue;
        // Returning an empty Property rather than nullopt stops ObjectNode from trying anything
        // else. The path then ends without a write.
        if (p.metaType().id() != QMetaType::QString) return Property{};  // another kind
        std::function<void(const QString&)> write;
        // A read-only Qt property gets no writer, so applyRecord skips it.
        if (p.isWritable()) write = [object, p](const QString& text) { p.write(object, text); };
        return textProperty([object, p] { return p.read(object).toString(); }, std::move(write));
    }
    return std::nullopt;
}

// A component: the language files' property names mapped onto its Qt widget, then its own Qt
// properties.
class ObjectNode final : public Node {
  public:
    explicit ObjectNode(QObject* object) : object_(object) {}

    std::optional<Property> property(const QString& name) override {
        // Mapped names win over Qt properties: Caption on a group box writes the title. Only when
        // the mapping has nothing does the object's own property of that name apply.
        if (std::optional<Property> mapped = vclProperty(name)) return mapped;
        return qtProperty(object_, name);
    }

  private:
    std::optional<Property> vclProperty(const QString& name) {
        QObject* o = object_;
        auto* widget = qobject_cast<QWidget*>(o);
        // The checks run in this order, so a group box, menu or progress bar gets its own mapping
        // even when it is a top-level window.
        if (is(name, "Caption")) {
            if (auto* group = qobject_cast<QGroupBox*>(o))
                return textProperty([group] { return group->title(); },
                                    [group](const QString& t) { group->setTitle(t); });
            if (auto* menu = qobject_cast<QMenu*>(o))
                return textProperty([menu] { return menu->title(); },
                                    [menu](const QString& t) { menu->setTitle(t); });
            if (auto* gauge = qobject_cast<QProgressBar*>(o))
                return textProperty([gauge] { return gauge->format(); },
                                    [gauge](const QString& t) { gauge->setFormat(t); });
            if (widget != nullptr && widget->isWindow())
                return textProperty([widget] { return widget->windowTitle(); },
                                    [widget](const QString& t) { widget->setWindowTitle(t); });
            return qtProperty(o, QStringLiteral("text"));  // labels, buttons, actions, LEDs
        }
        // Hint maps to the tooltip.
        if (is(name, "Hint")) return qtProperty(o, QStringLiteral("toolTip"));
        if (is(name, "Text")) {
            if (auto* combo = qobject_cast<QComboBox*>(o)) {
                std::function<void(const QString&)> write;
                // A combo box that cannot be edited gets no writer, so its Text is read but never
                // changed; its entries are reached through Items.
                if (combo->isEditable())
                    write = [combo](const QString& t) { combo->setEditText(t); };
                return textProperty([combo] { return combo->currentText(); }, std::move(write));
            }
            // QPlainTextEdit does not derive from QTextEdit, so each is tested on its own.
            if (auto* editor = qobject_cast<QPlainTextEdit*>(o))
                return qtProperty(editor, "plainText");
            if (auto* editor = qobject_cast<QTextEdit*>(o)) return qtProperty(editor, "plainText");
            return std::nullopt;  // the Qt property "text", where there is one
        }
        if (is(name, "Items")) {
            if (auto* combo = qobject_cast<QComboBox*>(o))
                return objectProperty([combo] { return std::make_shared<ComboItems>(combo); });
            if (auto* list = qobject_cast<QListWidget*>(o))
                return objectProperty([list] { return std::make_shared<ListItems>(list); });
            if (auto* tree = qobject_cast<QTreeWidget*>(o))
                return objectProperty([tree] { return std::make_shared<TreeItems>(tree); });
            return std::nullopt;
        }
        if (is(name, "Lines")) {
            if (auto* editor = qobject_cast<QPlainTextEdit*>(o))
                return objectProperty([editor] {
                    return std::make_shared<EditorLines>(
                        [editor] { return editor->toPlainText(); },
                        [editor](const QString& t) { editor->setPlainText(t); });
                });
            if (auto* editor = qobject_cast<QTextEdit*>(o))
                return objectProperty([editor] {
                    return std::make_shared<EditorLines>(
                        [editor] { return editor->toPlainText(); },
                        [editor](const QString& t) { editor->setPlainText(t); });
                });
            return std::nullopt;
        }
        // Only widgets have a font; for a non-widget object, Font falls through to its Qt
        // properties.
        if (is(name, "Font") && widget != nullptr)
            return objectProperty([widget] { return std::make_shared<FontNode>(widget); });
        if (is(name, "Columns")) {
            if (auto* tree = qobject_cast<QTreeWidget*>(o))
                return objectProperty([tree] { return std::make_shared<TreeColumns>(tree); });
            if (auto* table = qobject_cast<QTableWidget*>(o))
                return objectProperty([table] { return std::make_shared<TableColumns>(table); });
        }
        // Names not mapped here, such as Columns on a plain widget, fall back to the object's Qt
        // properties.
        return std::nullopt;
    }

    QObject* object_;
};

// --- resolving a path ---------------------------------------------------------------------------

enum class Notation { Plain, Line, Item };

struct Element {
    QString name;
    Notation notation = Notation::Plain;
    // Used only with the Line and Item notations; a plain element keeps 0.
    int index = 0;
};

// Looks up the resource message for id, puts argument into it and throws; it never returns.
[[noreturn]] void raise(lang::ResString id, const std::string& argument = {}) {
    throw TranslationError(lang::formatResourceString(id, argument));
}

// "Items(2)", "Columns<1>", "Caption". An element with '<' is in the item notation even when it
// also holds '('. The number ends at the closing bracket or at the end of the element.
Element parseElement(const std::string& text) {
    Element e;
    char open = 0;
    char close = 0;
    if (text.find('<') != std::string::npos) {
        open = '<';
        close = '>';
        e.notation = Notation::Item;
    } else if (text.find('(') != std::string::npos) {
        open = '(';
        close = ')';
        e.notation = Notation::Line;
    }
    if (open == 0) {
        e.name = QString::fromUtf8(text);
        return e;
    }
    // Splits at the first opening bracket: "Columns<1>" gives the name "Columns" and "1>", which
    // is cut to "1". In "Items(3", with no closing bracket, the number is "3".
    const std::size_t at = text.find(open);
    e.name = QString::fromUtf8(text.substr(0, at));
    std::string number = text.substr(at + 1);
    if (const std::size_t end = number.find(close); end != std::string::npos) number.resize(end);
    const std::optional<int> n = parseDecimalInteger(number);
    // Text that parseDecimalInteger rejects throws InvalidInteger naming that text.
    if (!n) raise(lang::ResString::InvalidInteger, number);
    e.index = *n;
    return e;
}

// The path split at '.', as the programs have always split it: a trailing '.' adds no element,
// two in a row give an empty one.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> elements;
    std::size_t position = 0;
    while (true) {
        const std::size_t dot = path.find('.', position);
        if (dot == std::string::npos) {
            elements.push_back(path.substr(position));
            break;
        }
        elements.push_back(path.substr(position, dot - position));
        position = dot + 1;
        // Traced: "Items(1)." yields just "Items(1)". "" yields one empty element, and "a..b"
        // yields "a", "", "b".
        if (position >= path.size()) break;
    }
    return elements;
}

// Walks the path from the component's node, each element naming a property of the current node. A
// last element that is writable text is written. An element in line notation that holds a string
// list ends the walk, and a line of that list is written.
void applyRecord(const NodePtr& target, const std::string& path, const std::u16string& translation,
                 std::int32_t codePage) {
    // Text properties get the translation converted straight from UTF-16; list lines are converted
    // through the code page below.
    const QString text = QString::fromStdU16String(translation);
    NodePtr current = target;
    Element last;
    const std::vector<std::string> elements = splitPath(path);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // Kept after the loop, because the line write needs the index of the last parsed element.
        last = parseElement(elements[i]);
        const std::optional<Property> property = current->property(last.name);
        if (!property) break;  // ends at the current object, without a property
        if (i + 1 == elements.size()) {
            // Ends at this property: only text is written, and only when it differs.
            if (property->read && property->write && property->read() != text)
                property->write(text);
            return;
        }
        if (!property->object) break;  // no object to go on with: ends without a property
        NodePtr held = property->object();
        if (last.notation == Notation::Line) {
            current = std::move(held);
            break;
        }
        // Line notation was handled above, so a null list there is caught by the null check after
        // the loop instead.
        if (held == nullptr) return;  // an empty property
        // Item notation moves into one item: "Columns<1>.Caption" goes to column 1 and writes its
        // header text.
        if (last.notation == Notation::Item) {
            Collection* collection = held->asCollection();
            // Item notation on something that is not a collection, such as "Font<0>", throws
            // rather than being skipped.
            if (collection == nullptr) raise(lang::ResString::InvalidCast);
            // With 3 columns, <3> or <-1> throws ListIndexError naming the index.
            if (last.index < 0 || last.index >= collection->count())
                raise(lang::ResString::ListIndexError, std::to_string(last.index));
            current = collection->item(last.index);
            continue;
        }
        current = std::move(held);
    }
    // Ended at an object without a property: a line of a string list, when the last element read
    // carried the line notation.
    if (current == nullptr || last.notation != Notation::Line) return;
    StringList* list = current->asStringList();
    // A line past the end is skipped without error, whereas a negative index throws just below.
    if (list == nullptr || last.index >= list->count()) return;
    if (last.index < 0) raise(lang::ResString::ListIndexError, std::to_string(last.index));
    // Lines are compared and written as the translation passed through throughCodePage with the
    // language's code page.
    const QString line = QString::fromStdString(lang::throughCodePage(translation, codePage));
    // As with text properties, a line is written only when it differs.
    if (list->line(last.index) != line) list->setLine(last.index, line);
}

// --- the window ---------------------------------------------------------------------------------

QString classInfo(const QMetaObject* meta, const char* key, bool ownOnly) {
    const int index = meta->indexOfClassInfo(key);
    // With ownOnly, class info inherited from a base class is ignored: an index below
    // classInfoOffset belongs to a superclass.
    if (index < 0 || (ownOnly && index < meta->classInfoOffset())) return {};
    return QString::fromUtf8(meta->classInfo(index).value());
}

std::string languageClassName(const QMetaObject* meta) {
    // A LanguageClass declared on this very class wins; otherwise the C++ name is used without its
    // namespace, so "a::b::Form" becomes "Form".
    const QString declared = classInfo(meta, "LanguageClass", true);
    if (!declared.isEmpty()) return declared.toStdString();
    std::string name = meta->className();
    if (const std::size_t colons = name.rfind("::"); colons != std::string::npos)
        name.erase(0, colons + 2);
    return name;
}

QObject* findComponent(QWidget& form, const QString& name) {
    // An empty component name matches nothing, not even objects that have no name.
    if (name.isEmpty()) return nullptr;
    // Unlike LanguageClass, LanguageFormName is also found when a base class declares it.
    const QString formName = classInfo(form.metaObject(), "LanguageFormName", false);
    if (formName.compare(name, Qt::CaseInsensitive) == 0 ||
        form.objectName().compare(name, Qt::CaseInsensitive) == 0)
        return &form;
    // findChildren searches all descendants, not only direct children. The first object whose name
    // matches wins, so a later object with the same name is never translated.
    for (QObject* child : form.findChildren<QObject*>()) {
        if (child->objectName().compare(name, Qt::CaseInsensitive) == 0) return child;
    }
    return nullptr;
}

}  // namespace

bool translateForm(QWidget& form, const lang::ActiveLanguage& language) {
    // The classes from the most basic one down to the window's own.
    std::vector<const QMetaObject*> classes;
    // Inserting at the front while walking up superClass puts the most basic class first and the
    // window's own class last. Later records are applied later, so a derived class's record
    // overwrites a base class's record for the same property.
    for (const QMetaObject* meta = form.metaObject(); meta != nullptr; meta = meta->superClass())
        classes.insert(classes.begin(), meta);
    std::vector<lang::ActiveLanguage::Record> records;
    bool ownClassFound = false;
    for (const QMetaObject* meta : classes) {
        const std::string name = languageClassName(meta);
        std::string damage;
        std::optional<std::vector<lang::ActiveLanguage::Record>> found =
            language.formRecords(name, &damage);
        if (!damage.empty())
            log::warning("language file: the records of " + name + " are damaged: " + damage);
        // Only the window's own class decides whether translation happens; base classes without
        // records do not matter.
        if (meta == form.metaObject()) ownClassFound = found.has_value();
        if (found) records.insert(records.end(), found->begin(), found->end());
    }
    // Nothing on the window has been changed yet when this returns false.
    if (!ownClassFound) return false;

    for (const lang::ActiveLanguage::Record& record : records) {
        if (!record.translation) continue;  // no translation for this language: untouched
        QObject* component = findComponent(form, QString::fromUtf8(record.component));
        // Records naming no object in this window are skipped.
        if (component == nullptr) continue;
        // A new node for each record; a TranslationError from a bad path leaves this function, so
        // the remaining records are not applied.
        applyRecord(std::make_shared<ObjectNode>(component), record.path, *record.translation,
                    language.codePage());
    }
    // Schedules a repaint once all records are applied.
    form.update();
    return true;
}

bool translateForm(QWidget& form) {
    const lang::ActiveLanguage* language = lang::processLanguage().active();
    // With no active language there is nothing to apply.
    if (language == nullptr) return false;
    return translateForm(form, *language);
}

bool translateNewForm(QWidget& form) {
    // Only TranslationError is caught here; any other exception still reaches the caller.
    try {
        return translateForm(form);
    } catch (const TranslationError& e) {
        log::error(std::string("language: ") + form.objectName().toStdString() + ": " + e.what());
        return false;
    }
}

}  // namespace zvt::translation
