/*
 * Turns a command-line duration into milliseconds: every character before the last must be a
 * digit, and the last picks the unit. For example, "10m" gives 10 × 60,000 = 600,000.
 */
#include "cli/duration_arg.h"

#include <cctype>

namespace zvt::cli {

std::optional<long long> parseDurationArg(const std::string& text) {
    // The length check allows at most 11 digits, so even 99,999,999,999h × 3,600,000 (about
    // 3.6e17) stays within long long. A sign is not a digit, so "-5s" is rejected.
    if (text.size() < 2 || text.size() > 12) return std::nullopt;
    long long value = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    long long unit = 0;
    switch (text.back()) {
        case 's':
            unit = 1000;
            break;
        case 'm':
            unit = 60'000;
            break;
        case 'h':
            unit = 3'600'000;
            break;
        default:
            return std::nullopt;
    }
    // A string of zeros such as "0s" or "00h" gets this far and is rejected here.
    if (value <= 0) return std::nullopt;
    return value * unit;
}

}  // namespace zvt::cli
