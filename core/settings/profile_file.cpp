#include "core/settings/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace zvt {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t\r\v\f";

// Unicode code points of the Windows-1252 bytes 0x80..0x9F. The five bytes that the code page
// leaves undefined map to the C1 control of the same value, as Windows converts them.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

// One line as the profile functions see it.
struct ParsedLine {
    enum class Kind { Other, Section, Key };
    Kind kind = Kind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed and without a surrounding pair of quotes
};

ParsedLine parseLine(std::string_view line) {
    ParsedLine parsed;
    const std::string_view text = trim(line);
    if (text.empty()) return parsed;
    if (text.front() == '[') {
        // The name runs to the last ']' of the line; a '[' without one is no header at all.
        const auto close = text.rfind(']');
        if (close != std::string_view::npos) {
            parsed.kind = ParsedLine::Kind::Section;
            parsed.name = trim(text.substr(1, close - 1));
        }
        return parsed;
    }
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) return parsed;
    parsed.kind = ParsedLine::Kind::Key;
    parsed.name = trim(text.substr(0, eq));
    std::string_view value = trim(text.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    parsed.value = value;
    return parsed;
}

// Decodes one UTF-8 sequence at `pos` and moves `pos` past it; nullopt (with `pos` unchanged)
// for an invalid, overlong, surrogate or truncated sequence.
std::optional<char32_t> decodeUtf8(std::string_view s, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07u, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (s.size() - pos < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (next & 0x3Fu);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    pos += length;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    const auto put = [&](char32_t bits) { out.push_back(static_cast<char>(bits)); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
}

std::optional<unsigned char> cp1252Byte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
        if (kCp1252High[i] == cp) return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

[[noreturn]] void throwErrno(const std::string& what, const fs::path& path, int error) {
    throw std::runtime_error(what + " " + path.string() + ": " +
                             std::system_category().message(error));
}

std::string readWholeFile(const fs::path& path, bool& found) {
    found = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        throwErrno("cannot open", path, errno);
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throwErrno("cannot read", path, error);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    found = true;
    return bytes;
}

void writeAll(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno("cannot write", path, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Writes `bytes` to a new file beside `target` and renames it over `target`, so that readers
// see either the old file or the whole new one. The new file keeps the old one's permissions.
void replaceFileAtomically(const fs::path& target, std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    const fs::path folder = target.parent_path();
    int fd = -1;
    fs::path temp;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = folder / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                         "-" + std::to_string(counter++));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 100)) throwErrno("cannot write", target, errno);
    }
    try {
        struct stat old {};
        if (::stat(target.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
        writeAll(fd, bytes, target);
        if (::fsync(fd) != 0) throwErrno("cannot write", target, errno);
        const int fdToClose = fd;
        fd = -1;
        if (::close(fdToClose) != 0) throwErrno("cannot write", target, errno);
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            throwErrno("cannot replace", target, errno);
        }
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    // Make the rename itself durable; a failure here loses nothing that is already written.
    const int dirFd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

// A name fits on its line when it is not empty and holds none of `forbidden`.
bool fitsOnLine(std::string_view name, std::string_view forbidden) {
    return !name.empty() && name.find_first_of(forbidden) == std::string_view::npos;
}

std::invalid_argument invalidName(const char* what, std::string_view name) {
    return std::invalid_argument(std::string("cannot write the profile ") + what + " name \"" +
                                 std::string(name) + "\"");
}

}  // namespace

ProfileFile::ProfileFile(std::filesystem::path path) : path_(std::move(path)) {
    bool found = false;
    std::string bytes = readWholeFile(path_, found);
    if (!found) return;  // a new file: UTF-8 with LF line ends

    std::string_view content = bytes;
    if (content.substr(0, kBom.size()) == kBom) {
        bom_ = true;
        content.remove_prefix(kBom.size());
    }
    std::string text;
    if (isValidUtf8(std::string(content))) {
        text = std::string(content);
    } else {
        cp1252_ = true;
        text = cp1252ToUtf8(std::string(content));
    }

    const auto firstNewline = text.find('\n');
    crlf_ = firstNewline != std::string::npos && firstNewline > 0 && text[firstNewline - 1] == '\r';
    endsWithNewline_ = text.empty() || text.back() == '\n';

    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines_.push_back(text.substr(start));  // last line without a line end, kept raw
            break;
        }
        std::size_t lineEnd = end;
        if (lineEnd > start && text[lineEnd - 1] == '\r') --lineEnd;
        lines_.push_back(text.substr(start, lineEnd - start));
        start = end + 1;
    }
}

bool ProfileFile::exists(const std::filesystem::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::optional<std::size_t> ProfileFile::findSection(std::string_view section) const {
    const std::string_view wanted = trim(section);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const ParsedLine parsed = parseLine(lines_[i]);
        if (parsed.kind == ParsedLine::Kind::Section && equalsIgnoringCase(parsed.name, wanted)) {
            return i;
        }
    }
    return std::nullopt;
}

std::size_t ProfileFile::sectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines_.size() && parseLine(lines_[i]).kind != ParsedLine::Kind::Section) ++i;
    return i;
}

std::optional<std::size_t> ProfileFile::findKey(std::string_view section,
                                                std::string_view key) const {
    const auto header = findSection(section);
    if (!header) return std::nullopt;
    const std::string_view wanted = trim(key);
    const std::size_t end = sectionEnd(*header);
    for (std::size_t i = *header + 1; i < end; ++i) {
        const ParsedLine parsed = parseLine(lines_[i]);
        if (parsed.kind == ParsedLine::Kind::Key && equalsIgnoringCase(parsed.name, wanted)) {
            return i;
        }
    }
    return std::nullopt;
}

std::string ProfileFile::readString(const std::string& section, const std::string& key) const {
    const auto line = findKey(section, key);
    if (!line) return {};
    return std::string(parseLine(lines_[*line]).value);
}

int ProfileFile::readInt(const std::string& section, const std::string& key, int fallback) const {
    return parseDecimalInteger(readString(section, key)).value_or(fallback);
}

bool ProfileFile::hasKey(const std::string& section, const std::string& key) const {
    return findKey(section, key).has_value();
}

void ProfileFile::insertLine(std::size_t at, std::string line) {
    // A line added after a last line that had no line end gives that line one; the file then
    // ends with a line end, as the Windows functions leave it.
    if (at == lines_.size()) endsWithNewline_ = true;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void ProfileFile::writeString(const std::string& section, const std::string& key,
                              const std::string& value) {
    const std::string_view sectionName = trim(section);
    const std::string_view keyName = trim(key);
    if (!fitsOnLine(sectionName, "]\r\n")) throw invalidName("section", sectionName);
    // A key starting with '[' would read back as a section header.
    if (!fitsOnLine(keyName, "=\r\n") || keyName.front() == '[') throw invalidName("key", keyName);

    std::string oneLineValue = value;
    std::replace_if(
        oneLineValue.begin(), oneLineValue.end(), [](char c) { return c == '\r' || c == '\n'; },
        ' ');

    if (const auto line = findKey(sectionName, keyName)) {
        // Keep the name as the file spells it; only the value changes.
        lines_[*line] = std::string(parseLine(lines_[*line]).name) + "=" + oneLineValue;
        return;
    }
    std::string newLine = std::string(keyName) + "=" + oneLineValue;
    if (const auto header = findSection(sectionName)) {
        // After the section's last non-blank line, so blank lines that separate it from the
        // next section stay between the two.
        std::size_t at = sectionEnd(*header);
        while (at > *header + 1 && trim(lines_[at - 1]).empty()) --at;
        insertLine(at, std::move(newLine));
        return;
    }
    insertLine(lines_.size(), "[" + std::string(sectionName) + "]");
    insertLine(lines_.size(), std::move(newLine));
}

void ProfileFile::save() const {
    std::string text;
    const std::string_view eol = crlf_ ? "\r\n" : "\n";
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        text += lines_[i];
        if (i + 1 < lines_.size() || endsWithNewline_) text += eol;
    }
    std::string bytes = bom_ ? std::string(kBom) : std::string();
    bytes += cp1252_ ? utf8ToCp1252(text) : text;

    // Replace the file a symbolic link points to, not the link.
    fs::path target = path_;
    std::error_code ec;
    if (fs::is_symlink(path_, ec)) {
        fs::path resolved = fs::weakly_canonical(path_, ec);
        if (!ec) target = std::move(resolved);
    }
    replaceFileAtomically(target, bytes);
}

std::string cp1252ToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else if (b < 0xA0) {
            appendUtf8(out, kCp1252High[b - 0x80u]);
        } else {
            appendUtf8(out, b);
        }
    }
    return out;
}

std::string utf8ToCp1252(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto cp = decodeUtf8(text, pos);
        if (!cp) {
            out.push_back('?');  // a byte that is no UTF-8 at all
            ++pos;
            continue;
        }
        const auto byte = cp1252Byte(*cp);
        out.push_back(byte ? static_cast<char>(*byte) : '?');
    }
    return out;
}

bool isValidUtf8(const std::string& bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (!decodeUtf8(bytes, pos)) return false;
    }
    return true;
}

std::optional<int> parseDecimalInteger(std::string_view text) {
    std::string_view digits = trim(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    // Convert with the sign attached so that the most negative int is accepted.
    std::string signedDigits = negative ? "-" : "";
    signedDigits += digits;
    int value = 0;
    const char* end = signedDigits.data() + signedDigits.size();
    const auto [ptr, ec] = std::from_chars(signedDigits.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace zvt
