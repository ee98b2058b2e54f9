#pragma once
// `zvt record`: the recorder's engine without a window.

#include <optional>
#include <string>

namespace zvt::cli {

struct RecordOptions {
    std::optional<long long> forMs;  // --for
    std::string input;               // --input FILE.wav (file mode)
    std::string clockStart;          // --clock-start "YYYY-MM-DD HH:MM:SS"
};

// Runs the command; returns the exit status (0 done, 1 runtime failure, 2 bad input).
int runRecord(const RecordOptions& options);

}  // namespace zvt::cli
