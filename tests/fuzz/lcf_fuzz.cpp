// Fuzz entry point for the language-file reader: any bytes, taken as a .lcf, go through every
// path the programs and `zvt lcf dump` take (module, header, every string in every column,
// every form for every language) and, as text, through the source parser. Nothing may read
// outside the input, hang or crash; rejections are the expected outcome for most inputs.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/lang/language_file.h"
#include "core/lang/lcf_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zvt::lang;
    const LanguageFile file = LanguageFile::fromBytes(std::vector<std::uint8_t>(data, data + size));
    if (file.ok()) {
        std::vector<std::string> problems;
        const std::vector<StringResource> strings = file.strings(&problems);
        for (const std::string& name : file.formNames()) {
            std::string error;
            (void)file.form(name, &error);
        }
        // Each language as the programs use it: strings through its code page, form records.
        const std::size_t languages = file.header().lcids.size();
        for (std::size_t p = 0; p < languages && p < 8; ++p) {
            const ActiveLanguage language(file, static_cast<std::int32_t>(p));
            for (const StringResource& s : strings) (void)language.loadString(s.id);
            for (const std::string& name : file.formNames()) {
                std::string error;
                (void)language.formRecords(name, &error);
            }
        }
    }
    try {
        (void)buildLanguageFile(
            parseLcfSource(std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const std::exception&) {
        // A rejected source is a normal outcome.
    }
    return 0;
}
