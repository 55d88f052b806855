#pragma once

#include <array>
#include <cstdint>

// CRC-32 (ISO-HDLC / IEEE 802.3: reflected, polynomial 0xEDB88320, initial and
// final XOR 0xFFFFFFFF) as the gates expect it in every frame's last four bytes,
// stored most significant byte first.

using CrcTable = std::array<std::uint32_t, 256>;

// The table of the reflected polynomial. Computed by the compiler, so no
// entry point has to remember to fill it before the first frame.
constexpr CrcTable BuildCrcTable() {
    CrcTable table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t reg = n;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1U) ? (reg >> 1) ^ 0xEDB88320U : reg >> 1;
        table[n] = reg;
    }
    return table;
}

inline constexpr CrcTable kCrcTable = BuildCrcTable();

// CRC-32 of `length` bytes at `data`.
std::uint32_t crc32(const std::uint8_t* data, std::size_t length);

// Computes the CRC-32 of bytes 0..length-5 and stores it in bytes
// length-4..length-1, most significant byte first. `length` counts the CRC bytes.
void StampFrameCrc(std::uint8_t* frame, std::int16_t length);
