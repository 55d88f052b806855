#pragma once

#include <QByteArray>

#include <cstdint>

// The fixed 64-byte frame that gates and the gateway exchange.
namespace frame {

inline constexpr qsizetype kSize = 64;

// Byte offsets.
inline constexpr int kMagic = 0;          // 0xEC 0xEC
inline constexpr int kHeadAttr = 2;
inline constexpr int kHeadType = 3;
inline constexpr int kReceiverSn = 4;     // 4 bytes
inline constexpr int kSenderSn = 8;       // 4 bytes
inline constexpr int kControl17 = 17;     // bit 0 cleared in replies
inline constexpr int kFrameType = 26;
inline constexpr int kFrameTypeSub = 27;
inline constexpr int kBody = 28;          // 32 bytes
inline constexpr int kCrc = 60;           // 4 bytes, MSB first

inline constexpr std::uint8_t kMagicByte = 0xEC;
inline constexpr std::uint8_t kOriginatedHeadAttr = 0x40;

inline constexpr std::uint8_t kTypeHousekeeping = 0x01;
inline constexpr std::uint8_t kTypeScan = 0x04;
inline constexpr std::uint8_t kSubParameters = 0x00;
inline constexpr std::uint8_t kSubFixed = 0x01;
inline constexpr std::uint8_t kSubIdentity = 0x31;
inline constexpr std::uint8_t kSubTime = 0x32;
inline constexpr std::uint8_t kSubRawScan = 0x0E;
inline constexpr std::uint8_t kSubQrScan = 0x1E;
inline constexpr std::uint8_t kQrMarker = 0xCC;  // byte 29 of a QR scan

// What the listener reads from the start of any read.
struct Header {
    QByteArray devSn;      // serial text of bytes 8-11 (shorter for short reads), empty without magic
    int headType = 0;      // byte 3, 0 without magic or when the read is too short
};
Header readHeader(const QByteArray& read);

inline std::uint8_t byteAt(const QByteArray& bytes, qsizetype i) { return static_cast<std::uint8_t>(bytes[i]); }
inline std::uint8_t* data(QByteArray& bytes) { return reinterpret_cast<std::uint8_t*>(bytes.data()); }

// First 64 bytes of a received frame with the serials exchanged and bit 0 of
// byte 17 cleared. `received` must hold at least 64 bytes.
QByteArray replySkeleton(const QByteArray& received);

// Writes the CRC-32 of bytes 0-59 into bytes 60-63 of a 64-byte frame.
void stamp(QByteArray& frame64);

// True for exactly 64 bytes whose last four are the CRC-32 of the others. The
// gateway answers frames whatever their CRC; peers that check one use this.
bool crcValid(QByteArrayView frame64);

}  // namespace frame
