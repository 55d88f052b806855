#include "core/admission/FrameProcessor.h"

#include "core/frames/DeviceFrame.h"
#include "core/frames/TextForms.h"

#include <algorithm>
#include <utility>

QByteArray housekeepingReply(const QByteArray& received, const housekeeping::GateFacts& facts) {
    QByteArray reply = frame::replySkeleton(received);
    const std::uint8_t t = frame::byteAt(received, frame::kFrameType);
    if (t == frame::kTypeHousekeeping)
        housekeeping::writeBody(reply, frame::byteAt(received, frame::kFrameTypeSub), facts);
    // Stamped after the body is written, because the CRC has to match the final bytes.
    frame::stamp(reply);
    return reply;
}

std::array<QByteArray, 2> replyLines(const QByteArray& received, std::uint8_t shownSub, const QByteArray& reply) {
    const QByteArray addressedSn = textforms::serialText(QByteArrayView(received).sliced(frame::kReceiverSn, 4));
    return {"Reply DevSN" + addressedSn + ",Frame=" + textforms::codeText(frame::byteAt(received, frame::kFrameType)) +
                ", nFrameTypeSub=" + textforms::codeText(shownSub),
            textforms::hexText(reply)};
}

void FrameProcessor::ProcessDeviceFrame(int g, const QByteArray& r, PaneSink& scanLines, QObject* context,
                                        Replied replied) {
    if (r.size() < frame::kSize) {
        replied({}, {});
        return;
    }
    const QByteArray received = r.left(frame::kSize);
    // A connection without a slot has gate A's direction.
    const int isExit = faces_.gates.at(std::max(g, 0)).IsExit;
    const auto answer = [received, replied = std::move(replied)](const QByteArray& reply, std::uint8_t shown) {
        replied(reply, replyLines(received, shown, reply));
    };
    const std::uint8_t s = frame::byteAt(received, frame::kFrameTypeSub);
    if (frame::byteAt(received, frame::kFrameType) != frame::kTypeScan) {
        answer(housekeepingReply(received, {isExit, faces_.GateNo.text(), faces_.GateName.text(), faces_.clock.now()}),
               s);
        return;
    }
    const QByteArray addressedSn = textforms::serialText(QByteArrayView(received).sliced(frame::kReceiverSn, 4));
    scans_.HandleScan(received, frame::replySkeleton(received), g, isExit, addressedSn, s, scanLines, context,
                      [answer](QByteArray reply, std::uint8_t shown) {
                          frame::stamp(reply);
                          answer(reply, shown);
                      });
}
