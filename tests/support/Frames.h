#pragma once

#include <QByteArray>

#include <cstdint>

namespace testframes {

// A 64-byte frame as a gate sends it: magic, HeadAttr 0x40, HeadType `headType`,
// receiver 00000000 unless given, sender `senderSn` (4 bytes from 8 hex digits),
// FrameType/Sub, a recognisable body (byte i = i) and a stamped CRC.
QByteArray gateFrame(const char* senderSnHex, std::uint8_t type, std::uint8_t sub, std::uint8_t headType = 1,
                     const char* receiverSnHex = "00000000");

// A QR scan (FrameType 4, sub 0x1E) of the 14 bytes `code14` from gate `gateSn`.
QByteArray qrScan(const char* gateSn, const QByteArray& code14);

}  // namespace testframes
