/*
 * Holds the fourteen catalogue rows and maps the stored Formato text to the entry in force. Text
 * that is not an integer throws, and an out-of-range number falls back to kDefaultFormat with a
 * warning. The encoder rate is taken from kEncoderBitrates, while the caption uses the row's own
 * rate text.
 */
#include "core/archive/format_catalogue.h"

#include <stdexcept>

#include "core/settings/recorder_settings.h"

namespace zvt {

const std::array<FormatEntry, 14> kFormatCatalogue = {{
    {"MP3:  32 kbps", 1, 40, "32", "  MP3:  32 Kbps  -  10 GB / Mês"},
    {"MP3:  40 kbps", 1, 40, "40", "  MP3:  40 Kbps  -  13 GB / Mês"},
    {"MP3:  48 kbps", 2, 48, "48", "  MP3:  48 Kbps  -  15 GB / Mês"},
    {"MP3:  56 kbps", 3, 56, "56", "  MP3:  56 Kbps  -  17 GB / Mês"},
    {"MP3:  64 kbps", 4, 64, "64", "  MP3:  64 Kbps  -  20 GB / Mês"},
    {"MP3:  80 kbps", 5, 80, "80", "  MP3:  80 Kbps  -  25 GB / Mês"},
    {"MP3:  96 kbps", 6, 96, "96", "  MP3:  96 Kbps  -  30 GB / Mês"},
    {"MP3: 112 kbps", 7, 112, "112", "  MP3: 112 Kbps  -  35 GB / Mês"},
    {"MP3: 128 kbps", 8, 128, "128", "  MP3: 128 Kbps  -  40 GB / Mês"},
    {"MP3: 160 kbps", 9, 160, "160", "  MP3: 160 Kbps  -  50 GB / Mês"},
    {"MP3: 192 kbps", 10, 192, "192", "  MP3: 192 Kbps  -  60 GB / Mês"},
    {"MP3: 224 kbps", 11, 224, "224", "  MP3: 224 Kbps  -  75 GB / Mês"},
    {"MP3: 256 kbps", 12, 256, "256", "  MP3: 256 Kbps  -  85 GB / Mês"},
    {"MP3: 320 kbps", 13, 320, "320", "  MP3: 320 Kbps  -  95 GB / Mês"},
}};

AppliedFormat applyFormat(const std::string& formato) {
    std::optional<int> value = parseInteger(formato);
    if (!value) throw std::invalid_argument(invalidIntegerMessage(formato));
    AppliedFormat out{};
    out.index = *value;
    // Example: "14" or "-1" gives entry 4, 64 kbps, and a warning naming that entry.
    if (*value < 0 || *value >= static_cast<int>(kFormatCatalogue.size())) {
        out.warning = "cfg.ini [Gravacao] Formato = " + formato +
                      " is not one of the formats 0..13; recording at the default, " +
                      std::string(kFormatCatalogue[kDefaultFormat].item);
        out.index = kDefaultFormat;
    }
    const FormatEntry& e = kFormatCatalogue[static_cast<std::size_t>(out.index)];
    // The encoder never receives entry 0: exactly "0" records at entry 1; any other in-range
    // value is the entry itself.
    int entry = formato == "0" ? 1 : out.index;
    out.bitrateKbps = kEncoderBitrates[static_cast<std::size_t>(entry)];
    // Example: entry 4 gives 20 spaces followed by "MP3: 64 Kbps, Stereo".
    out.caption = std::string(20, ' ') + "MP3: " + std::string(e.rateText) + " Kbps, Stereo";
    return out;
}

}  // namespace zvt
