#pragma once

#include <QByteArray>

#include <cstdint>

namespace testframes {

// A 64-byte frame as a gate sends it: magic, HeadAttr 0x40, HeadType `headType`,
// receiver 00000000 unless given, sender `senderSn` (4 bytes from 8 hex digits),
// FrameType/Sub, a recognisable body (byte i = i) and a stamped CRC.
QByteArray gateFrame(const char* senderSnHex, std::uint8_t type, std::uint8_t sub, std::uint8_t headType = 1,
                     const char* receiverSnHex = "00000000");

}  // namespace testframes
