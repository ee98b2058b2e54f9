#pragma once
// Recovering segments left under their working names by a crash or a power cut: cut back to
// the last whole MP3 frame and archived under the start stamp and the stamp of the last write,
// so that the player can find them.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace zvt {

// The end (byte offset) of the last complete MPEG audio frame of a frame stream that begins at
// offset 0 (after an optional ID3v2 tag): frames are followed header to header; the first
// header that is invalid (no sync, a reserved field, free-format or bad bit rate), that changes
// the stream's version, layer or sample rate, or whose frame runs past the end of the data ends
// the walk. 0 when there is no valid frame at all. Reads nothing outside [data, data + size).
std::uint64_t lastWholeFrameEnd(const unsigned char* data, std::size_t size);

struct RecoveredSegment {
    std::filesystem::path from;  // the working file
    std::filesystem::path to;    // its archive name; empty when it could not be archived
    std::string problem;         // why not, or a note (e.g. bytes cut off)
};

// Every working file (ten digits + ".mp3") directly in `folder` that is not in `held` (held
// files are skipped without a report), in name order: truncated to its last whole frame (a
// file without any frame is left as it is and reported) and renamed to start stamp + "a" + the
// stamp of its last write (local time) + ".mp3", never replacing an existing file (the next
// free "_n" name, see archiveUnderFreeName). The encoder writes the Info tag over the first
// frame only when a file is finished; an interrupted file still has the placeholder (header
// and zeros), which decoders would play as a silent frame followed by the encoder delay. Its
// Info tag is written here for the frames that survived, and a finished tag that counts more
// frames than remain is fitted, so the recovered segment decodes from its first captured
// sample like any other. The last-write time is kept through all changes: it is the end stamp
// and the age the retention scan goes by. A file that cannot be opened for writing, cut or
// renamed is reported and left. Blocks on the filesystem (maps each file; about 0.3 s for an
// hour at 320 kbps).
std::vector<RecoveredSegment> recoverWorkingFiles(const std::filesystem::path& folder,
                                                  const std::set<std::filesystem::path>& held);

// The same for one working file (the caller knows that no chain holds it).
RecoveredSegment recoverWorkingFile(const std::filesystem::path& file);

}  // namespace zvt
