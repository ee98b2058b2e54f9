#include "cli/export_command.h"

#include <openssl/evp.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "cli/station_arg.h"
#include "core/archive/mp3_splice.h"
#include "core/archive/timeline.h"
#include "core/audio/pcm.h"
#include "core/platform/clock.h"
#include "core/player/lookup.h"
#include "core/settings/recorder_settings.h"

namespace zvt::cli {

namespace {

namespace fs = std::filesystem;

int usage(const std::string& text) {
    std::fprintf(stderr, "zvt export: %s\n", text.c_str());
    return 2;
}

std::string sha256Hex(const std::vector<unsigned char>& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return "";
    std::string hex;
    char buf[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", digest[i]);
        hex += buf;
    }
    return hex;
}

// A moment `samples` after `from`, to the second.
std::string momentText(std::time_t from, std::int64_t samples) {
    return formatLocalTime(localTimeOf(from + static_cast<std::time_t>(samples / pcm::kRate)));
}

}  // namespace

int runExport(const ExportOptions& o) {
    if (o.hasStation == o.hasFolder) return usage("give one of --station N and --folder DIR");
    LocalTime fromTime, toTime;
    if (!parseLocalTime(o.from, fromTime))
        return usage("--from \"" + o.from +
                     "\" is not a moment of the form \"YYYY-MM-DD HH:MM:SS\"");
    if (!parseLocalTime(o.to, toTime))
        return usage("--to \"" + o.to + "\" is not a moment of the form \"YYYY-MM-DD HH:MM:SS\"");
    const std::time_t from = posixTimeOf(fromTime);
    const std::time_t to = posixTimeOf(toTime);
    if (to <= from) return usage("--to must be later than --from");
    if (o.output.empty()) return usage("-o FILE is needed");
    std::error_code ec;
    if (fs::exists(o.output, ec))
        return usage(o.output + " already exists; nothing is overwritten");

    std::string folder;
    int status = 0;
    if (!archiveFolderArg("zvt export", o.hasStation, o.station, o.folder, folder, status))
        return status;
    if (folder.empty() || !fs::is_directory(folder)) {
        std::fprintf(stderr, "%s\n", kMsgFolderMissing);
        return 2;
    }

    // The segments that may reach into the stretch: a segment's audio begins at the minute of
    // its start stamp (as the player plays it) and lasts as long as it decodes.
    struct Segment {
        std::int64_t start, end;  // samples relative to --from
        std::unique_ptr<Mp3FrameIndex> index;
        std::string name;
    };
    std::vector<Segment> segments;
    for (const ArchiveSpan& span : archiveSpans(folder)) {
        if (span.start >= to || span.end + 120 < from) continue;
        Segment s;
        s.name = span.name;
        try {
            s.index = std::make_unique<Mp3FrameIndex>(indexMp3File(fs::path(folder) / span.name));
        } catch (const Mp3SpliceError& e) {
            std::fprintf(stderr, "zvt export: %s\n", e.what());
            return 2;
        }
        s.start = static_cast<std::int64_t>(span.start - from) * pcm::kRate;
        s.end = s.start + static_cast<std::int64_t>(s.index->samples());
        segments.push_back(std::move(s));
    }

    const std::int64_t total = static_cast<std::int64_t>(to - from) * pcm::kRate;
    std::vector<SplicePiece> pieces;
    for (std::int64_t at = 0; at < total;) {
        // Where two segments cover the same moment the later one is taken.
        const Segment* best = nullptr;
        for (const Segment& s : segments)
            if (s.start <= at && s.end > at && (!best || s.start >= best->start)) best = &s;
        if (!best) {
            std::int64_t next = total;
            for (const Segment& s : segments)
                if (s.start > at) next = std::min(next, s.start);
            std::fprintf(stderr,
                         "zvt export: the archive does not cover %s to %s; nothing was written\n",
                         momentText(from, at).c_str(), momentText(from, next).c_str());
            return 3;
        }
        const std::int64_t end = std::min(best->end, total);
        pieces.push_back({best->index.get(), static_cast<std::uint64_t>(at - best->start),
                          static_cast<std::uint64_t>(end - best->start)});
        at = end;
    }

    std::vector<unsigned char> mp3;
    try {
        mp3 = spliceMp3(pieces);
    } catch (const Mp3SpliceError& e) {
        std::fprintf(stderr, "zvt export: %s\n", e.what());
        return 2;
    }
    fs::path part = o.output;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(mp3.data()),
                  static_cast<std::streamsize>(mp3.size()));
        out.flush();
        if (!out) {
            fs::remove(part, ec);
            std::fprintf(stderr, "zvt export: cannot write %s\n", o.output.c_str());
            return 1;
        }
    }
    fs::rename(part, o.output, ec);
    if (ec) {
        fs::remove(part, ec);
        std::fprintf(stderr, "zvt export: cannot write %s\n", o.output.c_str());
        return 1;
    }
    std::printf("%s  %s\n", sha256Hex(mp3).c_str(), o.output.c_str());
    return 0;
}

}  // namespace zvt::cli
