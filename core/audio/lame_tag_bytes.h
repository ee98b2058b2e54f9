#pragma once
// Byte-level helpers for the LAME/Info tag that the writer completes and the crash recovery
// repairs: its CRC-16 and its big-endian fields.

#include <cstddef>
#include <cstdint>

namespace zvt::lametag {

// CRC-16 with the reflected polynomial 0x8005, continuing from `crc` (start with 0), as the
// LAME tag uses it for the music data and for the tag itself.
std::uint16_t crc16(std::uint16_t crc, const unsigned char* data, std::size_t size);

// A big-endian field of 1 to 4 bytes.
void putBe(unsigned char* p, std::uint32_t value, int bytes);
std::uint32_t getBe(const unsigned char* p, int bytes);

}  // namespace zvt::lametag
