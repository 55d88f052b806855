/*
 * Fills a zeroed frame field by field and returns early, before any header byte is set, when the
 * serial does not parse. The stamp comes last because the CRC has to match the finished bytes.
 */
#include "core/gates/PushFrame.h"

#include "core/frames/DeviceFrame.h"
#include "core/text/IntegerText.h"

namespace pushframe {

std::optional<QByteArray> build(const QByteArray& devSn, int headType, QByteArray& badNumber) {
    QByteArray f(frame::kSize, '\0');
    for (int i = 0; i < 4; ++i) {
        // For serial "12AB34CD", i = 1 gives "0x0AB", stored as byte 171. The extra 0 keeps the
        // text a number when the pair is missing.
        const QByteArray text = "0x0" + devSn.mid(2 * i, 2);
        const auto value = toInteger(text);
        if (!value) {
            badNumber = text;
            return std::nullopt;
        }
        f[frame::kReceiverSn + i] = static_cast<char>(*value);
    }
    f[frame::kMagic] = static_cast<char>(frame::kMagicByte);
    f[frame::kMagic + 1] = static_cast<char>(frame::kMagicByte);
    f[frame::kHeadAttr] = static_cast<char>(frame::kOriginatedHeadAttr);
    f[frame::kHeadType] = static_cast<char>(headType & 0xFF);
    f.replace(frame::kSenderSn, 4, QByteArray(4, '\xFF'));
    // Control bytes 12-25 as the gates expect them in an open command.
    f[12] = 0x01;
    f[17] = 0x02;
    f[19] = '\xFF';
    f[21] = 0x07;
    f[frame::kFrameType] = static_cast<char>(frame::kTypeScan);
    f[frame::kFrameTypeSub] = static_cast<char>(frame::kSubQrScan);
    frame::stamp(f);
    return f;
}

}  // namespace pushframe
