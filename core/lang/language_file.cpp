/*
 * Reads a language file. The whole file is loaded into memory and parsed as PE resources, and its
 * LCHEADER or LCHEADE2 RCDATA resource is decoded into the list of LCIDs (plus code pages for
 * LCHEADE2). Strings and forms are further RCDATA resources built from tables of (offset, length)
 * pairs pointing at little-endian UTF-16 text, and every pair is bounds-checked against its
 * resource before use. ICU supplies locale names, default code pages and conversions. One
 * process-wide LanguageSelection holds the active language, which translatedString consults.
 */
#include "core/lang/language_file.h"

#include <unicode/ucnv.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace zvt::lang {

namespace {

// Language files are a few hundred kilobytes; anything this large is not one.
constexpr std::uintmax_t kMaxFileSize = 64u * 1024 * 1024;

// Reads a little-endian 32-bit field; callers have already checked that at + 4 lies within b.
std::int32_t i32At(std::span<const std::uint8_t> b, std::size_t at) {
    const std::uint32_t u = static_cast<std::uint32_t>(b[at]) |
                            (static_cast<std::uint32_t>(b[at + 1]) << 8) |
                            (static_cast<std::uint32_t>(b[at + 2]) << 16) |
                            (static_cast<std::uint32_t>(b[at + 3]) << 24);
    return static_cast<std::int32_t>(u);
}

// A 32-bit field at `at` when it lies inside `b`.
std::optional<std::int32_t> fieldAt(std::span<const std::uint8_t> b, std::int64_t at) {
    // at is 64-bit, so offsets built as table + 8 * index cannot overflow before this check.
    if (at < 0 || at + 4 > static_cast<std::int64_t>(b.size())) return std::nullopt;
    return i32At(b, static_cast<std::size_t>(at));
}

// The bytes [start + offset, start + offset + length) when they lie inside `b`.
std::optional<std::span<const std::uint8_t>> rangeAt(std::span<const std::uint8_t> b,
                                                     std::int64_t start, std::int32_t offset,
                                                     std::int32_t length) {
    // The range is computed in 64 bits. For example, start 100, offset 20 and length 10 give bytes
    // 120 to 129, which must end at or before b.size().
    const std::int64_t from = start + offset;
    if (offset < 0 || length < 0 || from < 0 || from + length > static_cast<std::int64_t>(b.size()))
        return std::nullopt;
    return b.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(length));
}

std::u16string utf16Of(std::span<const std::uint8_t> bytes) {
    // Each unit is two bytes, low byte first, so 7 bytes yield 3 units.
    std::u16string text(bytes.size() / 2, u'\0');  // an odd last byte is ignored
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return text;
}

enum class SlotRead { Ok, None, Outside };

// Entry `index` of an (offset, length) table that starts at `table`, offsets counted from
// `base`: the UTF-16 text, none (negative length), or damage.
SlotRead readTextSlot(std::span<const std::uint8_t> b, std::int64_t table, std::int64_t base,
                      std::int64_t index, std::u16string& text) {
    // Each table entry is 8 bytes: a 32-bit offset, then a 32-bit length. Index 2, for example,
    // reads its pair at table + 16 and table + 20.
    const auto offset = fieldAt(b, table + 8 * index);
    const auto length = fieldAt(b, table + 8 * index + 4);
    if (!offset || !length) return SlotRead::Outside;
    // A negative length marks an absent entry rather than damage, so it is tested before the range
    // is checked.
    if (*length < 0) return SlotRead::None;
    const auto bytes = rangeAt(b, base, *offset, *length);
    if (!bytes) return SlotRead::Outside;
    text = utf16Of(*bytes);
    return SlotRead::Ok;
}

// ExtractToken at '-': the component up to the first '-', the path up to the next one.
void splitKey(const std::string& key, std::string& component, std::string& path) {
    // "Form1-Button1-Caption" gives component "Form1" and path "Button1". A key with no '-' gives
    // the whole key as component and an empty path.
    const std::size_t first = key.find('-');
    if (first == std::string::npos) {
        component = key;
        path.clear();
        return;
    }
    component = key.substr(0, first);
    const std::size_t second = key.find('-', first + 1);
    path =
        key.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

// Reads a form resource. `positions` lists the language positions whose slots are read.
std::optional<FormResource> readForm(std::span<const std::uint8_t> b,
                                     const std::vector<std::int32_t>& positions,
                                     std::size_t languageCount, std::string& error) {
    // Layout: a 32-bit name length, the name bytes, a 32-bit record count, then count 8-byte
    // entries whose first 4 bytes give each record's start relative to the table. A 6-byte name
    // puts the count at 10 and the table at 14.
    const auto nameLength = fieldAt(b, 0);
    if (!nameLength || *nameLength < 0) {
        error = "no room for the name length, or a negative one";
        return std::nullopt;
    }
    const auto nameText = rangeAt(b, 4, 0, *nameLength);
    const std::int64_t tableAt = std::int64_t{8} + *nameLength;
    const auto count = fieldAt(b, tableAt - 4);
    if (!nameText || !count) {
        error = "name text of " + std::to_string(*nameLength) + " bytes runs past the end";
        return std::nullopt;
    }
    // The whole table is checked to fit here, which is what lets each entry's start be read below
    // without a further check.
    if (*count < 0 || tableAt + std::int64_t{8} * *count > static_cast<std::int64_t>(b.size())) {
        error = "record count " + std::to_string(*count) + " does not fit the resource";
        return std::nullopt;
    }
    FormResource form;
    form.nameText.assign(nameText->begin(), nameText->end());
    for (std::int32_t j = 0; j < *count; ++j) {
        const std::int64_t start = tableAt + *fieldAt(b, tableAt + 8 * std::int64_t{j});
        const std::string where = "record " + std::to_string(j);
        // Each record begins with its own (offset, length) table, counted from the record's start:
        // entry 0 is the key, and entry p + 1 is the text for language position p.
        const auto keyOffset = fieldAt(b, start);
        const auto keyLength = fieldAt(b, start + 4);
        if (!keyOffset || !keyLength) {
            error = where + " starts outside the resource";
            return std::nullopt;
        }
        const auto key = rangeAt(b, start, *keyOffset, *keyLength);
        if (!key) {
            error = where + ": its key lies outside the resource";
            return std::nullopt;
        }
        FormRecord record;
        record.key.assign(key->begin(), key->end());
        splitKey(record.key, record.component, record.path);
        // There is one slot per language; positions not listed, or whose length is negative, stay
        // empty.
        record.translations.resize(languageCount);
        for (std::int32_t p : positions) {
            std::u16string text;
            switch (readTextSlot(b, start, start, std::int64_t{p} + 1, text)) {
                case SlotRead::Ok:
                    record.translations[static_cast<std::size_t>(p)] = std::move(text);
                    break;
                case SlotRead::None:
                    break;
                // One out-of-range text fails the whole form, and the error names the record, its
                // key and the position.
                case SlotRead::Outside:
                    error = where + " (" + record.key + "): the text of language position " +
                            std::to_string(p) + " lies outside the resource";
                    return std::nullopt;
            }
        }
        form.records.push_back(std::move(record));
    }
    return form;
}

bool isDecimalName(std::u16string_view name, std::uint32_t& id) {
    // Accepts at most 10 digits whose value fits 32 bits: "4294967295" passes, while "4294967296",
    // an empty name or any non-digit fails.
    if (name.empty() || name.size() > 10) return false;
    std::uint64_t value = 0;
    for (char16_t c : name) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    if (value > 0xFFFFFFFFu) return false;
    id = static_cast<std::uint32_t>(value);
    return true;
}

bool isHeaderName(std::u16string_view name) {
    // These are the two header names, which formNames skips.
    return name == u"LCHEADER" || name == u"LCHEADE2";
}

// An ICU converter for a Windows code page, with '?' as the substitute as Windows uses.
UConverter* openCodePage(std::int32_t codePage) {
    // Non-positive code pages and 65001 get no converter, so throughCodePage turns such text
    // straight into UTF-8. Otherwise, ICU names are tried in turn: 1252, for example, as
    // "windows-1252", then "cp1252", then "ibm-1252".
    if (codePage <= 0 || codePage == 65001) return nullptr;
    const std::string number = std::to_string(codePage);
    for (const char* prefix : {"windows-", "cp", "ibm-"}) {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open((prefix + number).c_str(), &status);
        if (U_SUCCESS(status) && converter != nullptr) {
            status = U_ZERO_ERROR;
            // The substitute makes characters the code page lacks come out as '?'.
            ucnv_setSubstChars(converter, "?", 1, &status);
            return converter;
        }
        if (converter != nullptr) ucnv_close(converter);
    }
    return nullptr;
}

std::string icuTag(std::int32_t lcid, const char* part) {
    // The locale is expanded with likely subtags, so a tag without an explicit script still yields
    // one. "script" returns the script, any other part the language, and any failure gives "".
    const std::string locale = localeOfLcid(lcid);
    if (locale.empty()) return "";
    std::array<char, 157> full{};
    UErrorCode status = U_ZERO_ERROR;
    uloc_addLikelySubtags(locale.c_str(), full.data(), static_cast<std::int32_t>(full.size()),
                          &status);
    if (U_FAILURE(status)) return "";
    std::array<char, 64> value{};
    status = U_ZERO_ERROR;
    const auto capacity = static_cast<std::int32_t>(value.size());
    if (std::strcmp(part, "script") == 0)
        uloc_getScript(full.data(), value.data(), capacity, &status);
    else
        uloc_getLanguage(full.data(), value.data(), capacity, &status);
    return U_SUCCESS(status) ? std::string(value.data()) : "";
}

}  // namespace

std::string parseHeader(std::span<const std::uint8_t> data, bool withCodePages, LcfHeader& out) {
    if (data.size() < 16)
        return "header of " + std::to_string(data.size()) + " bytes, shorter than 16";
    // Layout: 8 magic bytes, flags at 8, the language count at 12, then count LCIDs, followed by
    // count code pages when withCodePages is set.
    if (std::memcmp(data.data(), "LCHEADER", 8) != 0) return "header magic is not LCHEADER";
    const std::int32_t count = i32At(data, 12);
    // 3 languages with code pages need 16 + 3 * 8 = 40 bytes. The sum is 64-bit, so a large count
    // cannot wrap.
    const std::int64_t need = 16 + std::int64_t{count} * (withCodePages ? 8 : 4);
    if (count < 0 || need > static_cast<std::int64_t>(data.size()))
        return "header lists " + std::to_string(count) + " languages but holds " +
               std::to_string(data.size()) + " bytes";
    // out is overwritten only after the sizes check out, so a failed parse leaves it untouched.
    out = LcfHeader{};
    out.withCodePages = withCodePages;
    out.flags = i32At(data, 8);
    const auto n = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < n; ++i) out.lcids.push_back(i32At(data, 16 + 4 * i));
    if (withCodePages)
        for (std::size_t i = 0; i < n; ++i) out.codePages.push_back(i32At(data, 16 + 4 * (n + i)));
    // An empty string means success.
    return "";
}

LanguageFile LanguageFile::open(const std::filesystem::path& path) {
    // Every failure returns a file whose error starts with the path, and ok() is then false.
    LanguageFile file;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        file.error_ = path.string() + ": " + ec.message();
        return file;
    }
    // The size cap is checked before the buffer is allocated.
    if (size > kMaxFileSize) {
        file.error_ = path.string() + ": " + std::to_string(size) + " bytes, too large";
        return file;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        file.error_ = path.string() + ": cannot be read";
        return file;
    }
    file = fromBytes(std::move(bytes));
    // fromBytes's messages carry no path, so it is prefixed here.
    if (!file.ok()) file.error_ = path.string() + ": " + file.error_;
    return file;
}

LanguageFile LanguageFile::fromBytes(std::vector<std::uint8_t> bytes) {
    LanguageFile file;
    file.bytes_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    auto resources = std::make_shared<PeResources>(PeResources::parse(*file.bytes_));
    file.resources_ = resources;
    if (!resources->ok()) {
        file.error_ = resources->detail();
        return file;
    }
    bool withCodePages = false;
    // LCHEADER is looked for first. LCHEADE2 is used only when LCHEADER is absent, and only
    // LCHEADE2 carries code pages.
    const PeResource* header = resources->findRcData("LCHEADER");
    if (header == nullptr) {
        header = resources->findRcData("LCHEADE2");
        withCodePages = true;
    }
    if (header == nullptr) {
        file.error_ = "no LCHEADER or LCHEADE2 resource";
        return file;
    }
    const std::string headerError = parseHeader(header->data, withCodePages, file.header_);
    // A header error leaves the file not ok, while bytes_ and resources_ stay set.
    if (!headerError.empty()) file.error_ = headerError;
    return file;
}

std::optional<std::u16string> LanguageFile::stringText(std::uint32_t id,
                                                       std::int32_t column) const {
    // A string resource is named by its decimal id, so 1001 is looked up as "1001". column indexes
    // that resource's (offset, length) table directly.
    if (!ok() || column < 0) return std::nullopt;
    const PeResource* r = resources_->findRcData(std::to_string(id));
    if (r == nullptr) return std::nullopt;
    std::u16string text;
    // An absent entry and a damaged one both give nullopt.
    if (readTextSlot(r->data, 0, 0, column, text) != SlotRead::Ok) return std::nullopt;
    return text;
}

std::vector<StringResource> LanguageFile::strings(std::vector<std::string>* problems) const {
    std::vector<StringResource> out;
    if (!ok()) return out;
    // One column per language, plus one when the header's leading-entry flag is set.
    const auto columns = static_cast<std::int64_t>(header_.lcids.size()) +
                         ((header_.flags & kFlagLeadingEntry) != 0 ? 1 : 0);
    for (const PeResource& r : resources_->rcData()) {
        StringResource s;
        // Only decimal-named resources are strings; the header and forms are skipped.
        if (!isDecimalName(r.name, s.id)) continue;
        for (std::int64_t c = 0; c < columns; ++c) {
            std::u16string text;
            const SlotRead read = readTextSlot(r.data, 0, 0, c, text);
            if (read == SlotRead::Outside && problems != nullptr)
                problems->push_back("string " + narrowAscii(r.name) + ": the entry of column " +
                                    std::to_string(c) + " lies outside the resource");
            // Every string gets all columns, with nullopt for absent or damaged ones, so column
            // indexes line up across strings.
            s.columns.push_back(read == SlotRead::Ok ? std::optional(std::move(text))
                                                     : std::nullopt);
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::optional<FormResource> LanguageFile::form(std::string_view className,
                                               std::string* error) const {
    std::string problem;
    std::optional<FormResource> result;
    // Every language position is read. When the file is not ok or has no such resource, the result
    // stays empty and the error is set to "".
    if (const PeResource* r = ok() ? resources_->findRcData(className) : nullptr) {
        std::vector<std::int32_t> positions(header_.lcids.size());
        for (std::size_t p = 0; p < positions.size(); ++p)
            positions[p] = static_cast<std::int32_t>(p);
        result = readForm(r->data, positions, header_.lcids.size(), problem);
    }
    if (error != nullptr) *error = problem;
    return result;
}

std::vector<std::string> LanguageFile::formNames() const {
    // Forms are the RCDATA resources that are neither header- nor decimal-named, with names
    // narrowed by narrowAscii.
    std::vector<std::string> names;
    std::uint32_t id = 0;
    if (!ok()) return names;
    for (const PeResource& r : resources_->rcData())
        if (!isHeaderName(r.name) && !isDecimalName(r.name, id))
            names.push_back(narrowAscii(r.name));
    return names;
}

// --- code pages ---

std::string localeOfLcid(std::int32_t lcid) {
    // ICU maps the LCID to a locale ID. The result is "" when ICU fails or knows no locale for the
    // LCID.
    std::array<char, 157> locale{};
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        uloc_getLocaleForLCID(static_cast<std::uint32_t>(lcid), locale.data(),
                              static_cast<std::int32_t>(locale.size()), &status);
    if (U_FAILURE(status) || length <= 0) return "";
    return std::string(locale.data(), static_cast<std::size_t>(length));
}

std::string displayNameOfLcid(std::int32_t lcid) {
    const std::string locale = localeOfLcid(lcid);
    if (locale.empty()) return "";
    std::array<UChar, 256> name{};
    // The locale is passed as both the subject and the display locale, so the name is in the
    // language itself.
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        uloc_getDisplayName(locale.c_str(), locale.c_str(), name.data(),
                            static_cast<std::int32_t>(name.size()), &status);
    if (U_FAILURE(status) || length <= 0) return "";
    // At most 255 units are converted.
    return utf16ToUtf8(std::u16string_view(
        name.data(), static_cast<std::size_t>(std::min<std::int32_t>(length, 255))));
}

std::int32_t defaultAnsiCodePage(std::int32_t lcid) {
    // The code page follows the likely script and, for Latin script, the language. A locale with
    // likely script Latn and language "pl" falls in the first list and gives 1250, while one with
    // script Grek gives 1253.
    const std::string script = icuTag(lcid, "script");
    const std::string language = icuTag(lcid, "language");
    if (script == "Latn") {
        static const char* const central[] = {"cs", "hu", "pl", "ro", "hr",  "sk",
                                              "sl", "sq", "bs", "sr", "hsb", "dsb"};
        static const char* const turkish[] = {"tr", "az", "uz"};
        static const char* const baltic[] = {"et", "lv", "lt"};
        auto in = [&](const auto& list) {
            return std::find(std::begin(list), std::end(list), language) != std::end(list);
        };
        if (in(central)) return 1250;
        if (in(turkish)) return 1254;
        if (in(baltic)) return 1257;
        if (language == "vi") return 1258;
        return 1252;
    }
    static const std::pair<const char*, std::int32_t> byScript[] = {
        {"Cyrl", 1251}, {"Grek", 1253}, {"Hebr", 1255}, {"Arab", 1256}, {"Thai", 874},
        {"Jpan", 932},  {"Hans", 936},  {"Kore", 949},  {"Hant", 950},
    };
    for (const auto& [name, codePage] : byScript)
        if (script == name) return codePage;
    return 0;  // Unicode-only locales and LCIDs the system does not know
}

std::string utf16ToUtf8(std::u16string_view text) {
    if (text.empty()) return "";
    const auto length = static_cast<std::int32_t>(text.size());
    // A UTF-16 unit becomes at most 3 UTF-8 bytes (a surrogate pair, which is 2 units, becomes 4),
    // so 3 bytes per unit always fit. Ill-formed units become U+FFFD, and a failure gives "".
    std::string out(text.size() * 3, '\0');
    std::int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &written, text.data(),
                       length, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return "";
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    if (text.empty()) return u"";
    // Each UTF-8 byte yields at most one UTF-16 unit, so this buffer is large enough.
    std::u16string out(text.size(), u'\0');
    std::int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &written, text.data(),
                         static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return u"";
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string throughCodePage(std::u16string_view text, std::int32_t codePage) {
    if (text.empty()) return "";
    // The text goes to the code page and back, so characters it cannot hold return as '?'. Without
    // a converter, or when a step fails, the original text is converted straight to UTF-8.
    UConverter* converter = openCodePage(codePage);
    if (converter == nullptr) return utf16ToUtf8(text);
    // Multi-byte code pages need up to 4 bytes per unit; the whole text is kept, never cut.
    std::string narrow(text.size() * 4 + 8, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        ucnv_fromUChars(converter, narrow.data(), static_cast<std::int32_t>(narrow.size()),
                        text.data(), static_cast<std::int32_t>(text.size()), &status);
    // The return buffer is sized from the narrow length plus one unit.
    std::u16string back(static_cast<std::size_t>(std::max(length, 0)) + 1, u'\0');
    std::int32_t backLength = 0;
    if (U_SUCCESS(status)) {
        backLength = ucnv_toUChars(converter, back.data(), static_cast<std::int32_t>(back.size()),
                                   narrow.data(), length, &status);
    }
    ucnv_close(converter);
    if (U_FAILURE(status)) return utf16ToUtf8(text);
    back.resize(static_cast<std::size_t>(backLength));
    return utf16ToUtf8(back);
}

// --- the active language ---

namespace {

// The file, checked to be usable with a language at `position`.
LanguageFile checkedFile(LanguageFile file, std::int32_t position) {
    // Throws std::out_of_range for a file that is not ok, or for a position outside the header's
    // LCIDs, such as position 3 in a file with 3 languages.
    if (!file.ok() || position < 0 ||
        static_cast<std::size_t>(position) >= file.header().lcids.size())
        throw std::out_of_range("no language at position " + std::to_string(position));
    return file;
}

}  // namespace

// The code page is the header's own for LCHEADE2 files and is otherwise derived from the LCID. A
// result of 0 makes loadString's text plain UTF-8.
ActiveLanguage::ActiveLanguage(LanguageFile file, std::int32_t position)
    : file_(checkedFile(std::move(file), position)),
      position_(position),
      column_(file_.header().stringColumn(position)),
      codePage_(
          file_.header().withCodePages
              ? file_.header().codePages[static_cast<std::size_t>(position)]
              : defaultAnsiCodePage(file_.header().lcids[static_cast<std::size_t>(position)])) {}

std::optional<std::string> ActiveLanguage::loadString(std::uint32_t id) const {
    // nullopt when the string or its column is absent, which lets translatedString fall back.
    const std::optional<std::u16string> text = file_.stringText(id, column_);
    if (!text) return std::nullopt;
    return throughCodePage(*text, codePage_);
}

std::optional<std::vector<ActiveLanguage::Record>> ActiveLanguage::formRecords(
    std::string_view className, std::string* error) const {
    std::string problem;
    std::optional<FormResource> form;
    if (const PeResource* r = file_.resources().findRcData(className))
        form = readForm(r->data, {position_}, file_.header().lcids.size(), problem);
    if (error != nullptr) *error = problem;
    if (!form) return std::nullopt;
    std::vector<Record> records;
    // Records come back in the reverse of their order in the resource.
    for (auto it = form->records.rbegin(); it != form->records.rend(); ++it)
        records.push_back(
            Record{it->component, it->path, it->translations[static_cast<std::size_t>(position_)]});
    return records;
}

LoadResult LanguageSelection::load(const std::filesystem::path& path, std::int32_t lcid,
                                   const LanguageEnumProc& enumerate, std::string* reason) {
    // The previous language is dropped first, so any failed load leaves none active.
    active_.reset();
    LanguageFile file = LanguageFile::open(path);
    if (!file.ok()) {
        if (reason != nullptr) *reason = file.error();
        return LoadResult::Unusable;
    }
    const std::vector<std::int32_t>& lcids = file.header().lcids;
    // enumerate sees each LCID in file order until it returns false, even when the requested LCID
    // turns out to be absent.
    if (enumerate)
        for (std::int32_t each : lcids)
            if (!enumerate(each)) break;
    const auto found = std::find(lcids.begin(), lcids.end(), lcid);
    if (found == lcids.end()) {
        if (reason != nullptr) *reason = "LCID " + std::to_string(lcid) + " is not in the file";
        return LoadResult::NotInFile;
    }
    const auto position = static_cast<std::int32_t>(found - lcids.begin());
    // The file moves into the active language, which holds it from here on.
    active_ = std::make_unique<ActiveLanguage>(std::move(file), position);
    return LoadResult::Loaded;
}

LanguageSelection& processLanguage() {
    // Built on the first call; C++ runs this initialisation once, even when first calls race.
    static LanguageSelection selection;
    return selection;
}

int loadLanguage(const std::filesystem::path& file, std::int32_t lcid,
                 const LanguageEnumProc& enumerate) {
    // The LoadResult is returned as its integer value.
    return static_cast<int>(processLanguage().load(file, lcid, enumerate));
}

std::string translatedString(std::uint32_t id, const std::string& own) {
    const ActiveLanguage* language = processLanguage().active();
    // own is returned when no language is loaded or the active one has no such string.
    if (language == nullptr) return own;
    return language->loadString(id).value_or(own);
}

}  // namespace zvt::lang
