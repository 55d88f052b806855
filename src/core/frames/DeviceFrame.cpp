/*
 * Reads who sent a frame, turns the frame into the start of its reply, and writes or checks the
 * CRC. Call stamp last: replySkeleton copies the received trailer, which no longer fits once bytes
 * have changed.
 */
#include "core/frames/DeviceFrame.h"

#include "core/frames/Crc32.h"
#include "core/frames/TextForms.h"

#include <QtEndian>

#include <algorithm>

namespace frame {

Header readHeader(const QByteArray& read) {
    Header h;
    if (read.size() < 2 || byteAt(read, 0) != kMagicByte || byteAt(read, 1) != kMagicByte)
        return h;
    // A read of 10 bytes still yields a serial, of 4 digits from bytes 8 and 9.
    if (read.size() > kSenderSn)
        h.devSn = textforms::serialText(QByteArrayView(read).sliced(kSenderSn));
    if (read.size() > kHeadType)
        h.headType = byteAt(read, kHeadType);
    return h;
}

QByteArray replySkeleton(const QByteArray& received) {
    QByteArray reply = received.left(kSize);
    std::swap_ranges(reply.begin() + kReceiverSn, reply.begin() + kReceiverSn + 4, reply.begin() + kSenderSn);
    reply[kControl17] = static_cast<char>(byteAt(reply, kControl17) & 0xFE);
    return reply;
}

void stamp(QByteArray& frame64) {
    StampFrameCrc(data(frame64), static_cast<std::int16_t>(kSize));
}

bool crcValid(QByteArrayView frame64) {
    if (frame64.size() != kSize)
        return false;
    return crc32(reinterpret_cast<const std::uint8_t*>(frame64.data()), kCrc) ==
           qFromBigEndian<std::uint32_t>(frame64.data() + kCrc);
}

}  // namespace frame
