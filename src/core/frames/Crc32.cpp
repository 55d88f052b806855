/*
 * Computes the CRC with one table lookup per byte and writes it into a frame's own trailer.
 */
#include "core/frames/Crc32.h"

std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
    std::uint32_t reg = 0xFFFFFFFFU;
    for (std::size_t i = 0; i < length; ++i)
        reg = kCrcTable[(reg ^ data[i]) & 0xFFU] ^ (reg >> 8);
    return reg ^ 0xFFFFFFFFU;
}

void StampFrameCrc(std::uint8_t* frame, std::int16_t length) {
    // A length of 64 covers 60 bytes. Lengths below 5 cover none, which keeps a negative one from
    // becoming a huge size.
    const std::size_t covered = length >= 5 ? static_cast<std::size_t>(length - 4) : 0;
    const std::uint32_t reg = crc32(frame, covered);
    if (length < 4)
        return;  // no room for the trailer
    std::uint8_t* tail = frame + length - 4;
    tail[0] = static_cast<std::uint8_t>(reg >> 24);
    tail[1] = static_cast<std::uint8_t>(reg >> 16);
    tail[2] = static_cast<std::uint8_t>(reg >> 8);
    tail[3] = static_cast<std::uint8_t>(reg);
}
