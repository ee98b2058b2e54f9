#include "core/audio/mp3_writer.h"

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

#include "core/platform/log.h"

namespace zvt {

namespace {

// Free space that must remain on the filesystem after a write.
constexpr std::uint64_t kSpaceReserve = 10240;
// The largest MPEG audio frame; the Info tag frame is one frame.
constexpr std::size_t kMaxFrameBytes = 2880;

constexpr std::array<int, 14> kLayer3Rates{32,  40,  48,  56,  64,  80,  96,
                                           112, 128, 160, 192, 224, 256, 320};

lame_global_flags* gf(void* p) { return static_cast<lame_global_flags*>(p); }

// LAME reports through printf-style callbacks; its errors go to the log, its chatter nowhere.
void lameError(const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
    log::warning(std::string("LAME: ") + text);
}
void lameQuiet(const char*, va_list) {}

// LAME's worst case for one call: 1.25 x samples per channel + 7,200 bytes.
constexpr std::size_t outputBound(std::size_t frames) { return frames + frames / 4 + 7200; }

bool isDiskFullErrno(int err) { return err == ENOSPC || err == EDQUOT; }

}  // namespace

Mp3Writer::Mp3Writer(const std::filesystem::path& path, const Mp3Settings& settings)
    : path_(path) {
    if (std::find(kLayer3Rates.begin(), kLayer3Rates.end(), settings.bitrateKbps) ==
        kLayer3Rates.end()) {
        throw Mp3Error("cannot create '" + path_.string() + "': " +
                       std::to_string(settings.bitrateKbps) +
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
        const int produced =
            lame_encode_buffer_interleaved(gf(lame_), samples, static_cast<int>(n), out_.get(),
                                           static_cast<int>(outSize_));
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
                    bytesOut_ += done;
                }
                diskFull_ = true;
                return false;
            }
            fail("cannot write to", err);
        }
        done += static_cast<std::size_t>(w);
    }
    bytesOut_ += size;
    return true;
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

    // The Info tag replaces the placeholder frame LAME put at the start of the stream, so it
    // needs no extra space; without it a decoder would play the placeholder and the encoder
    // delay. A file with nothing written has no placeholder.
    std::array<unsigned char, kMaxFrameBytes> tag{};
    const std::size_t tagSize = lame_get_lametag_frame(gf(lame_), tag.data(), tag.size());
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
