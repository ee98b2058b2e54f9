/*
 * Parses a WAV header once, in the reader's constructor. It walks the RIFF chunks, checks the
 * format chunk against the capture format and records how many whole frames the data chunk holds.
 * This leaves the stream at the first frame, so read() just streams frames and converts them to
 * native byte order. writeWavFile builds the canonical 44-byte header and writes the frames after
 * it. The little-endian helpers and swapToNative keep both directions independent of the host's
 * byte order.
 */
#include "core/audio/wav_file.h"

#include <sys/stat.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

namespace zvt {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// A data chunk size written by a program that streamed and never came back to fix it.
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;

// Fields are assembled byte by byte, so the host's byte order does not matter.
std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void putLe16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
void putLe32(unsigned char* p, std::uint32_t v) {
    putLe16(p, v & 0xFFFF);
    putLe16(p + 2, v >> 16);
}

void swapToNative(pcm::Frame* frames, std::size_t count) {
    // Does nothing on a little-endian host. Otherwise it swaps the two bytes of each sample, which
    // converts file order to native order and back again.
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < count; ++i) {
            for (std::int16_t* s : {&frames[i].left, &frames[i].right}) {
                const auto u = static_cast<std::uint16_t>(*s);
                *s = static_cast<std::int16_t>(static_cast<std::uint16_t>((u >> 8) | (u << 8)));
            }
        }
    }
}

}  // namespace

WavReader::WavReader(const std::filesystem::path& path) {
    const std::string name = "'" + path.string() + "'";
    // The "e" in the mode is a glibc extension that sets close-on-exec.
    file_ = std::fopen(path.c_str(), "rbe");
    if (!file_) throw WavError("cannot open " + name + ": " + std::strerror(errno));
    // The destructor does not run when a constructor throws, so the catch below closes the file
    // itself.
    try {
        struct stat st {};
        if (::fstat(::fileno(file_), &st) != 0)
            throw WavError("cannot read " + name + ": " + std::strerror(errno));
        const auto fileSize = static_cast<std::uint64_t>(st.st_size);

        // A short read is reported as a read error when the stream's error flag is set, and as
        // truncation otherwise, naming the part that was cut.
        auto readExact = [&](unsigned char* buf, std::size_t n, const char* what) {
            if (std::fread(buf, 1, n, file_) != n) {
                if (std::ferror(file_))
                    throw WavError("cannot read " + name + ": " + std::strerror(errno));
                throw WavError(name + " is truncated: it ends inside the " + what);
            }
        };

        std::array<unsigned char, 12> riff{};
        // The size is checked first, so a file shorter than 12 bytes gets the "not a WAV file"
        // error rather than a truncation error.
        const bool isRiff = fileSize >= riff.size() &&
                            std::fread(riff.data(), 1, riff.size(), file_) == riff.size() &&
                            std::memcmp(riff.data(), "RIFF", 4) == 0 &&
                            std::memcmp(riff.data() + 8, "WAVE", 4) == 0;
        if (!isRiff) throw WavError(name + " is not a WAV file (no RIFF/WAVE header)");

        bool haveFormat = false;
        // offset tracks the stream position as an absolute byte offset, so each chunk end can be
        // checked against the file size before seeking.
        std::uint64_t offset = riff.size();
        for (;;) {
            if (offset + 8 > fileSize) {
                throw WavError(name + (haveFormat ? " is truncated: it has no data chunk"
                                                  : " is truncated: it has no format chunk"));
            }
            std::array<unsigned char, 8> head{};
            readExact(head.data(), head.size(), "chunk header");
            offset += head.size();
            const std::uint32_t size = le32(head.data() + 4);

            if (std::memcmp(head.data(), "fmt ", 4) == 0) {
                // The 1024-byte cap keeps the read inside the fmt buffer; 16 bytes is the least
                // that holds every field read below.
                if (size < 16 || size > 1024)
                    throw WavError(name + " has a malformed format chunk (" + std::to_string(size) +
                                   " bytes)");
                std::array<unsigned char, 1024> fmt{};
                readExact(fmt.data(), size, "format chunk");
                std::uint16_t format = le16(fmt.data());
                const std::uint16_t channels = le16(fmt.data() + 2);
                const std::uint32_t rate = le32(fmt.data() + 4);
                // The byte-rate field at offset 8 is not read or checked.
                const std::uint16_t blockAlign = le16(fmt.data() + 12);
                const std::uint16_t bits = le16(fmt.data() + 14);
                if (format == kFormatExtensible) {
                    // The sub-format GUID starts with the plain format code.
                    if (size < 40)
                        throw WavError(name + " has a malformed extensible format chunk");
                    // In the extensible layout the sub-format begins at byte 24 of the chunk,
                    // which is why at least 40 bytes are required.
                    format = le16(fmt.data() + 24);
                }
                if (format != kFormatPcm)
                    throw WavError(name + " is not PCM (format " + std::to_string(format) +
                                   "); 16-bit PCM is required");
                if (rate != pcm::kRate)
                    throw WavError(name + " is " + std::to_string(rate) +
                                   " Hz; 44100 Hz is required");
                if (channels != pcm::kChannels)
                    throw WavError(name + " has " + std::to_string(channels) + " channel" +
                                   (channels == 1 ? "" : "s") + "; 2 channels are required");
                if (bits != 16)
                    throw WavError(name + " is " + std::to_string(bits) +
                                   "-bit; 16-bit is required");
                if (blockAlign != pcm::kBytesPerFrame)
                    throw WavError(name + " has a malformed format chunk (block align " +
                                   std::to_string(blockAlign) + ")");
                haveFormat = true;
                offset += size;
            } else if (std::memcmp(head.data(), "data", 4) == 0) {
                if (!haveFormat)
                    throw WavError(name + " has its data chunk before the format chunk");
                // A short file is not an error: the reader stops where the data stops.
                const std::uint64_t available = fileSize - offset;
                // An unknown size means "up to the end of the file". A declared 0xFFFFFFFF with
                // 1000 bytes left gives 250 frames, and a declared 400 with 1000 left gives 100. A
                // partial frame at the end is dropped by the division.
                const std::uint64_t declared = size == kUnknownSize ? available : size;
                frames_ = std::min(declared, available) / pcm::kBytesPerFrame;
                // Leaving the loop here keeps the stream at the first data byte, where read()
                // starts.
                break;
            } else {
                offset += size;
            }
            // A chunk of 5 bytes advances offset by 6, skipping its pad byte.
            if (size % 2 != 0) ++offset;  // chunks are padded to an even size
            if (offset > fileSize)
                throw WavError(name + " is truncated: a chunk runs past the end of the file");
            // The seek skips an unknown chunk's body and any pad byte, so the next header is read
            // at offset.
            if (::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0)
                throw WavError("cannot read " + name + ": " + std::strerror(errno));
        }
    } catch (...) {
        std::fclose(file_);
        file_ = nullptr;
        throw;
    }
}

WavReader::~WavReader() {
    if (file_) std::fclose(file_);
}

std::size_t WavReader::read(pcm::Frame* out, std::size_t max) {
    // position_ never passes frames_, so left cannot wrap.
    const std::uint64_t left = frames_ - position_;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, max));
    if (wanted == 0) return 0;
    const std::size_t n = std::fread(out, pcm::kBytesPerFrame, wanted, file_);
    if (n < wanted && std::ferror(file_))
        throw WavError(std::string("cannot read a WAV file: ") + std::strerror(errno));
    swapToNative(out, n);
    position_ += n;
    // Shrinking frames_ to position_ makes every later call return 0 at once.
    if (n < wanted) frames_ = position_;  // the file shrank under us
    return n;
}

void writeWavFile(const std::filesystem::path& path, const std::vector<pcm::Frame>& frames) {
    const std::string name = "'" + path.string() + "'";
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames.size()) * pcm::kBytesPerFrame;
    // The RIFF size field must hold 36 + data bytes in 32 bits, so at most 1073741814 frames can
    // be written.
    if (dataBytes > 0xFFFFFFFFull - 36)
        throw WavError("cannot write " + name + ": too long for a WAV file");
    const auto data32 = static_cast<std::uint32_t>(dataBytes);

    std::array<unsigned char, 44> h{};
    std::memcpy(h.data(), "RIFF", 4);
    putLe32(h.data() + 4, 36 + data32);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    putLe32(h.data() + 16, 16);
    putLe16(h.data() + 20, kFormatPcm);
    putLe16(h.data() + 22, pcm::kChannels);
    putLe32(h.data() + 24, pcm::kRate);
    // Byte rate is the rate times the bytes per frame.
    putLe32(h.data() + 28, pcm::kRate * pcm::kBytesPerFrame);
    putLe16(h.data() + 32, pcm::kBytesPerFrame);
    putLe16(h.data() + 34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    putLe32(h.data() + 40, data32);

    std::FILE* f = std::fopen(path.c_str(), "wbe");
    if (!f) throw WavError("cannot create " + name + ": " + std::strerror(errno));
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
    if constexpr (std::endian::native == std::endian::big) {
        // A copy is swapped, so the caller's vector stays in native order.
        std::vector<pcm::Frame> le(frames);
        swapToNative(le.data(), le.size());
        ok = ok && std::fwrite(le.data(), pcm::kBytesPerFrame, le.size(), f) == le.size();
    } else {
        ok = ok &&
             std::fwrite(frames.data(), pcm::kBytesPerFrame, frames.size(), f) == frames.size();
    }
    // errno is saved before fclose, which can change it. When a write failed, its errno is
    // reported; otherwise fclose's is.
    const int err = errno;
    if (std::fclose(f) != 0 || !ok)
        throw WavError("cannot write " + name + ": " + std::strerror(ok ? errno : err));
}

}  // namespace zvt
