#pragma once
// The programs' string table: the texts that the programs produce themselves rather than read
// from a label on a form (error texts of conversions and of the form translation, ...). Each has
// a fixed identifier below 65536, which is the name of its string resource in a language file;
// every such text is produced through resourceString(), which consults the active language first
// and falls back to the program's own text, so dropping the language restores the programs' texts.
//
// The identifiers are part of the language-file format of both programs: never renumber one.

#include <cstdint>
#include <string>
#include <string_view>

namespace zvt::lang {

enum class ResString : std::uint32_t {
    // "'%s' is not a valid integer value": a setting or an index that is not a whole number.
    InvalidInteger = 65100,
    // "List index out of bounds (%d)": a list line or collection item that does not exist.
    ListIndexError = 65101,
    // "Invalid class typecast": item notation on a property that holds no collection.
    InvalidCast = 65102,
    // The recorder's refusal to raise its priority.
    PriorityRefused = 65103,
    // The recorder's notice when there is no notification area to hide its window in.
    NoNotificationArea = 65104,
};

// The program's own text of `id` (UTF-8).
std::string_view ownString(ResString id);

// The text of `id`: the active language's translation, else the program's own text.
std::string resourceString(ResString id);

// resourceString(id) with its first "%s" (or "%d") replaced by `argument`; a translation without
// the placeholder is shown as it stands.
std::string formatResourceString(ResString id, std::string_view argument);

}  // namespace zvt::lang
