#pragma once
// Translating a live Qt window from the active language (TranslateForm).
//
// A language file addresses a window by its class and its components by name. Here:
// - a class's name in the file is its Q_CLASSINFO("LanguageClass", ...) when the class declares
//   one (TFrmPlay), else its C++ class name without namespace; the window's base classes are
//   looked up too, the most basic first, so that records of an ancestor are applied before the
//   window's own and the later record wins;
// - a component is a descendant QObject whose objectName equals the record's name, ignoring
//   case; a record naming the window itself (its Q_CLASSINFO("LanguageFormName", ...), else its
//   objectName) translates the window;
// - property paths use the property names of the language files (Caption, Hint, Text, Items,
//   Lines, Font.Name, Columns<n>.Caption), mapped onto the Qt widget that stands in for each
//   component (Caption is a label's or button's text, a group box's title, a gauge's format, a
//   window's title, an action's text; Hint is the tool tip; Items the lines of a combo box or list
//   or the top-level items of a tree,
//   ...); any other name is looked up among the object's own Qt properties of text type, ignoring
//   case.
//
// A record whose component, property or path does not exist, whose property is not text or not
// writable, or whose value is already the translation is skipped. A malformed index (not a
// number, outside a collection, negative for a list line) or item notation on something that is
// no collection raises TranslationError, which ends the translation of that window; what was
// applied before it stays applied.

#include <stdexcept>
#include <string>

class QWidget;

namespace zvt::lang {
class ActiveLanguage;
}

namespace zvt::translation {

struct TranslationError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Applies `language` to `form`. False, with nothing changed, when the file has no resource for
// the window's own class; true otherwise. Throws TranslationError (above).
bool translateForm(QWidget& form, const lang::ActiveLanguage& language);

// The same with the process's active language; false, doing nothing, when none is active.
bool translateForm(QWidget& form);

// translateForm(form) for a window being created: a TranslationError is logged, never shown or
// thrown, and the window keeps the texts it has (those applied before the fault stay).
bool translateNewForm(QWidget& form);

}  // namespace zvt::translation
