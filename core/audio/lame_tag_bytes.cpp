/*
 * Byte helpers for the LAME tag: a table-driven CRC-16 and big-endian field reads and writes.
 */
#include "core/audio/lame_tag_bytes.h"

#include <array>

namespace zvt::lametag {

namespace {

// Built at compile time: entry i is the CRC of byte i alone, with the reflected polynomial 0xA001
// applied one bit at a time.
constexpr std::array<std::uint16_t, 256> kCrcTable = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}();

}  // namespace

// Processes one byte per step through the table, so a caller can feed a block in pieces by passing
// back the previous result.
std::uint16_t crc16(std::uint16_t crc, const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFF]);
    return crc;
}

// Writes from the last byte backwards, so the most significant byte comes first; e.g. 0x0102 in 2
// bytes gives 0x01, 0x02, and getBe reads it back.
void putBe(unsigned char* p, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

std::uint32_t getBe(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace zvt::lametag
