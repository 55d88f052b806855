#include "core/admission/FrameProcessor.h"

#include "core/admission/HousekeepingReplies.h"
#include "core/frames/DeviceFrame.h"
#include "core/frames/TextForms.h"
#include "core/state/WriteNow.h"

#include <QPointer>

#include <utility>

void FrameProcessor::ProcessDeviceFrame(QTcpSocket* c, int g, const QByteArray& r, std::function<void()> answered,
                                        QObject* context) {
    if (r.size() < frame::kSize) {
        if (answered)
            answered();
        return;
    }
    const QByteArray received = r.left(frame::kSize);
    QByteArray reply = frame::replySkeleton(received);
    const QByteArray addressedSn = textforms::serialText(QByteArrayView(received).sliced(frame::kReceiverSn, 4));
    const std::uint8_t t = frame::byteAt(received, frame::kFrameType);
    const std::uint8_t s = frame::byteAt(received, frame::kFrameTypeSub);
    const GateSlot& slot = state_.gateSlots[static_cast<std::size_t>(g)];

    const auto send = [this, connection = QPointer<QTcpSocket>(c), addressedSn, t,
                       answered = std::move(answered)](QByteArray built, std::uint8_t shown) {
        frame::stamp(built);
        state_.mmDebugTo.add("Reply DevSN" + addressedSn + ",Frame=" + textforms::codeText(t) +
                             ", nFrameTypeSub=" + textforms::codeText(shown));
        state_.mmDebugTo.add(textforms::hexText(built));
        if (connection && answered)
            connection->write(built);
        else if (connection)
            writeNow(*connection, built);
        if (answered)
            answered();
    };
    if (t == frame::kTypeScan) {
        scans_.HandleScan(received, std::move(reply), slot.IsExit, addressedSn, s, context ? context : c, send);
        return;
    }
    if (t == frame::kTypeHousekeeping)
        housekeeping::writeBody(reply, s, {slot.IsExit, state_.GateNo.text(), state_.GateName.text(), state_.now()});
    send(std::move(reply), s);
}
