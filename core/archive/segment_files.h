#pragma once
// Giving a closed segment its archive name without ever losing or replacing a file.
//
// The archive name is start stamp + "a" + end stamp + ".mp3". When a file of that name already
// exists (a stop and a start within one minute, the hour that repeats when daylight saving
// time ends) the later segment takes the same name with "_2", "_3", ... before ".mp3": the
// player's patterns still match it, its characters 1-21 still carry both stamps, and it sorts
// after the earlier one.

#include <filesystem>
#include <string>

namespace zvt {

// rename() that fails instead of replacing an existing target. On failure `cause` says why.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::string& cause);

// Renames `from` to its archive name in `folder`, taking the first free name of the sequence
// above. Returns the new path, or an empty path with `cause` set when the rename failed.
std::filesystem::path archiveUnderFreeName(const std::filesystem::path& from,
                                           const std::filesystem::path& folder,
                                           const std::string& startStamp,
                                           const std::string& endStamp, std::string& cause);

}  // namespace zvt
