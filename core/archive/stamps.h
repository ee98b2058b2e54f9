#pragma once
// Segment stamps and file names: the naming contract between the recorder, the player and the
// retention scan. A stamp is the minute a segment started or ended, written "ddMMyyhhnn"
// (day, month, two-digit year, hour, minute; no separators; seconds dropped). A working file
// is named after its start stamp; an archived segment after its start stamp, the letter "a"
// and its end stamp: 25 characters such as "0912261530a0912261540.mp3".

#include <filesystem>
#include <optional>
#include <string>

#include "core/platform/clock.h"

namespace zvt {

// "ddMMyyhhnn" of a moment.
std::string segmentStamp(const LocalTime& t);
// "ddMMyy": the first six characters of the stamp of any moment of that day.
std::string dayStamp(int year, int month, int day);

// folder / (stamp + ".mp3")
std::filesystem::path workingFile(const std::filesystem::path& folder, const std::string& stamp);
// folder / (start + "a" + end + ".mp3"); for n > 1 the n-th segment of that name,
// start + "a" + end + "_" + n + ".mp3".
std::filesystem::path archiveFile(const std::filesystem::path& folder, const std::string& start,
                                  const std::string& end, int n = 1);

// The fields of a stamp; nullopt when the text is not ten digits of a valid minute
// (the century is taken as 2000-2099).
std::optional<LocalTime> parseSegmentStamp(const std::string& stamp);

// True for a working-file name: ten digits then ".mp3" (lower case).
bool isWorkingFileName(const std::string& name);
// True for an archive name: ten digits, "a", ten digits, optionally "_" and a number, ".mp3".
bool isArchiveFileName(const std::string& name);

}  // namespace zvt
