#pragma once
// The fourteen recording formats an installation can choose from ([Gravacao] Formato), and what
// each means for the MP3 encoder and the format read-out.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zvt {

struct FormatEntry {
    std::string_view item;        // the settings list entry, "MP3:  64 kbps"
    int encoderEntry;             // the encoder's bit-rate entry (0..13)
    int bitrateKbps;              // what is encoded
    std::string_view rateText;    // shown in the format read-out
    std::string_view suggestion;  // the row of the suggested-formats list
};

inline constexpr int kDefaultFormat = 4;
extern const std::array<FormatEntry, 14> kFormatCatalogue;

// The MPEG-1 Layer III bit rates of the encoder's entries 0..13.
inline constexpr std::array<int, 14> kEncoderBitrates = {32,  40,  48,  56,  64,  80,  96,
                                                         112, 128, 160, 192, 224, 256, 320};

struct AppliedFormat {
    int index;            // the catalogue entry in force
    int bitrateKbps;      // encoded rate
    std::string caption;  // the format read-out: 20 spaces + "MP3: " + rate + " Kbps, Stereo"
    std::string warning;  // set when the stored value was outside the catalogue
};

// Maps the stored Formato text to the encoder's bit rate and the read-out caption. A text of
// exactly "0" records at entry 1 (40 kbps) while still reading 32. A value outside 0..13 is
// refused: the default entry is used and `warning` says so. Throws std::invalid_argument with
// the conversion message when the text is not an integer.
AppliedFormat applyFormat(const std::string& formato);

}  // namespace zvt
