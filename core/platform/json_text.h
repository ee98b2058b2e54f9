#pragma once
// Text in double quotes with quotes, backslashes and control characters escaped: a JSON string,
// which is also how the language-source format writes a translation on one line.

#include <string>
#include <string_view>

namespace zvt {

// `text` is UTF-8 and passes through unchanged except for '"', '\\', and the control
// characters (\n, \r, \t by name, the others and DEL as \u00XX).
std::string jsonQuoted(std::string_view text);

}  // namespace zvt
