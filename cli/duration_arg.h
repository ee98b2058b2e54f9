#pragma once
// Durations on the command line: a whole number followed by s, m or h ("30s", "10m", "2h").

#include <optional>
#include <string>

namespace zvt::cli {

// Milliseconds, or nullopt when the text is not such a duration (or is zero or negative).
std::optional<long long> parseDurationArg(const std::string& text);

}  // namespace zvt::cli
