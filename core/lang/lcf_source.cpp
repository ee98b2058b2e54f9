/*
 * Turns a line-based text source into LcfContent and encodes that content as the RCDATA resources
 * of a language file. parseLcfSource reads the file's settings first (header kind, flags,
 * languages), then string and form sections whose translation lines attach to the most recent
 * string or record. buildLanguageFile encodes the header, then each string, then each form, with
 * the slot layout the reader checks, and passes the resources to writeResourceModule. Every text
 * slot is an (offset, length) pair where length -1 marks "no translation".
 */
#include "core/lang/lcf_source.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "core/lang/language_file.h"
#include "core/lang/pe_writer.h"

namespace zvt::lang {

namespace {

// Writes `value` little-endian at byte `at`, zero-filling the buffer up to it first, so `at ==
// out.size()` appends. Example: -1 becomes FF FF FF FF.
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::int64_t value) {
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        throw std::invalid_argument("a resource grows beyond 2 GiB");
    const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    if (out.size() < at + 4) out.resize(at + 4, 0);
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Low byte first, one code unit at a time, so surrogate pairs are written as they are stored.
void appendUtf16(std::vector<std::uint8_t>& out, const std::u16string& text) {
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
}

// A table of (offset, length) slots at `table` in `out`, offsets counted from `base`, with the
// texts appended after everything written so far.
void writeSlots(std::vector<std::uint8_t>& out, std::size_t table, std::size_t base,
                const std::vector<const LcfContent::Text*>& texts) {
    // The table must already be sized before the call: each text goes at the current end, which
    // lies past the table. Example: base 0 with a 24-byte table, "Hi" gets offset 24 and length 4
    // (bytes, not characters), and the next text starts at 28.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const LcfContent::Text* text = texts[i];
        // A missing slot and an empty Text both write offset 0 and length -1, the negative length
        // the reader takes as "no translation".
        if (text == nullptr || !*text) {
            put32(out, table + 8 * i, 0);
            put32(out, table + 8 * i + 4, -1);
            continue;
        }
        put32(out, table + 8 * i, static_cast<std::int64_t>(out.size() - base));
        put32(out, table + 8 * i + 4, static_cast<std::int64_t>((*text)->size() * 2));
        appendUtf16(out, **text);
    }
}

// A string or record holding fewer texts than there are languages yields null here, which
// writeSlots encodes as "no translation".
const LcfContent::Text* textAt(const std::vector<LcfContent::Text>& texts, std::size_t p) {
    return p < texts.size() ? &texts[p] : nullptr;
}

// Only a-z change; other bytes, including those of multi-byte characters, stay as they are.
std::string upperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// --- source text ---

struct Token {
    // Keeps `"none"` and `"12"` apart from the bare words none and 12.
    bool quoted = false;
    std::string text;  // UTF-8, escapes resolved
};

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Splits on space, tab and CR. '#' starts a comment only outside quotes, and a quote inside a bare
// word is part of the word. Example: `1031 "a\"b" # x` yields the bare word 1031 and the quoted
// text a"b.
std::vector<Token> tokenize(std::string_view line, int number) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            Token t{true, ""};
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    t.text += d;
                    continue;
                }
                // A backslash at the end of the line leaves `closed` false, which is reported
                // below as a missing closing quote.
                if (i >= line.size()) break;
                const char e = line[i++];
                switch (e) {
                    case 'n':
                        t.text += '\n';
                        break;
                    case 'r':
                        t.text += '\r';
                        break;
                    case 't':
                        t.text += '\t';
                        break;
                    case '\\':
                        t.text += '\\';
                        break;
                    case '"':
                        t.text += '"';
                        break;
                    case 'x': {  // one raw byte, for narrow texts (form keys, names)
                        unsigned byte = 0;
                        const char* from = line.data() + i;
                        // Exactly two digits are demanded by checking where parsing stopped. \x
                        // appends a raw byte rather than UTF-8, so narrow keys and names can hold
                        // bytes of any code page.
                        const auto [end, ec] = std::from_chars(
                            from, from + std::min<std::size_t>(2, line.size() - i), byte, 16);
                        if (ec != std::errc() || end != from + 2)
                            throw LcfSourceError(number, "\\x needs two hexadecimal digits");
                        i += 2;
                        t.text += static_cast<char>(byte);
                        break;
                    }
                    case 'u': {
                        std::uint32_t cp = 0;
                        const char* from = line.data() + i;
                        const auto [end, ec] = std::from_chars(
                            from, from + std::min<std::size_t>(4, line.size() - i), cp, 16);
                        if (ec != std::errc() || end != from + 4)
                            throw LcfSourceError(number, "\\u needs four hexadecimal digits");
                        i += 4;
                        appendUtf8(t.text, cp);
                        break;
                    }
                    default:
                        throw LcfSourceError(number,
                                             std::string("unknown escape \\") + e + " in a text");
                }
            }
            if (!closed) throw LcfSourceError(number, "text without its closing quote");
            tokens.push_back(std::move(t));
        } else {
            Token t;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '#')
                t.text += line[i++];
            tokens.push_back(std::move(t));
        }
    }
    return tokens;
}

// Accepts an optional '-', then decimal or a 0x prefix. Magnitudes above 0xFFFFFFFF and quoted
// tokens are refused. Example: -0x10 gives -16, 4294967296 is an error, and "0x" alone is parsed
// in base 10 and fails.
std::int64_t parseNumber(const Token& token, int line, const char* what) {
    std::string_view s = token.text;
    int base = 10;
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (token.quoted || s.empty() || ec != std::errc() || end != s.data() + s.size() ||
        value > 0xFFFFFFFFll)
        throw LcfSourceError(line, std::string(what) + " \"" + token.text + "\" is not a number");
    return negative ? -value : value;
}

// Example: 0xFFFFFFFF and -1 both give -1, so the duplicate-language check treats them as the same
// LCID.
std::int32_t parseInt32(const Token& token, int line, const char* what) {
    const std::int64_t v = parseNumber(token, line, what);
    if (v < std::numeric_limits<std::int32_t>::min()) throw LcfSourceError(line, "out of range");
    // 0x80000000 and above are taken as the 32-bit pattern they write.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xFFFFFFFF));
}

// Only the bare word none means "no translation"; the quoted "none" is the four-letter text.
LcfContent::Text parseText(const Token& token, int line) {
    if (!token.quoted && token.text == "none") return std::nullopt;
    if (!token.quoted) throw LcfSourceError(line, "a text is written in double quotes, or as none");
    return utf8ToUtf16(token.text);
}

}  // namespace

// The eight characters LCHEADER begin the data whichever resource name is used. Flags sit at 8,
// the count at 12, the LCIDs from 16, then one code page per LCID, with 0 where codePages runs
// short. Example: two languages with code pages take 32 bytes.
std::vector<std::uint8_t> encodeHeader(const LcfContent& c) {
    std::vector<std::uint8_t> out = {'L', 'C', 'H', 'E', 'A', 'D', 'E', 'R'};
    put32(out, 8, c.flags);
    put32(out, 12, static_cast<std::int64_t>(c.lcids.size()));
    for (std::int32_t lcid : c.lcids) put32(out, out.size(), lcid);
    if (c.withCodePages)
        for (std::size_t p = 0; p < c.lcids.size(); ++p)
            put32(out, out.size(), p < c.codePages.size() ? c.codePages[p] : 0);
    return out;
}

// The column order matches LcfHeader::stringColumn: the lead slot comes first only when flag bit 0
// is set. Example: flags 1 and two languages give three slots, a 24-byte table, and a first text
// at offset 24.
std::vector<std::uint8_t> encodeString(const LcfContent& c, const LcfContent::String& s) {
    std::vector<const LcfContent::Text*> columns;
    if ((c.flags & kFlagLeadingEntry) != 0) columns.push_back(&s.lead);
    for (std::size_t p = 0; p < c.lcids.size(); ++p) columns.push_back(textAt(s.texts, p));
    std::vector<std::uint8_t> out(columns.size() * 8, 0);
    writeSlots(out, 0, 0, columns);
    return out;
}

// Layout: the name length and name bytes, the record count, then an entry table of 8 bytes per
// record. Only the first four bytes of each entry are written, holding the record's offset from
// the table start; the rest stays zero.
std::vector<std::uint8_t> encodeForm(const LcfContent& c, const LcfContent::Form& form) {
    std::vector<std::uint8_t> out;
    put32(out, 0, static_cast<std::int64_t>(form.nameText.size()));
    out.insert(out.end(), form.nameText.begin(), form.nameText.end());
    const std::size_t table = out.size() + 4;
    put32(out, out.size(), static_cast<std::int64_t>(form.records.size()));
    out.resize(table + 8 * form.records.size(), 0);
    for (std::size_t j = 0; j < form.records.size(); ++j) {
        const LcfContent::Record& record = form.records[j];
        const std::size_t start = out.size();
        put32(out, table + 8 * j, static_cast<std::int64_t>(start - table));
        // A record begins with (key offset, key length), followed by one slot per language. Its
        // text offsets count from the record start.
        const std::size_t slots = 1 + c.lcids.size();
        out.resize(start + 8 * slots, 0);
        // The key follows the slots directly. Example: with two languages the slots end at byte
        // 24, so a 15-byte key "Button1-Caption" sits at 24 and the first text at offset 39,
        // without padding.
        put32(out, start, static_cast<std::int64_t>(out.size() - start));
        put32(out, start + 4, static_cast<std::int64_t>(record.key.size()));
        out.insert(out.end(), record.key.begin(), record.key.end());
        std::vector<const LcfContent::Text*> texts;
        for (std::size_t p = 0; p < c.lcids.size(); ++p) texts.push_back(textAt(record.texts, p));
        writeSlots(out, start + 8, start, texts);
    }
    return out;
}

// The header resource comes first, then strings in source order under their decimal ids, then
// forms.
std::vector<std::uint8_t> buildLanguageFile(const LcfContent& c) {
    std::vector<RcDataResource> resources;
    resources.push_back({c.withCodePages ? "LCHEADE2" : "LCHEADER", encodeHeader(c)});
    for (const LcfContent::String& s : c.strings)
        resources.push_back({std::to_string(s.id), encodeString(c, s)});
    for (const LcfContent::Form& f : c.forms) {
        // The reader matches form names regardless of case, so names are stored uppercase. The
        // header names are refused here whatever built the content.
        const std::string name = upperAscii(f.className);
        if (name == "LCHEADER" || name == "LCHEADE2")
            throw std::invalid_argument("a form class may not be named " + name);
        resources.push_back({name, encodeForm(c, f)});
    }
    return writeResourceModule(resources);
}

// Line numbers start at 1, and every error names the line it was found on.
LcfContent parseLcfSource(std::string_view text) {
    LcfContent c;
    bool headerSeen = false, flagsSeen = false, bodyStarted = false;
    LcfContent::String* string = nullptr;
    LcfContent::Form* form = nullptr;
    LcfContent::Record* record = nullptr;
    std::vector<std::uint32_t> stringIds;

    int number = 0;
    std::size_t at = 0;
    // `<=` processes a last line that has no newline, and treats empty input as one empty line.
    // When `end` is the text's size, `at` moves past it and the loop ends.
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        const std::vector<Token> t = tokenize(line, number);
        if (t.empty()) continue;
        // A quoted first token gives an empty word, which reaches the unknown-line error.
        const std::string& word = t[0].quoted ? std::string() : t[0].text;
        auto expect = [&](std::size_t count, const char* form_) {
            if (t.size() != count) throw LcfSourceError(number, std::string("expected: ") + form_);
        };

        if (word == "header") {
            expect(2, "header LCHEADE2 | LCHEADER");
            // The header must come before any language line, since it decides whether language
            // lines carry a code page. Flags may come before or after it.
            if (headerSeen || bodyStarted || !c.lcids.empty())
                throw LcfSourceError(number, "header comes first, and once");
            if (t[1].text == "LCHEADE2")
                c.withCodePages = true;
            else if (t[1].text == "LCHEADER")
                c.withCodePages = false;
            else
                throw LcfSourceError(number, "header is LCHEADE2 or LCHEADER");
            headerSeen = true;
        } else if (word == "flags") {
            expect(2, "flags NUMBER");
            if (flagsSeen || bodyStarted)
                throw LcfSourceError(number, "flags come before strings and forms, once");
            c.flags = parseInt32(t[1], number, "flags");
            flagsSeen = true;
        } else if (word == "language") {
            if (bodyStarted)
                throw LcfSourceError(number, "languages come before strings and forms");
            if (c.withCodePages) expect(3, "language LCID CODEPAGE");
            if (!c.withCodePages) expect(2, "language LCID (LCHEADER stores no code pages)");
            const std::int32_t lcid = parseInt32(t[1], number, "LCID");
            // The reader maps each LCID to a single position, so a repeated LCID is refused.
            if (std::find(c.lcids.begin(), c.lcids.end(), lcid) != c.lcids.end())
                throw LcfSourceError(number, "language " + t[1].text + " listed twice");
            c.lcids.push_back(lcid);
            if (c.withCodePages) c.codePages.push_back(parseInt32(t[2], number, "code page"));
        } else if (word == "string") {
            expect(2, "string ID");
            // The id may be 0 to 0xFFFFFFFF; the string resource is named by its decimal digits.
            const std::int64_t id = parseNumber(t[1], number, "string identifier");
            if (id < 0) throw LcfSourceError(number, "a string identifier is not negative");
            const auto uid = static_cast<std::uint32_t>(id);
            if (std::find(stringIds.begin(), stringIds.end(), uid) != stringIds.end())
                throw LcfSourceError(number, "string " + t[1].text + " defined twice");
            stringIds.push_back(uid);
            bodyStarted = true;
            c.strings.push_back({uid, std::nullopt, {}});
            // Languages cannot be added once the body has started, so this sizing stays equal to
            // the language count.
            c.strings.back().texts.resize(c.lcids.size());
            // Each cursor is reset whenever its vector grows, because push_back may move the
            // elements an older pointer refers to.
            string = &c.strings.back();
            form = nullptr;
            record = nullptr;
        } else if (word == "form") {
            expect(2, "form CLASSNAME");
            const std::string name = upperAscii(t[1].text);
            // Names of decimal digits only would be read back as string resources, and the header
            // names are taken, so both are refused.
            if (name.empty() || name == "LCHEADER" || name == "LCHEADE2" ||
                std::all_of(name.begin(), name.end(),
                            [](char ch) { return ch >= '0' && ch <= '9'; }))
                throw LcfSourceError(number, "\"" + t[1].text + "\" cannot name a form class");
            for (const LcfContent::Form& f : c.forms)
                if (f.className == name) throw LcfSourceError(number, "form " + name + " twice");
            bodyStarted = true;
            c.forms.push_back({name, "", {}});
            form = &c.forms.back();
            string = nullptr;
            record = nullptr;
        } else if (word == "name") {
            expect(2, "name \"TEXT\"");
            // A name line must come after a form line and before its first record. It keeps the
            // token's bytes, including any \x escapes.
            if (form == nullptr || record != nullptr || !t[1].quoted)
                throw LcfSourceError(number, "name \"TEXT\" belongs right after a form line");
            form->nameText = t[1].text;
        } else if (word == "record") {
            expect(2, "record KEY");
            if (form == nullptr) throw LcfSourceError(number, "record outside a form");
            // The key is taken as written, quoted or bare, and translation lines that follow
            // belong to this record.
            form->records.push_back({t[1].text, {}});
            record = &form->records.back();
            record->texts.resize(c.lcids.size());
        } else if (word == "lead") {
            expect(2, "lead \"TEXT\" | none");
            if (string == nullptr) throw LcfSourceError(number, "lead outside a string");
            // Flags must be set before the body starts, so this check sees their final value.
            if ((c.flags & kFlagLeadingEntry) == 0)
                throw LcfSourceError(number, "lead needs flag bit 0 (flags 1)");
            string->lead = parseText(t[1], number);
        } else if (!t[0].quoted && !word.empty() &&
                   (std::isdigit(static_cast<unsigned char>(word[0])) != 0 || word[0] == '-')) {
            expect(2, "LCID \"TEXT\" | none");
            const std::int32_t lcid = parseInt32(t[0], number, "LCID");
            const auto found = std::find(c.lcids.begin(), c.lcids.end(), lcid);
            if (found == c.lcids.end())
                throw LcfSourceError(number, "language " + word + " is not listed");
            const auto p = static_cast<std::size_t>(found - c.lcids.begin());
            // A record takes precedence over a string. Example: with languages {1033, 1031}, `1031
            // "Datei"` fills position 1, and a later line for the same LCID replaces it.
            std::vector<LcfContent::Text>* texts = record != nullptr   ? &record->texts
                                                   : string != nullptr ? &string->texts
                                                                       : nullptr;
            if (texts == nullptr)
                throw LcfSourceError(number, "a translation belongs to a string or a record");
            (*texts)[p] = parseText(t[1], number);
        } else {
            throw LcfSourceError(number, "unknown line \"" + (t[0].text) + "\"");
        }
    }
    // The content is checked only as far as the lines above go; buildLanguageFile turns it into
    // bytes.
    return c;
}

}  // namespace zvt::lang
