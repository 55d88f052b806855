#include "support/Frames.h"

#include "core/frames/DeviceFrame.h"

namespace testframes {

QByteArray gateFrame(const char* senderSnHex, std::uint8_t type, std::uint8_t sub, std::uint8_t headType,
                     const char* receiverSnHex) {
    QByteArray f(64, '\0');
    for (int i = frame::kBody; i < frame::kCrc; ++i)
        f[i] = static_cast<char>(i);
    f[0] = f[1] = static_cast<char>(0xEC);
    f[2] = 0x40;
    f[3] = static_cast<char>(headType);
    // Needs exactly 8 hex digits, as any other length would resize the frame and shift the bytes
    // behind it.
    f.replace(4, 4, QByteArray::fromHex(receiverSnHex));
    f.replace(8, 4, QByteArray::fromHex(senderSnHex));
    f[frame::kFrameType] = static_cast<char>(type);
    f[frame::kFrameTypeSub] = static_cast<char>(sub);
    // Comes last, once the fields above are set.
    frame::stamp(f);
    return f;
}

QByteArray qrScan(const char* gateSn, const QByteArray& code14) {
    QByteArray f = gateFrame(gateSn, 0x04, 0x1E);
    f.replace(32, 14, code14);
    frame::stamp(f);
    return f;
}

}  // namespace testframes
