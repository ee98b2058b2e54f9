/*
 * Maps each ResString identifier to the program's built-in text and sends every lookup through
 * translatedString with that text as the fallback. formatResourceString then fills the first
 * placeholder of whichever text came back.
 */
#include "core/lang/resource_strings.h"

#include "core/lang/language_file.h"
#include "core/platform/priority.h"

namespace zvt::lang {

std::string_view ownString(ResString id) {
    switch (id) {
        case ResString::InvalidInteger:
            return "'%s' is not a valid integer value";
        case ResString::ListIndexError:
            return "List index out of bounds (%d)";
        case ResString::InvalidCast:
            return "Invalid class typecast";
        case ResString::PriorityRefused:
            return kMsgPriorityRefused;
        case ResString::NoNotificationArea:
            return "Sem área de notificação: a janela foi minimizada em vez de ocultada.";
    }
    // Reached only for a value outside the listed enumerators, such as a cast from an unlisted
    // number, and yields an empty text.
    return "";
}

std::string resourceString(ResString id) {
    return translatedString(static_cast<std::uint32_t>(id), std::string(ownString(id)));
}

std::string formatResourceString(ResString id, std::string_view argument) {
    std::string text = resourceString(id);
    // "%s" is tried before "%d", and only one occurrence is replaced, so a text holding both keeps
    // its "%d" unchanged.
    for (const char* placeholder : {"%s", "%d"}) {
        const std::size_t at = text.find(placeholder);
        if (at != std::string::npos) {
            text.replace(at, 2, argument);
            break;
        }
    }
    return text;
}

}  // namespace zvt::lang
