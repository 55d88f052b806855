#pragma once

#include <array>
#include <cstdint>

// CRC-32 (ISO-HDLC / IEEE 802.3: reflected, polynomial 0xEDB88320, initial and
// final XOR 0xFFFFFFFF) as the gates expect it in every frame's last four bytes,
// stored most significant byte first.

using CrcTable = std::array<std::uint32_t, 256>;

// Fills the shared table. Runs once at start-up; calling it again is harmless.
void BuildCrcTable();

// The table as last built (all zero before BuildCrcTable()).
const CrcTable& crcTable();

// CRC-32 of `length` bytes at `data` with the shared table.
std::uint32_t crc32(const std::uint8_t* data, std::size_t length);

// Computes the CRC-32 of bytes 0..length-5 and stores it in bytes
// length-4..length-1, most significant byte first. `length` counts the CRC bytes.
void StampFrameCrc(std::uint8_t* frame, std::int16_t length);
