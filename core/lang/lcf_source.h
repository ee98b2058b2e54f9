#pragma once
// Building language files: the content of a .lcf as plain data, its encoding into the header,
// string and form resources, and the readable source text that `zvt lcf build` compiles
// (described in docs/lcf-source.md).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zvt::lang {

struct LcfContent {
    using Text = std::optional<std::u16string>;  // nullopt: no translation (length -1)

    struct String {
        std::uint32_t id = 0;
        Text lead;                // the leading entry, written only with flag bit 0
        std::vector<Text> texts;  // per language position; missing positions mean none
    };
    struct Record {
        std::string key;  // "Component-Path", narrow
        std::vector<Text> texts;
    };
    struct Form {
        std::string className;  // stored in upper case
        std::string nameText;
        std::vector<Record> records;  // entry order (the programs apply the last one first)
    };

    bool withCodePages = true;  // "LCHEADE2" with code pages, or "LCHEADER" without
    std::int32_t flags = 0;
    std::vector<std::int32_t> lcids;
    std::vector<std::int32_t> codePages;  // same order as lcids; only with withCodePages
    std::vector<String> strings;
    std::vector<Form> forms;
};

std::vector<std::uint8_t> encodeHeader(const LcfContent& content);
std::vector<std::uint8_t> encodeString(const LcfContent& content, const LcfContent::String& s);
std::vector<std::uint8_t> encodeForm(const LcfContent& content, const LcfContent::Form& form);

// The whole language file (a resource-only PE module). Throws std::invalid_argument for
// content that cannot be written (two forms of one class, a form named like the header).
std::vector<std::uint8_t> buildLanguageFile(const LcfContent& content);

struct LcfSourceError : std::runtime_error {
    LcfSourceError(int lineNumber, const std::string& what)
        : std::runtime_error("line " + std::to_string(lineNumber) + ": " + what),
          line(lineNumber) {}
    int line;
};

// Parses the source text (UTF-8). Throws LcfSourceError naming the line and the fault.
LcfContent parseLcfSource(std::string_view text);

}  // namespace zvt::lang
