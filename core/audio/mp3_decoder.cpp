/*
 * Decodes an MP3 file into 16-bit stereo frames through libmpg123. The constructor starts the
 * library once per process, opens the file with gapless, quiet and forced-stereo output, and
 * records the stream header in info_. lengthFrames() scans the file once for its exact length,
 * read() fills caller buffers and seek() moves to a frame. decodeMp3File combines them to return a
 * whole file in memory. Each failure raised here is an Mp3DecodeError that names the file and
 * gives mpg123's reason.
 */
#include "core/audio/mp3_decoder.h"

#include <mpg123.h>

#include <cstdio>
#include <mutex>

namespace zvt {

namespace {

// handle_ is kept as void*, so each libmpg123 call casts it back here.
mpg123_handle* mh(void* p) {
    return static_cast<mpg123_handle*>(p);
}

// mpg123_init runs only once. Its result is kept, so after a failed start every later decoder
// throws the same error.
void initLibrary() {
    static std::once_flag once;
    static int result = MPG123_OK;
    std::call_once(once, [] { result = mpg123_init(); });
    if (result != MPG123_OK) {
        throw Mp3DecodeError(std::string("the MP3 decoder cannot start: ") +
                             mpg123_plain_strerror(result));
    }
}

Mp3ChannelMode channelMode(int mode) {
    switch (mode) {
        case MPG123_M_JOINT:
            return Mp3ChannelMode::JointStereo;
        case MPG123_M_DUAL:
            return Mp3ChannelMode::DualChannel;
        case MPG123_M_MONO:
            return Mp3ChannelMode::Mono;
        default:
            return Mp3ChannelMode::Stereo;
    }
}

// MPEG-2.5 is returned as 25; an unknown version gives 0.
int mpegVersion(int version) {
    switch (version) {
        case MPG123_1_0:
            return 1;
        case MPG123_2_0:
            return 2;
        case MPG123_2_5:
            return 25;
        default:
            return 0;
    }
}

}  // namespace

Mp3Decoder::Mp3Decoder(const std::filesystem::path& path) : path_(path) {
    initLibrary();
    int err = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (!h) {
        throw Mp3DecodeError("cannot decode '" + path_.string() +
                             "': " + mpg123_plain_strerror(err));
    }
    // Stored before the try so fail() can ask the handle for its error text. The catch then frees
    // it, since the destructor does not run for a constructor that throws.
    handle_ = h;
    try {
        // Gapless: the Info tag's encoder delay and padding are cut, so the file decodes to
        // exactly the frames that were encoded. Quiet: problems come back as errors, not
        // printouts. Force stereo: a mono file comes out on both channels.
        if (mpg123_param(h, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_STEREO, 0) !=
            MPG123_OK) {
            fail("cannot set up the decoder");
        }
        // 16-bit stereo at whatever rate the file has.
        mpg123_format_none(h);
        // Allows only signed 16-bit stereo, at each rate the library supports, so the output
        // always matches pcm::Frame whatever the file's rate.
        const long* rates = nullptr;
        std::size_t rateCount = 0;
        mpg123_rates(&rates, &rateCount);
        for (std::size_t i = 0; i < rateCount; ++i)
            mpg123_format(h, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);

        if (mpg123_open(h, path_.c_str()) != MPG123_OK) fail("cannot open");
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK) fail("no MPEG audio in");
        mpg123_frameinfo2 fi{};
        if (mpg123_info2(h, &fi) != MPG123_OK) fail("cannot read the stream header of");
        info_.rate = fi.rate;
        info_.mode = channelMode(fi.mode);
        // Counts the channels the file has, not those of the output, which is always two because
        // of forced stereo.
        info_.channels = fi.mode == MPG123_M_MONO ? 1 : 2;
        info_.mpegVersion = mpegVersion(fi.version);
        info_.layer = fi.layer;
        info_.bitrateKbps = fi.bitrate;
        info_.vbr = fi.vbr != MPG123_CBR;
        info_.crc = (fi.flags & MPG123_CRC) != 0;
        info_.privateBit = (fi.flags & MPG123_PRIVATE) != 0;
        info_.copyright = (fi.flags & MPG123_COPYRIGHT) != 0;
        info_.original = (fi.flags & MPG123_ORIGINAL) != 0;
    } catch (...) {
        mpg123_delete(h);
        handle_ = nullptr;
        throw;
    }
}

Mp3Decoder::~Mp3Decoder() {
    if (handle_) {
        mpg123_close(mh(handle_));
        mpg123_delete(mh(handle_));
    }
}

void Mp3Decoder::fail(const std::string& what) const {
    throw Mp3DecodeError(what + " '" + path_.string() + "': " + mpg123_strerror(mh(handle_)));
}

std::uint64_t Mp3Decoder::lengthFrames() {
    // Measured once and cached in length_; a negative value means not measured yet. The scan reads
    // through the file, so the length is exact for VBR files too.
    if (length_ < 0) {
        if (mpg123_scan(mh(handle_)) != MPG123_OK) fail("cannot scan");
        const off_t n = mpg123_length(mh(handle_));
        if (n < 0) fail("cannot measure");
        length_ = static_cast<std::int64_t>(n);
    }
    return static_cast<std::uint64_t>(length_);
}

std::size_t Mp3Decoder::read(pcm::Frame* out, std::size_t max) {
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    const std::size_t wanted = max * pcm::kBytesPerFrame;
    std::size_t total = 0;
    // mpg123_read may deliver fewer bytes than asked, so it is called until the buffer is full,
    // the stream ends, or a call delivers nothing. A format change mid-stream updates the reported
    // rate and reading goes on. The result counts whole frames only.
    while (total < wanted) {
        std::size_t done = 0;
        const int rc = mpg123_read(mh(handle_), bytes + total, wanted - total, &done);
        total += done;
        if (rc == MPG123_DONE) break;
        if (rc == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            if (mpg123_getformat(mh(handle_), &rate, &channels, &encoding) == MPG123_OK)
                info_.rate = rate;
            continue;
        }
        if (rc != MPG123_OK) fail("cannot decode");
        if (done == 0) break;
    }
    return total / pcm::kBytesPerFrame;
}

void Mp3Decoder::seek(std::uint64_t position) {
    // position counts frames from the start, as lengthFrames does.
    if (mpg123_seek(mh(handle_), static_cast<off_t>(position), SEEK_SET) < 0)
        fail("cannot seek in");
}

std::vector<pcm::Frame> decodeMp3File(const std::filesystem::path& path, Mp3StreamInfo* info) {
    Mp3Decoder decoder(path);
    if (info) *info = decoder.info();
    // Sized to the measured length so a normal file needs one read. When the buffer fills, it
    // grows by 65536 frames in case more decodes than was measured. E.g. a 100000-frame file fills
    // the buffer in one read; the next pass grows it to 165536, read returns 0, and the final
    // resize trims it back to 100000.
    std::vector<pcm::Frame> frames(static_cast<std::size_t>(decoder.lengthFrames()));
    std::size_t have = 0;
    for (;;) {
        if (have == frames.size()) frames.resize(have + 65536);
        const std::size_t n = decoder.read(frames.data() + have, frames.size() - have);
        if (n == 0) break;
        have += n;
    }
    frames.resize(have);
    return frames;
}

}  // namespace zvt
