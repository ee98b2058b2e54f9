#include "core/audio/mp3_writer.h"

#include "core/audio/lame_tag_bytes.h"

#include <fcntl.h>
#include <lame/lame.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/platform/log.h"

namespace zvt {

namespace {

// Free space that must remain on the filesystem after a write.
constexpr std::uint64_t kSpaceReserve = 10240;
// The largest MPEG audio frame; the Info tag frame is one frame.
constexpr std::size_t kMaxFrameBytes = 2880;

constexpr std::array<int, 14> kLayer3Rates{32,  40,  48,  56,  64,  80,  96,
                                           112, 128, 160, 192, 224, 256, 320};

lame_global_flags* gf(void* p) {
    return static_cast<lame_global_flags*>(p);
}

// LAME reports through printf-style callbacks; its errors go to the log, its chatter nowhere.
void lameError(const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
    log::warning(std::string("LAME: ") + text);
}
void lameQuiet(const char*, va_list) {}

// The Info tag. LAME writes it itself when its frame at the stream's bit rate can hold it
// (64 kbps and up at 44.1 kHz); below that LAME silently leaves it out, and a decoder would then
// add the encoder delay and padding to every segment (about 1,100 + up to 1,152 frames). For
// those rates the writer reserves a 64 kbps frame at the start of the file and fills it with
// the same tag at the end. Decoders accept a first frame with another bit rate: it is how every
// Xing/Info frame of a VBR file is made.
constexpr std::size_t kLameTagNeeds = 36 + 156;  // header and side info, Xing and LAME fields
constexpr int kTagKbps = 64;
constexpr std::size_t kTagFrameBytes = 144000 * kTagKbps / pcm::kRate;  // 208

bool lameWritesTag(int kbps) {
    return static_cast<std::size_t>(144000 * kbps) / pcm::kRate >= kLameTagNeeds;
}

using lametag::crc16;
using lametag::putBe;

// A frame LAME would recognise as its own placeholder: a 64 kbps MPEG-1 Layer III header
// (no CRC, private, copyright and original clear, stereo) and silence.
std::array<unsigned char, kTagFrameBytes> placeholderFrame() {
    std::array<unsigned char, kTagFrameBytes> frame{};
    frame[0] = 0xFF;
    frame[1] = 0xFB;  // MPEG-1, Layer III, no CRC
    frame[2] = 0x50;  // 64 kbps, 44.1 kHz, no padding, private bit clear
    frame[3] = 0x00;  // stereo, copyright and original clear, no emphasis
    return frame;
}

// The Xing "Info" header and LAME extension, laid out as LAME 3.100 writes them.
std::array<unsigned char, kTagFrameBytes> infoTagFrame(lame_global_flags* g, int kbps,
                                                       std::uint64_t fileBytes,
                                                       std::uint16_t musicCrc) {
    auto f = placeholderFrame();
    const auto bytes32 = static_cast<std::uint32_t>(std::min<std::uint64_t>(fileBytes, UINT32_MAX));
    unsigned char* x = f.data() + 36;  // after the header and the stereo side information
    std::memcpy(x, "Info", 4);         // "Info" rather than "Xing": a CBR stream
    putBe(x + 4, 0x0F, 4);             // frames, bytes, table of contents and quality present
    putBe(x + 8, static_cast<std::uint32_t>(std::max(lame_get_frameNum(g), 0)), 4);
    putBe(x + 12, bytes32, 4);
    for (unsigned i = 0; i < 100; ++i) x[16 + i] = static_cast<unsigned char>(i * 256 / 100);
    putBe(
        x + 116,
        static_cast<std::uint32_t>(std::max(100 - 10 * lame_get_VBR_q(g) - lame_get_quality(g), 0)),
        4);
    unsigned char* l = x + 120;  // the LAME extension
    const std::string version = std::string("LAME") + get_lame_short_version() + "         ";
    std::memcpy(l, version.data(), 9);
    l[9] = 0x01;  // tag revision 0, CBR
    l[10] = static_cast<unsigned char>(std::clamp((lame_get_lowpassfreq(g) + 50) / 100, 0, 255));
    // l[11..18]: peak and replay gain, not computed.
    l[19] = static_cast<unsigned char>(0x10 | (lame_get_ATHtype(g) & 0x0F));
    l[20] = static_cast<unsigned char>(std::min(kbps, 255));
    const auto delay = static_cast<std::uint32_t>(std::clamp(lame_get_encoder_delay(g), 0, 4095));
    const auto padding =
        static_cast<std::uint32_t>(std::clamp(lame_get_encoder_padding(g), 0, 4095));
    putBe(l + 21, (delay << 12) | padding, 3);
    l[24] = 0x44;                                        // 44.1 kHz source, stereo
    putBe(l + 26, static_cast<std::uint32_t>(kbps), 2);  // preset: the CBR rate
    putBe(l + 28, bytes32, 4);
    putBe(l + 32, musicCrc, 2);
    putBe(l + 34, crc16(0, f.data(), 190), 2);
    return f;
}

// Fits a finished tag (LAME's or ours: the same layout) to a file that a full disk cut short:
// the frame count, lengths and CRCs describe the frames actually written, and the padding is
// the decoder delay, so a gapless decoder plays every written frame and lines the audio up as
// in a complete file. False when the tag has another layout (it is then left alone).
bool fitTagToFile(unsigned char* tag, std::size_t tagSize, std::uint64_t audioFrames,
                  std::uint64_t fileBytes, std::uint16_t musicCrc) {
    unsigned char* x = tag + 36;
    unsigned char* l = x + 120;
    if (tagSize < 192 || std::memcmp(x, "Info", 4) != 0 || x[7] != 0x0F ||
        std::memcmp(l, "LAME", 4) != 0) {
        return false;
    }
    const auto bytes32 = static_cast<std::uint32_t>(std::min<std::uint64_t>(fileBytes, UINT32_MAX));
    putBe(x + 8, static_cast<std::uint32_t>(audioFrames), 4);
    putBe(x + 12, bytes32, 4);
    for (unsigned i = 0; i < 100; ++i) x[16 + i] = static_cast<unsigned char>(i * 256 / 100);
    constexpr std::uint32_t kDecoderDelay = 529;
    const std::uint32_t delay = (static_cast<std::uint32_t>(l[21]) << 4) | (l[22] >> 4);
    putBe(l + 21, (delay << 12) | kDecoderDelay, 3);
    putBe(l + 28, bytes32, 4);
    putBe(l + 32, musicCrc, 2);
    putBe(l + 34, crc16(0, tag, 190), 2);
    return true;
}

// The length of the frame whose header starts with these bytes (byte 2 holds the bit-rate
// index and the padding bit); 0 when it is no MPEG-1 Layer III 44.1 kHz header.
std::size_t frameLength(unsigned char b2) {
    static constexpr std::array<int, 16> kIndexRates{0,   32,  40,  48,  56,  64,  80,  96,
                                                     112, 128, 160, 192, 224, 256, 320, 0};
    const int kbps = kIndexRates[b2 >> 4];
    if (kbps == 0 || ((b2 >> 2) & 3) != 0) return 0;
    return static_cast<std::size_t>(144000 * kbps) / pcm::kRate + ((b2 >> 1) & 1);
}

// LAME's worst case for one call: 1.25 x samples per channel + 7,200 bytes.
constexpr std::size_t outputBound(std::size_t frames) {
    return frames + frames / 4 + 7200;
}

bool isDiskFullErrno(int err) {
    return err == ENOSPC || err == EDQUOT;
}

}  // namespace

Mp3Writer::Mp3Writer(const std::filesystem::path& path, const Mp3Settings& settings) : path_(path) {
    if (std::find(kLayer3Rates.begin(), kLayer3Rates.end(), settings.bitrateKbps) ==
        kLayer3Rates.end()) {
        throw Mp3Error("cannot create '" + path_.string() +
                       "': " + std::to_string(settings.bitrateKbps) +
                       " kbps is not an MPEG-1 Layer III bit rate");
    }
    if (settings.quality < 0 || settings.quality > 9) {
        throw Mp3Error("cannot create '" + path_.string() + "': encoder quality " +
                       std::to_string(settings.quality) + " is outside 0..9");
    }

    lame_global_flags* g = lame_init();
    if (!g) throw Mp3Error("cannot create '" + path_.string() + "': the MP3 encoder cannot start");
    lame_ = g;
    lame_set_errorf(g, &lameError);
    lame_set_debugf(g, &lameQuiet);
    lame_set_msgf(g, &lameQuiet);
    lame_set_in_samplerate(g, static_cast<int>(pcm::kRate));
    // Without an explicit output rate LAME picks a lower one for low bit rates (64 kbps stereo
    // would become 24 kHz MPEG-2).
    lame_set_out_samplerate(g, static_cast<int>(pcm::kRate));
    lame_set_num_channels(g, static_cast<int>(pcm::kChannels));
    lame_set_mode(g, STEREO);
    lame_set_VBR(g, vbr_off);
    lame_set_brate(g, settings.bitrateKbps);
    lame_set_quality(g, settings.quality);
    lame_set_error_protection(g, 0);
    lame_set_original(g, 0);  // LAME sets "original" unless told not to
    lame_set_copyright(g, 0);
    lame_set_extension(g, 0);
    lame_set_bWriteVbrTag(g, 1);  // the Info tag, written over the first frame at finish()
    if (lame_init_params(g) < 0 || lame_get_version(g) != 1 ||
        lame_get_out_samplerate(g) != static_cast<int>(pcm::kRate) ||
        lame_get_brate(g) != settings.bitrateKbps) {
        lame_close(g);
        lame_ = nullptr;
        throw Mp3Error("cannot create '" + path_.string() + "': the MP3 encoder refuses " +
                       std::to_string(settings.bitrateKbps) + " kbps stereo at 44100 Hz");
    }

    outSize_ = outputBound(kMaxChunkFrames);
    out_ = std::make_unique<unsigned char[]>(outSize_);

    // O_EXCL: a segment file is never overwritten, whatever state the folder is in.
    fd_ = ::open(path_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        const int err = errno;
        lame_close(g);
        lame_ = nullptr;
        fail("cannot create", err);
    }

    kbps_ = settings.bitrateKbps;
    ownTag_ = !lameWritesTag(kbps_);
    if (ownTag_) {
        const auto frame = placeholderFrame();
        try {
            writeChecked(frame.data(), frame.size());  // a full disk ends the segment here
        } catch (...) {
            closeFile();
            lame_close(g);
            lame_ = nullptr;
            throw;
        }
    }
}

Mp3Writer::~Mp3Writer() {
    if (!finished_) {
        try {
            finish();
        } catch (const std::exception& e) {
            log::error(e.what());
        }
    }
    closeFile();
    if (lame_) lame_close(gf(lame_));
}

void Mp3Writer::fail(const std::string& what, int err) const {
    throw Mp3Error(what + " '" + path_.string() + "': " + std::strerror(err));
}

void Mp3Writer::encode(const pcm::Frame* frames, std::size_t count) {
    if (diskFull_) return;  // the segment ended when the disk filled up
    if (finished_) throw Mp3Error("cannot write to '" + path_.string() + "': already finished");
    while (count > 0) {
        const std::size_t n = std::min(count, kMaxChunkFrames);
        // LAME's prototype lacks const; it only reads the samples.
        short* samples = const_cast<short*>(reinterpret_cast<const short*>(frames));
        const int produced = lame_encode_buffer_interleaved(gf(lame_), samples, static_cast<int>(n),
                                                            out_.get(), static_cast<int>(outSize_));
        if (produced < 0) {
            throw Mp3Error("cannot encode '" + path_.string() + "': LAME error " +
                           std::to_string(produced));
        }
        if (!writeChecked(out_.get(), static_cast<std::size_t>(produced))) {
            complete();  // a valid, shorter file
            return;
        }
        framesIn_ += n;
        frames += n;
        count -= n;
    }
}

bool Mp3Writer::writeChecked(const unsigned char* data, std::size_t size) {
    if (size == 0) return true;
    struct statvfs fs {};
    if (::fstatvfs(fd_, &fs) != 0) fail("cannot query the free space for", errno);
    const std::uint64_t freeBytes =
        static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
    if (freeBytes < size + kSpaceReserve) {
        diskFull_ = true;
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t w = ::write(fd_, data + done, size - done);
        if (w < 0) {
            const int err = errno;
            if (err == EINTR) continue;
            if (isDiskFullErrno(err)) {
                // Another writer took the space; cut the partial chunk so the file ends on a
                // frame boundary.
                if (::ftruncate(fd_, static_cast<off_t>(bytesOut_)) == 0) {
                    ::lseek(fd_, static_cast<off_t>(bytesOut_), SEEK_SET);
                } else {
                    account(data, done);
                }
                diskFull_ = true;
                return false;
            }
            fail("cannot write to", err);
        }
        done += static_cast<std::size_t>(w);
    }
    account(data, size);
    return true;
}

void Mp3Writer::account(const unsigned char* data, std::size_t size) {
    const std::uint64_t from = bytesOut_;
    const std::uint64_t end = from + size;
    // Walk the frame headers as they pass (byte 2 of each header gives its length).
    while (nextFrameAt_ + 2 < end) {
        const std::size_t length = frameLength(data[nextFrameAt_ + 2 - from]);
        if (length == 0) {  // not LAME's stream: stop counting rather than guess
            nextFrameAt_ = UINT64_MAX - 2;
            break;
        }
        if (framesStarted_ == 0) firstFrameEnd_ = length;
        nextFrameAt_ += length;
        ++framesStarted_;
    }
    // The tag's music CRC covers everything after the tag frame.
    if (end > firstFrameEnd_ && firstFrameEnd_ > 0) {
        const std::uint64_t skip = from < firstFrameEnd_ ? firstFrameEnd_ - from : 0;
        musicCrc_ = crc16(musicCrc_, data + skip, static_cast<std::size_t>(size - skip));
    }
    bytesOut_ = end;
}

void Mp3Writer::finish() {
    if (finished_) return;
    complete();
}

void Mp3Writer::complete() {
    finished_ = true;
    struct Closer {
        Mp3Writer* self;
        ~Closer() { self->closeFile(); }
    } closer{this};

    if (!diskFull_) {
        const int produced = lame_encode_flush(gf(lame_), out_.get(), static_cast<int>(outSize_));
        if (produced < 0) {
            throw Mp3Error("cannot finish '" + path_.string() + "': LAME error " +
                           std::to_string(produced));
        }
        writeChecked(out_.get(), static_cast<std::size_t>(produced));
    }

    // The Info tag replaces the placeholder frame at the start of the stream, so it needs no
    // extra space; without it a decoder would play the placeholder and the encoder delay. A
    // file with nothing written has no placeholder. After a full disk the tag is fitted to the
    // frames that reached the file.
    std::array<unsigned char, kMaxFrameBytes> tag{};
    std::size_t tagSize = 0;
    if (ownTag_) {
        const auto frame = infoTagFrame(gf(lame_), kbps_, bytesOut_, musicCrc_);
        std::memcpy(tag.data(), frame.data(), frame.size());
        tagSize = frame.size();
    } else {
        tagSize = lame_get_lametag_frame(gf(lame_), tag.data(), tag.size());
    }
    if (diskFull_ && tagSize > 0 && tagSize <= tag.size()) {
        const std::uint64_t whole = framesStarted_ - (nextFrameAt_ > bytesOut_ ? 1 : 0);
        if (whole < 2 || !fitTagToFile(tag.data(), tagSize, whole - 1, bytesOut_, musicCrc_))
            tagSize = 0;  // no audio frame, or a tag we cannot fit: keep the placeholder
    }
    if (tagSize > 0 && tagSize <= tag.size() && tagSize <= bytesOut_) {
        std::size_t done = 0;
        while (done < tagSize) {
            const ssize_t w =
                ::pwrite(fd_, tag.data() + done, tagSize - done, static_cast<off_t>(done));
            if (w < 0) {
                if (errno == EINTR) continue;
                fail("cannot write the Info tag of", errno);
            }
            done += static_cast<std::size_t>(w);
        }
    }

    // Segments are the product: make sure a finished one survives a power cut.
    if (::fdatasync(fd_) != 0) fail("cannot sync", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) fail("cannot close", errno);
}

void Mp3Writer::closeFile() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace zvt
