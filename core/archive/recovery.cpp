#include "core/archive/recovery.h"

#include "core/audio/lame_tag_bytes.h"

#include <fcntl.h>
#include <lame/lame.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "core/archive/segment_files.h"
#include "core/archive/stamps.h"
#include "core/platform/clock.h"

namespace zvt {

namespace {

namespace fs = std::filesystem;

// ---- MPEG audio frame headers -------------------------------------------------------------

struct FrameHeader {
    int version = 1;  // 1, 2 or 25 (MPEG-2.5)
    int layer = 3;    // 1..3
    int sampleRate = 0;
    int kbps = 0;
    bool crc = false;
    bool mono = false;
    std::size_t length = 0;  // bytes, header included
};

// kbps by [MPEG-1 ? 0 : 1][layer - 1][index]; index 0 (free format) and 15 are invalid.
constexpr int kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
constexpr int kSampleRates[3] = {44100, 48000, 32000};  // MPEG-1; halved for 2, quartered for 2.5

// The header in the four bytes at `p`; nullopt for anything that is not a usable header
// (no sync, reserved version, layer, rate or emphasis, free-format or bad bit rate).
std::optional<FrameHeader> parseHeader(const unsigned char* p) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int rateIndex = p[2] >> 4;
    const int srIndex = (p[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || srIndex == 3 || (p[3] & 3) == 2) return std::nullopt;
    FrameHeader h;
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    h.kbps = kBitrates[h.version == 1 ? 0 : 1][h.layer - 1][rateIndex];
    if (h.kbps == 0) return std::nullopt;
    h.sampleRate = kSampleRates[srIndex] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
    h.crc = (p[1] & 1) == 0;
    h.mono = (p[3] >> 6) == 3;
    const auto bitsPerSecond = static_cast<std::size_t>(h.kbps) * 1000;
    const auto rate = static_cast<std::size_t>(h.sampleRate);
    const std::size_t padding = (p[2] >> 1) & 1;
    if (h.layer == 1) {
        h.length = (12 * bitsPerSecond / rate + padding) * 4;
    } else if (h.layer == 3 && h.version != 1) {
        h.length = 72 * bitsPerSecond / rate + padding;
    } else {
        h.length = 144 * bitsPerSecond / rate + padding;
    }
    return h;
}

// Frames of one stream keep their version, layer and sample rate; a header that changes them
// is taken for stray bytes that happen to look like a header, not for the next frame.
bool sameStream(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

// The length of an ID3v2 tag at the start of the data (header, body and footer), or 0 when
// there is none or its header is malformed.
std::size_t id3v2Length(const unsigned char* d, std::size_t size) {
    if (size < 10 || d[0] != 'I' || d[1] != 'D' || d[2] != '3' || d[3] == 0xFF || d[4] == 0xFF)
        return 0;
    std::size_t body = 0;
    for (int i = 6; i < 10; ++i) {
        if (d[i] & 0x80) return 0;  // not a syncsafe integer
        body = (body << 7) | d[i];
    }
    return 10 + body + ((d[5] & 0x10) ? 10 : 0);
}

struct FrameWalk {
    std::size_t start = 0;  // where the first frame begins (after an ID3v2 tag)
    std::size_t end = 0;    // end of the last whole frame; 0 without any frame
    std::uint64_t frames = 0;
    FrameHeader first;
    bool constantRate = true;  // every frame after the first has the same bit rate
};

FrameWalk walkFrames(const unsigned char* data, std::size_t size) {
    FrameWalk w;
    w.start = id3v2Length(data, size);
    if (w.start > size) return w;  // the tag claims more than there is
    std::size_t pos = w.start;
    int rateAfterFirst = 0;
    while (size - pos >= 4) {
        const auto h = parseHeader(data + pos);
        if (!h || (w.frames > 0 && !sameStream(w.first, *h)) || h->length > size - pos) break;
        if (w.frames == 0) {
            w.first = *h;
        } else if (rateAfterFirst == 0) {
            rateAfterFirst = h->kbps;
        } else if (h->kbps != rateAfterFirst) {
            w.constantRate = false;
        }
        pos += h->length;
        ++w.frames;
        w.end = pos;
    }
    return w;
}

// ---- The Info tag ---------------------------------------------------------------------------
//
// The recorder's encoder writes a placeholder frame (the header, then zeros) at the start of
// every file and overwrites it with the Xing "Info" tag and LAME extension when the file is
// finished. A file cut short by a crash keeps the placeholder: decoders play it as one frame
// of silence and then play the encoder's start-up delay as well, so the recovered audio would
// begin about 50 ms late compared with every finished segment. Recovery writes the tag the
// encoder would have written, describing the frames that survived. A tag that is there but
// counts other frames than the file holds (a finished file whose end was lost) is fitted the
// same way.

constexpr std::uint32_t kEncoderDelay = 576;  // LAME's delay before the first input sample
// Padding equal to the decoder's own delay: a gapless decoder plays every frame to its end.
constexpr std::uint32_t kPlayToTheEnd = 529;

using lametag::getBe;
using lametag::putBe;

// CRC-16 of a whole block, as the tag stores it.
std::uint16_t crc16(const unsigned char* data, std::size_t size) {
    return lametag::crc16(0, data, size);
}

std::uint32_t clamp32(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
}

// Where the Xing header of a Layer III frame starts: after the header and the side information.
std::size_t xingOffset(const FrameHeader& h) {
    if (h.version == 1) return 4 + (h.mono ? 17 : 32);
    return 4 + (h.mono ? 9 : 17);
}

constexpr std::size_t kXingFields = 120;  // "Info", flags, frames, bytes, table, quality
constexpr std::size_t kLameFields = 36;   // the LAME extension, its CRC last

struct TagChange {
    std::vector<unsigned char> frame;  // the new first frame
    std::string note;
};

// The first frame as it should be for the frames of `w`, or nullopt when it is fine as it is
// or not ours to change (no Layer III, CRC-protected, too small for the tag, no audio after it).
std::optional<TagChange> fittedFirstFrame(const unsigned char* data, const FrameWalk& w) {
    const FrameHeader& h = w.first;
    if (h.layer != 3 || h.crc || w.frames < 2) return std::nullopt;
    const std::size_t x = xingOffset(h);
    const std::size_t l = x + kXingFields;
    if (l + kLameFields > h.length) return std::nullopt;
    const unsigned char* frame = data + w.start;
    const std::uint64_t audioFrames = w.frames - 1;
    const std::size_t musicStart = w.start + h.length;

    TagChange change;
    change.frame.assign(frame, frame + h.length);
    unsigned char* f = change.frame.data();
    const bool placeholder =
        std::all_of(frame + 4, frame + h.length, [](unsigned char b) { return b == 0; });
    if (placeholder) {
        if (!w.constantRate) return std::nullopt;  // a table of contents would need the frames
        std::memcpy(f + x, "Info", 4);
        putBe(f + x + 4, 0x0F, 4);  // frames, bytes, table of contents and quality present
        for (unsigned i = 0; i < 100; ++i)
            f[x + 16 + i] = static_cast<unsigned char>(i * 256 / 100);
        const std::string version = std::string("LAME") + get_lame_short_version() + "         ";
        std::memcpy(f + l, version.data(), 9);
        f[l + 9] = 0x01;  // tag revision 0, constant bit rate
        f[l + 20] = static_cast<unsigned char>(std::min(h.kbps, 255));
        putBe(f + l + 21, (kEncoderDelay << 12) | kPlayToTheEnd, 3);
        change.note = "wrote the missing Info tag";
    } else {
        const bool xing = std::memcmp(f + x, "Info", 4) == 0 || std::memcmp(f + x, "Xing", 4) == 0;
        // Only the complete layout that the encoder writes: every field at its known place.
        if (!xing || getBe(f + x + 4, 4) != 0x0F) return std::nullopt;
        if (getBe(f + x + 8, 4) == clamp32(audioFrames)) return std::nullopt;  // a finished file
        if (std::memcmp(f + l, "LAME", 4) == 0) {
            const std::uint32_t delay = getBe(f + l + 21, 3) >> 12;
            putBe(f + l + 21, (delay << 12) | kPlayToTheEnd, 3);
        }
        change.note = "fitted the Info tag to the frames that remain";
    }
    putBe(f + x + 8, clamp32(audioFrames), 4);
    putBe(f + x + 12, clamp32(w.end), 4);
    if (std::memcmp(f + l, "LAME", 4) == 0) {
        putBe(f + l + 28, clamp32(w.end), 4);
        putBe(f + l + 32, crc16(data + musicStart, w.end - musicStart), 2);
        putBe(f + l + 34, crc16(f, l + 34), 2);
    }
    change.note += " (" + std::to_string(audioFrames) + " audio frames)";
    return change;
}

// ---- Files ----------------------------------------------------------------------------------

fs::path comparable(const fs::path& p) {
    std::error_code ec;
    fs::path absolute = fs::absolute(p, ec);
    return (ec ? p : absolute).lexically_normal();
}

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

struct Repair {
    bool ok = false;
    struct timespec lastWrite {};
    std::string text;  // the problem when !ok, else a note (may be empty)
};

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

class Mapping {
  public:
    Mapping(int fd, std::size_t size) : size_(size) {
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            data_ = static_cast<const unsigned char*>(p);
            ::madvise(p, size, MADV_SEQUENTIAL);
        }
    }
    ~Mapping() {
        if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    const unsigned char* data() const { return data_; }

  private:
    const unsigned char* data_ = nullptr;
    std::size_t size_;
};

bool writeAll(int fd, const unsigned char* data, std::size_t size, off_t at) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, at + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Cuts the file back to its last whole frame and completes its Info tag, keeping its
// last-write time (the end stamp, and the age the retention scan goes by). The file is
// mapped, not read: a working file of an hour at 320 kbps is about 140 MB. Nothing else
// writes to a working file that no recording chain holds.
Repair repairFile(const fs::path& path) {
    Repair r;
    Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        r.text = errnoText("cannot open");
        return r;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        r.text = errnoText("cannot read its attributes");
        return r;
    }
    r.lastWrite = st.st_mtim;
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) {
        r.text = "empty: no MPEG audio frame; left as it is";
        return r;
    }

    FrameWalk walk;
    std::optional<TagChange> tag;
    {
        Mapping map(fd.get(), size);
        if (!map.data()) {
            r.text = errnoText("cannot read");
            return r;
        }
        walk = walkFrames(map.data(), size);
        if (walk.frames == 0) {
            r.text = "no MPEG audio frame; left as it is";
            return r;
        }
        tag = fittedFirstFrame(map.data(), walk);
    }

    std::string note;
    bool changed = false;
    if (tag) {
        if (!writeAll(fd.get(), tag->frame.data(), tag->frame.size(),
                      static_cast<off_t>(walk.start))) {
            r.text = errnoText("cannot write its Info tag");
            return r;
        }
        note = tag->note;
        changed = true;
    }
    if (walk.end < size) {
        if (::ftruncate(fd.get(), static_cast<off_t>(walk.end)) != 0) {
            r.text = errnoText("cannot cut it to its last whole frame");
            return r;
        }
        if (!note.empty()) note += "; ";
        note += "cut " + std::to_string(size - walk.end) + " bytes after the last whole frame";
        changed = true;
    }
    if (changed) {
        if (::fdatasync(fd.get()) != 0) {
            r.text = errnoText("cannot sync");
            return r;
        }
        const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        if (::futimens(fd.get(), times) != 0) {
            r.text = errnoText("cannot restore its last-write time");
            return r;
        }
    }
    r.ok = true;
    r.text = note;
    return r;
}

}  // namespace

std::uint64_t lastWholeFrameEnd(const unsigned char* data, std::size_t size) {
    if (!data) return 0;
    return walkFrames(data, size).end;
}

std::vector<RecoveredSegment> recoverWorkingFiles(const fs::path& folder,
                                                  const std::set<fs::path>& held) {
    std::set<fs::path> heldFiles;
    for (const auto& p : held) heldFiles.insert(comparable(p));

    std::vector<fs::path> working;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        struct stat st {};
        if (!isWorkingFileName(path.filename().string()) || ::lstat(path.c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode) || heldFiles.count(comparable(path)) != 0) {
            continue;
        }
        working.push_back(path);
    }
    std::sort(working.begin(), working.end());

    std::vector<RecoveredSegment> out;
    for (const auto& path : working) out.push_back(recoverWorkingFile(path));
    return out;
}

RecoveredSegment recoverWorkingFile(const fs::path& path) {
    RecoveredSegment seg;
    seg.from = path;
    const Repair repair = repairFile(path);
    if (!repair.ok) {
        seg.problem = repair.text;
        return seg;
    }
    const std::string start = path.filename().string().substr(0, 10);
    const std::string end = segmentStamp(localTimeOf(repair.lastWrite.tv_sec));
    std::string cause;
    seg.to = archiveUnderFreeName(path, path.parent_path(), start, end, cause);
    seg.problem = seg.to.empty() ? "cannot archive: " + cause : repair.text;
    return seg;
}

}  // namespace zvt
