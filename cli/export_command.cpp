#include "cli/export_command.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "cli/station_arg.h"
#include "core/archive/mp3_splice.h"
#include "core/archive/segment_files.h"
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

std::string hexOf(const unsigned char* digest, unsigned int length) {
    std::string hex;
    char buf[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", digest[i]);
        hex += buf;
    }
    return hex;
}

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The clip being written: a temporary file beside the output, appended through a fixed buffer
// (memory does not grow with the clip), then read back for its SHA-256, synced, and given the
// output's name without replacing a file that took that name meanwhile. Removed unless
// published.
class PartFile : public Mp3Sink {
  public:
    static constexpr std::size_t kBuffer = 1 << 20;

    PartFile(fs::path part, fs::path output) : part_(std::move(part)), output_(std::move(output)) {
        fd_ = ::open(part_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) throwErrno("open");
        buffer_.reserve(kBuffer);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile() override {
        if (fd_ >= 0) ::close(fd_);
        if (!published_) ::unlink(part_.c_str());
    }

    void append(std::span<const unsigned char> bytes) override {
        if (buffer_.size() + bytes.size() > kBuffer) flush();
        if (bytes.size() >= kBuffer) {
            writeAt(written_, bytes);
            written_ += bytes.size();
        } else {
            buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        }
    }
    void overwrite(std::uint64_t offset, std::span<const unsigned char> bytes) override {
        flush();
        writeAt(offset, bytes);
    }

    // The SHA-256 of the file as it stands on disk, read back in chunks.
    std::string sha256() {
        flush();
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 is not available");
        std::vector<unsigned char> chunk(kBuffer);
        for (std::uint64_t at = 0; at < written_;) {
            const ssize_t n = ::pread(fd_, chunk.data(), chunk.size(), static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throwErrno("read back");
            if (n == 0) throw std::runtime_error("read back: the file is shorter than written");
            if (EVP_DigestUpdate(ctx.get(), chunk.data(), static_cast<std::size_t>(n)) != 1)
                throw std::runtime_error("SHA-256 failed");
            at += static_cast<std::uint64_t>(n);
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
            throw std::runtime_error("SHA-256 failed");
        return hexOf(digest, length);
    }

    // Syncs and renames to the output. False (the file left to be removed) when the output
    // appeared meanwhile; throws on a failure of the disk.
    bool publish() {
        flush();
        if (::fsync(fd_) != 0) throwErrno("fsync");
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throwErrno("close");
        std::string cause;
        if (!renameNoReplace(part_, output_, cause)) {
            if (errno == EEXIST) return false;
            throw std::runtime_error("cannot rename " + part_.string() + " to " + output_.string() +
                                     ": " + cause);
        }
        published_ = true;
        // The new name is durable once its folder is.
        fs::path folder = output_.parent_path();
        if (folder.empty()) folder = ".";
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }

  private:
    void flush() {
        writeAt(written_, buffer_);
        written_ += buffer_.size();
        buffer_.clear();
    }
    void writeAt(std::uint64_t offset, std::span<const unsigned char> bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throwErrno("write");
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            offset += static_cast<std::uint64_t>(n);
        }
    }

    fs::path part_, output_;
    int fd_ = -1;
    bool published_ = false;
    std::vector<unsigned char> buffer_;
    std::uint64_t written_ = 0;  // bytes in the file, before the buffer's
};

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

    // Written as it is made, to a temporary file beside the output.
    fs::path part = o.output;
    part += ".part";
    std::string digest;
    try {
        PartFile file(part, o.output);
        spliceMp3(pieces, file);
        digest = file.sha256();
        if (!file.publish()) return usage(o.output + " already exists; nothing is overwritten");
    } catch (const Mp3SpliceError& e) {
        std::fprintf(stderr, "zvt export: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zvt export: cannot write %s: %s\n", o.output.c_str(), e.what());
        return 1;
    }
    std::printf("%s  %s\n", digest.c_str(), o.output.c_str());
    return 0;
}

}  // namespace zvt::cli
