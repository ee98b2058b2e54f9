#include "core/archive/mp3_splice.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/audio/lame_tag_bytes.h"

namespace zvt {

namespace {

using lametag::crc16;
using lametag::getBe;
using lametag::putBe;

constexpr std::uint64_t kFrameSamples = 1152;
constexpr std::uint32_t kDecoderDelay = 529;  // the Layer III decoder's own delay
constexpr std::uint32_t kMaxTagValue = 4095;  // delay and padding are 12-bit fields
// A stretch that starts inside a file begins two frames early, hidden by the output's delay:
// a made-up silent frame that carries the bit reservoir (the main data bytes before the next
// frame, up to 1,008 bytes), then the real frame before the first kept sample, which primes the
// decoder's overlap. The silent frame is a 320 kbps frame, whatever the stream's rate, since
// no smaller frame can hold the largest reservoir (511 bytes) at every rate; decoders follow
// rate changes between frames as in any VBR stream. Kept short, the lead also stays within
// what decoders decode in advance (libmpg123 skips the frames of a longer delay unread).
constexpr std::uint64_t kLeadFrames = 2;
constexpr unsigned char kReservoirFrameRateIndex = 14;  // 320 kbps

struct Header {
    int kbps = 0;
    int rate = 0;
    bool crc = false;
    bool mono = false;
    std::size_t length = 0;
};

// An MPEG-1 Layer III header; nullopt for anything else.
std::optional<Header> parseHeader(const unsigned char* p) {
    static constexpr int kRates[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                       112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr int kSampleRates[4] = {44100, 48000, 32000, 0};
    if (p[0] != 0xFF || (p[1] & 0xFE) != 0xFA) return std::nullopt;  // sync, MPEG-1, Layer III
    Header h;
    h.kbps = kRates[p[2] >> 4];
    h.rate = kSampleRates[(p[2] >> 2) & 3];
    if (h.kbps == 0 || h.rate == 0) return std::nullopt;
    h.crc = (p[1] & 1) == 0;
    h.mono = (p[3] >> 6) == 3;
    h.length = static_cast<std::size_t>(144 * h.kbps * 1000 / h.rate) + ((p[2] >> 1) & 1);
    return h;
}

std::size_t sideInfoAt(const Header& h) {
    return 4 + (h.crc ? 2 : 0);
}
std::size_t sideInfoLength(const Header& h) {
    return h.mono ? 17 : 32;
}

std::size_t id3v2Length(std::span<const unsigned char> d) {
    if (d.size() < 10 || d[0] != 'I' || d[1] != 'D' || d[2] != '3') return 0;
    std::size_t body = 0;
    for (int i = 6; i < 10; ++i) {
        if (d[static_cast<std::size_t>(i)] & 0x80) return 0;
        body = (body << 7) | d[static_cast<std::size_t>(i)];
    }
    return 10 + body + ((d[5] & 0x10) ? 10 : 0);
}

// Where the Xing/Info header of a tag frame starts; 0 when the frame carries none.
std::size_t xingAt(const unsigned char* frame, std::size_t length) {
    const auto h = parseHeader(frame);
    if (!h) return 0;
    const std::size_t x = sideInfoAt(*h) + sideInfoLength(*h);
    if (x + 120 + 36 > length) return 0;
    if (std::memcmp(frame + x, "Info", 4) != 0 && std::memcmp(frame + x, "Xing", 4) != 0) return 0;
    if (getBe(frame + x + 4, 4) != 0x0F) return 0;  // the layout the recorder writes
    return x;
}

bool allZero(const unsigned char* p, std::size_t n) {
    return std::all_of(p, p + n, [](unsigned char c) { return c == 0; });
}

std::uint32_t mainDataBegin(const unsigned char* frame, const Header& h) {
    const unsigned char* s = frame + sideInfoAt(h);
    return (static_cast<std::uint32_t>(s[0]) << 1) | (s[1] >> 7);
}

std::size_t payload(const Header& h, std::size_t length) {
    const std::size_t head = sideInfoAt(h) + sideInfoLength(h);
    return length > head ? length - head : 0;
}

// A silent frame whose main data area holds the main data bytes that precede frame `next` of
// the file (zeros where the file has fewer), so that `next` and the frames after it find their
// bit reservoir. Returns the reservoir it provides.
std::uint64_t makeReservoirFrame(std::vector<unsigned char>& frame, const Mp3FrameIndex& file,
                                 std::uint64_t next) {
    // The next frame's header with the rate changed and no padding.
    const unsigned char* model = file.bytes.data() + file.frames[next].at;
    const unsigned char head[4] = {
        model[0], model[1],
        static_cast<unsigned char>((kReservoirFrameRateIndex << 4) | (model[2] & 0x0D)), model[3]};
    const Header big = *parseHeader(head);
    const std::size_t side = sideInfoAt(big) + sideInfoLength(big);
    const std::size_t room = big.length - side;
    frame.assign(big.length, 0);
    std::memcpy(frame.data(), head, 4);
    // The main data stream before `next`, from its end backwards.
    std::size_t filled = 0;
    for (std::uint64_t k = next; k-- > 0 && filled < room;) {
        const Mp3FrameIndex::Frame& f = file.frames[k];
        const unsigned char* src = file.bytes.data() + f.at;
        const Header fh = *parseHeader(src);
        const std::size_t start = sideInfoAt(fh) + sideInfoLength(fh);
        const std::size_t n = std::min(f.length - start, room - filled);
        std::memcpy(frame.data() + big.length - filled - n, src + f.length - n, n);
        filled += n;
    }
    return std::min<std::uint64_t>(room, 511);
}

// Keeps the bytes in memory.
class VectorSink : public Mp3Sink {
  public:
    explicit VectorSink(std::vector<unsigned char>& out) : out_(out) {}
    void append(std::span<const unsigned char> bytes) override {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }
    void overwrite(std::uint64_t offset, std::span<const unsigned char> bytes) override {
        std::copy(bytes.begin(), bytes.end(), out_.begin() + static_cast<std::ptrdiff_t>(offset));
    }

  private:
    std::vector<unsigned char>& out_;
};

// How many bytes of a segment are read through before their pages are given back.
constexpr std::size_t kReleaseEvery = std::size_t{4} << 20;

// Bytes from the frame header to the end of the LAME extension, after the side information.
constexpr std::size_t kTagNeeds = 4 + 120 + 36;

// The fixed fields of an Info tag with LAME extension, as LAME 3.100 lays them out for a CBR
// stream, written into a placeholder frame (header, then zeros); the figures follow later.
void writeTagFields(unsigned char* frame, std::size_t length, int kbps) {
    const Header h = *parseHeader(frame);
    unsigned char* x = frame + sideInfoAt(h) + sideInfoLength(h);
    if (static_cast<std::size_t>(x - frame) + 120 + 36 > length) return;
    std::memcpy(x, "Info", 4);
    putBe(x + 4, 0x0F, 4);  // frames, bytes, table of contents and quality present
    putBe(x + 116, 57, 4);  // LAME's quality figure for its default algorithm
    unsigned char* l = x + 120;
    std::memcpy(l, "LAME3.100", 9);
    l[9] = 0x01;   // tag revision 0, CBR
    l[19] = 0x14;  // ATH type 4
    l[20] = static_cast<unsigned char>(std::min(kbps, 255));
    l[24] = 0x44;                                        // 44.1 kHz source, stereo
    putBe(l + 26, static_cast<std::uint32_t>(kbps), 2);  // preset: the CBR rate
}

}  // namespace

std::uint64_t Mp3FrameIndex::samples() const {
    const std::uint64_t raw = frames.size() * kFrameSamples;
    const std::uint64_t cut = std::uint64_t{delay} + padding;
    return raw > cut ? raw - cut : 0;
}

void Mp3FrameIndex::releasePages(std::size_t from, std::size_t to) const {
    // Only pages of the file's own mapping (a private, read-only one: dropping its pages loses
    // nothing), from the one holding `from` to the last that ends by `to`, so that calls over
    // consecutive stretches leave no page behind.
    if (!mapping || mapping.get() != bytes.data()) return;
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    from = from / page * page;
    to = std::min(to, bytes.size()) / page * page;
    if (from < to)
        ::madvise(const_cast<unsigned char*>(bytes.data()) + from, to - from, MADV_DONTNEED);
}

Mp3FrameIndex indexMp3File(const std::filesystem::path& path) {
    Mp3FrameIndex x;
    x.path = path;
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw Mp3SpliceError(path.string() + ": cannot be opened: " + std::strerror(errno));
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
            ::close(fd);
            throw Mp3SpliceError(path.string() + ": no MPEG-1 Layer III audio");
        }
        const auto size = static_cast<std::size_t>(st.st_size);
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (p == MAP_FAILED)
            throw Mp3SpliceError(path.string() + ": cannot be read: " + std::strerror(errno));
        x.mapping = std::shared_ptr<const void>(
            p, [size](const void* m) { ::munmap(const_cast<void*>(m), size); });
        x.bytes = {static_cast<const unsigned char*>(p), size};
    }
    const std::span<const unsigned char> d = x.bytes;
    std::size_t pos = id3v2Length(d);
    std::optional<Header> first;
    bool sawTagFrame = false;
    std::size_t released = 0;  // the bytes read through and given back
    while (pos + 4 <= d.size()) {
        const auto h = parseHeader(d.data() + pos);
        if (!h || h->length > d.size() - pos) break;
        if (!first) {
            first = h;
            x.sampleRate = h->rate;
            x.mono = h->mono;
            const std::size_t xing = xingAt(d.data() + pos, h->length);
            const std::size_t side = sideInfoAt(*h);
            const bool placeholder = allZero(d.data() + pos + side, h->length - side);
            if (xing || placeholder) {
                sawTagFrame = true;
                x.tagAt = pos;
                x.tagLength = h->length;
                if (xing && std::memcmp(d.data() + pos + xing + 120, "LAME", 4) == 0) {
                    x.hasTag = true;
                    const std::uint32_t dp = getBe(d.data() + pos + xing + 120 + 21, 3);
                    x.delay = dp >> 12;
                    x.padding = dp & 0xFFF;
                }
                pos += h->length;
                continue;
            }
        } else if (h->rate != first->rate) {
            break;
        }
        x.frames.push_back({pos, h->length});
        pos += h->length;
        if (pos >= released + kReleaseEvery) {
            x.releasePages(released, pos);
            released = pos;
        }
    }
    if (!first) throw Mp3SpliceError(path.string() + ": no MPEG-1 Layer III audio");
    if (!sawTagFrame)
        throw Mp3SpliceError(path.string() + ": no Info tag; not a segment of the recorder");
    if (x.sampleRate != 44100) throw Mp3SpliceError(path.string() + ": not 44,100 Hz");
    x.releasePages(0, x.bytes.size());  // read through once: the splice reads it again
    return x;
}

std::uint64_t spliceMp3(const std::vector<SplicePiece>& pieces, Mp3Sink& sink) {
    if (pieces.empty()) throw Mp3SpliceError("nothing to join");
    const Mp3FrameIndex* model = nullptr;
    for (const SplicePiece& p : pieces) {
        if (p.from >= p.to || p.to > p.file->samples())
            throw Mp3SpliceError(p.file->path.string() + ": the stretch is outside the file");
        if (p.file->mono != pieces[0].file->mono)
            throw Mp3SpliceError(p.file->path.string() + ": mono and stereo cannot be joined");
        if (!model && p.file->hasTag) model = p.file;
    }
    // Only working files (still being written): the tag is made in the placeholder frame that
    // the recorder reserves at their start.
    if (!model) {
        for (const SplicePiece& p : pieces)
            if (p.file->tagLength >= kTagNeeds + sideInfoLength({0, 0, false, p.file->mono, 0}))
                model = p.file;
    }
    if (!model) throw Mp3SpliceError("no segment of the stretch has room for an Info tag");

    std::uint64_t wanted = 0;  // decoded samples of the result
    for (const SplicePiece& p : pieces) wanted += p.to - p.from;

    // Choose the frames of each piece. Positions are decoder output ("raw") samples: frame k of
    // a file covers [1152 k, 1152 (k + 1)), and its decoded sample s is raw s + delay + 529.
    struct Range {
        const Mp3FrameIndex* file;
        std::uint64_t first, end;  // frame indexes [first, end)
    };
    std::vector<Range> ranges;
    std::uint64_t lead = 0;     // raw samples of the result before its first decoded sample
    std::uint64_t emitted = 0;  // raw samples of the frames chosen so far
    std::uint64_t placed = 0;   // decoded samples of the pieces before the current one
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        const SplicePiece& p = pieces[j];
        const std::uint64_t offset = std::uint64_t{p.file->delay} + kDecoderDelay;
        const std::uint64_t rawFrom = p.from + offset;
        std::uint64_t first = rawFrom / kFrameSamples;
        // From the middle of a file: the lead frames (a file's own start needs none, its first
        // frame has no reservoir). Frame `first` is then replaced by the reservoir frame.
        if (j > 0 && first > 0) first = first >= kLeadFrames ? first - kLeadFrames : 0;
        if (j == 0) {
            first = first >= kLeadFrames ? first - kLeadFrames : 0;
            lead = rawFrom - first * kFrameSamples;
        } else {
            // End the previous piece so that this one starts where it belongs in time.
            Range& prev = ranges.back();
            const std::int64_t target = static_cast<std::int64_t>(placed + lead) -
                                        static_cast<std::int64_t>(rawFrom - first * kFrameSamples);
            const std::int64_t before =
                static_cast<std::int64_t>(emitted - (prev.end - prev.first) * kFrameSamples);
            std::int64_t frames = (target - before + static_cast<std::int64_t>(kFrameSamples / 2)) /
                                  static_cast<std::int64_t>(kFrameSamples);
            frames = std::clamp<std::int64_t>(
                frames, 1, static_cast<std::int64_t>(prev.file->frames.size() - prev.first));
            emitted = static_cast<std::uint64_t>(before) +
                      static_cast<std::uint64_t>(frames) * kFrameSamples;
            prev.end = prev.first + static_cast<std::uint64_t>(frames);
        }
        // Provisionally to the end of the piece (and a frame for the decoder's flush).
        const std::uint64_t rawTo = p.to + offset;
        std::uint64_t end = (rawTo + kFrameSamples - 1) / kFrameSamples;
        end = std::min<std::uint64_t>(end, p.file->frames.size());
        ranges.push_back({p.file, first, end});
        emitted += (end - first) * kFrameSamples;
        placed += p.to - p.from;
    }
    // The last piece must reach the end of the result plus the decoder delay, so that a
    // gapless decoder can give back every wanted sample.
    {
        Range& last = ranges.back();
        const std::uint64_t before = emitted - (last.end - last.first) * kFrameSamples;
        const std::uint64_t need = wanted + lead;
        std::uint64_t frames =
            need > before ? (need - before + kFrameSamples - 1) / kFrameSamples : 1;
        frames = std::clamp<std::uint64_t>(frames, 1, last.file->frames.size() - last.first);
        last.end = last.first + frames;
        emitted = before + frames * kFrameSamples;
    }
    if (lead < kDecoderDelay || lead - kDecoderDelay > kMaxTagValue)
        throw Mp3SpliceError("the start cannot be expressed in an Info tag");
    const std::uint32_t delay = static_cast<std::uint32_t>(lead - kDecoderDelay);
    std::uint64_t padding64 = emitted > wanted + delay ? emitted - wanted - delay : kDecoderDelay;
    const auto padding =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(padding64, kMaxTagValue));

    // The audio frames, each piece's bit reservoir kept within the piece, after the model's
    // tag frame as a placeholder for the tag.
    std::vector<unsigned char> tag(model->bytes.data() + model->tagAt,
                                   model->bytes.data() + model->tagAt + model->tagLength);
    const std::size_t tagLength = tag.size();
    sink.append(tag);
    std::uint64_t total = tagLength;  // bytes written
    std::uint16_t crc = 0;            // of the audio frames
    std::uint64_t frameCount = 0;
    std::vector<unsigned char> frame;  // the frame being written
    const auto put = [&] {
        crc = crc16(crc, frame.data(), frame.size());
        sink.append(frame);
        total += frame.size();
        ++frameCount;
    };
    for (const Range& r : ranges) {
        std::uint64_t reservoir = 0;  // main-data bytes of this piece's frames so far
        std::uint64_t k = r.first;
        // The file's bytes before `released` are given back; the reservoir frame reads up to
        // a frame's main data (at most 511 bytes, so a few frames) before the frame it serves.
        std::size_t released = 0;
        const auto release = [&](std::size_t before) {
            if (before >= released + kReleaseEvery) {
                r.file->releasePages(released, before);
                released = before;
            }
        };
        if (k > 0 && k + 1 < r.end) {
            reservoir = makeReservoirFrame(frame, *r.file, k + 1);
            put();
            ++k;
        }
        for (; k < r.end; ++k) {
            const Mp3FrameIndex::Frame& f = r.file->frames[k];
            const unsigned char* src = r.file->bytes.data() + f.at;
            const Header h = *parseHeader(src);
            frame.assign(src, src + f.length);
            if (mainDataBegin(src, h) > reservoir) {
                // Its main data would begin in bytes of another piece: a silent frame instead
                // (no main data read; its bytes still serve the frames after it).
                std::memset(frame.data() + sideInfoAt(h), 0, sideInfoLength(h));
            }
            reservoir = std::min<std::uint64_t>(reservoir + payload(h, f.length), 511);
            put();
            release(f.at);
        }
        r.file->releasePages(released, r.file->bytes.size());
    }

    // The Info tag: the model's frame with this file's figures.
    if (!model->hasTag) {
        const Mp3FrameIndex& f = *pieces[0].file;
        writeTagFields(tag.data(), tagLength, parseHeader(f.bytes.data() + f.frames[0].at)->kbps);
    }
    const std::size_t x = xingAt(tag.data(), tagLength);
    unsigned char* l = tag.data() + x + 120;
    const auto bytes32 = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
    putBe(tag.data() + x + 8, static_cast<std::uint32_t>(frameCount), 4);
    putBe(tag.data() + x + 12, bytes32, 4);
    for (unsigned i = 0; i < 100; ++i) tag[x + 16 + i] = static_cast<unsigned char>(i * 256 / 100);
    putBe(l + 21, (delay << 12) | padding, 3);
    putBe(l + 28, bytes32, 4);
    putBe(l + 32, crc, 2);
    putBe(l + 34, crc16(0, tag.data(), x + 120 + 34), 2);
    sink.overwrite(0, tag);
    return total;
}

std::vector<unsigned char> spliceMp3(const std::vector<SplicePiece>& pieces) {
    std::vector<unsigned char> out;
    VectorSink sink(out);
    spliceMp3(pieces, sink);
    return out;
}

}  // namespace zvt
