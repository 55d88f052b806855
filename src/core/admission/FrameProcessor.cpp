#include "core/admission/FrameProcessor.h"

#include "core/admission/HousekeepingReplies.h"
#include "core/frames/DeviceFrame.h"
#include "core/frames/TextForms.h"
#include "core/state/WriteNow.h"

void FrameProcessor::ProcessDeviceFrame(QTcpSocket* c, int g, const QByteArray& r) {
    if (r.size() < frame::kSize)
        return;
    const QByteArray received = r.left(frame::kSize);
    QByteArray reply = frame::replySkeleton(received);
    const QByteArray addressedSn = textforms::serialText(QByteArrayView(received).sliced(frame::kReceiverSn, 4));
    const std::uint8_t t = frame::byteAt(received, frame::kFrameType);
    std::uint8_t s = frame::byteAt(received, frame::kFrameTypeSub);
    const GateSlot& slot = state_.gateSlots[static_cast<std::size_t>(g)];

    if (t == frame::kTypeHousekeeping)
        housekeeping::writeBody(reply, s, {slot.IsExit, state_.GateNo.text(), state_.GateName.text(), state_.now()});
    else if (t == frame::kTypeScan)
        scans_.HandleScan(received, reply, slot.IsExit, addressedSn, s);

    frame::stamp(reply);
    state_.mmDebugTo.add("Reply DevSN" + addressedSn + ",Frame=" + textforms::codeText(t) +
                         ", nFrameTypeSub=" + textforms::codeText(s));
    state_.mmDebugTo.add(textforms::hexText(reply));
    if (c)
        writeNow(*c, reply);
}
