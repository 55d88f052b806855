// Gate reads of any bytes through the listener into replies, in local and in
// cloud mode, on connections without a network.
//
// Input: one option byte, then reads. Options: bit 0 cloud mode, bit 1 Str
// lines, bit 2 Hex lines, bit 3 validation service on, bits 4-7 exit direction
// of gates A-D. A read: one byte whose low 2 bits pick one of four
// connections and whose high 6 bits, when all set, make the read a burst: its
// bytes repeated past 8 KiB, so that a short input makes a read of over a
// hundred frames, answered over several turns of the loop; then a 16-bit
// little-endian length and that many bytes (fewer at the end of the input).

#include "console/StateFaces.h"
#include "FuzzSurroundings.h"
#include "Require.h"
#include "ScriptedSocket.h"

#include "core/admission/AdmissionLists.h"
#include "core/admission/FrameProcessor.h"
#include "core/admission/RemoteValidator.h"
#include "core/admission/ScanAdmission.h"
#include "core/frames/DeviceFrame.h"
#include "core/gates/DeviceListener.h"
#include "relay/CloudRelay.h"
#include "support/FakeContext.h"

#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kConnections = 4;
constexpr std::size_t kBurstBytes = 8 * 1024;

// The service's answer is read by its own target; here it only has to vary:
// the code's first four bytes, little-endian, are the status, 0 accepts. With
// the top bit of the fourth byte set the answer comes on a later turn of the
// loop, so the gate's later reads wait behind it.
class ScriptedValidator final : public RemoteValidator {
public:
    void CheckCodeRemote(const QByteArray&, const QByteArray&, const QByteArray& code, std::int32_t,
                         QObject* context, Answered answered) override {
        std::uint32_t value = 0;
        for (qsizetype i = 0; i < code.size() && i < 4; ++i)
            value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[i])) << (8 * i);
        Answer answer;
        answer.status = static_cast<std::int32_t>(value & 0x7FFFFFFF);
        answer.accepted = answer.status == 0;
        answer.message = answer.accepted ? "Welcome" : "refused by the service";
        if (!(value & 0x80000000u) || !context) {
            answered(answer);
            return;
        }
        QTimer::singleShot(0, context, [answer, answered = std::move(answered)] { answered(answer); });
    }
};

// A local port that refuses every connect: bound, never listening, and held
// for the whole run so nothing else can take it.
quint16 refusingPort() {
    static QTcpSocket* const holder = [] {
        auto* socket = new QTcpSocket;
        if (!socket->bind(QHostAddress::LocalHost, 0)) {
            std::fprintf(stderr, "cannot bind a local port for the cloud links\n");
            std::abort();
        }
        return socket;
    }();
    return holder->localPort();
}

// One gateway's worth of parts, fresh for each input.
struct Gateway {
    explicit Gateway(FakeContext& fake) : state(fake.context) {
        state.LogFileName = fake.path("used-today.txt");
        state.edtServer.set("127.0.0.1");
        state.edtRemotePort.set(QByteArray::number(refusingPort()));
        state.MulitCode = "M";
        state.AdminCode = "ADMIN000000000";
        lists.mmoQRCodeAllow.setText("QR000000000001\r\nQR000000000002\r\nM0000000000003\r\n9STAFF00000004\r\n");
        lists.mmoQRCard.setText("2012345678\r\n");
        lists.mmoQRCodeIN.setText("QR000000000009\r\n");
        listener.setCloudForwarder(&relay);
    }

    GatewayState state;
    AdmissionLists lists{listsFaces(state)};
    ScriptedValidator validator;
    ScanAdmission scans{state.mmDebugTo, state, lists, validator};
    FrameProcessor processor{processorFaces(state), scans};
    DeviceListener listener{listenerFaces(state), processor};
    CloudRelay relay{relayFaces(state), listener};
};

// Every reply the gateway writes to a gate is whole frames with their CRC stamped.
void checkReplies(const QByteArray& written) {
    require(written.size() % frame::kSize == 0, "a gate got part of a frame");
    for (qsizetype at = 0; at < written.size(); at += frame::kSize) {
        const QByteArray reply = written.mid(at, frame::kSize);
        QByteArray restamped = reply;
        frame::stamp(restamped);
        require(reply == restamped, "a reply without its CRC");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startFuzzApplication();
    refusingPort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static FakeContext fake;
    const std::uint8_t options = data[0];
    const bool cloud = options & 0x01;
    {
        Gateway gateway(fake);
        gateway.state.chkUseCloud.set(cloud);
        gateway.state.chkStr.set(options & 0x02);
        gateway.state.chkHex.set(options & 0x04);
        gateway.state.chkUseAPI.set(options & 0x08);
        for (int g = 0; g < kGateCount; ++g)
            gateway.state.gates.at(static_cast<std::size_t>(g)).IsExit = (options >> (4 + g)) & 1;

        std::array<ScriptedSocket, kConnections> connections;
        std::size_t at = 1;
        while (at + 3 <= size) {
            ScriptedSocket& c = connections[data[at] % kConnections];
            const std::size_t length = std::min<std::size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
            const bool burst = (data[at] >> 2) == 0x3F && length > 0;
            const std::size_t copies = burst ? kBurstBytes / length + 1 : 1;
            at += 3;
            for (std::size_t i = 0; i < copies; ++i)
                c.arrive(QByteArrayView(data + at, static_cast<qsizetype>(length)));
            at += length;
            gateway.listener.sReceFramesReceFrame(&c);
            // Between two reads the loop turns: refused cloud connects and
            // answers that came later arrive here.
            drainEvents();
        }
        for (const ScriptedSocket& c : connections) {
            checkReplies(c.written);
            // Nothing reaches a gate in cloud mode without a connected cloud.
            require(!cloud || c.written.isEmpty(), "a reply in cloud mode");
        }
    }
    drainEvents();
    QFile::remove(fake.path("used-today.txt"));
    return 0;
}
