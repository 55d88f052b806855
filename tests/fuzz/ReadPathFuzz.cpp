// Gate reads of any bytes through the gateway's read path into replies: split
// frames, the header reading, the gate table, the frame decision and the scan
// decision against real list files, all through their narrow faces and
// without a socket.
//
// Input: one option byte, then reads. Options: bit 3 validation service on,
// bits 4-7 exit direction of gates A-D. A read: one byte whose low 2 bits pick
// one of four connections and whose high 6 bits, when all set, make the read a
// burst: its bytes repeated past 1 KiB, so that a short input makes a read of
// over a dozen frames, answered in order while some wait for the service;
// then a 16-bit little-endian length and that many bytes (fewer at the end of
// the input). Only an input's first burst is repeated: more and longer ones
// only repeat the same work and slow the search.

#include "FuzzSurroundings.h"
#include "Require.h"

#include "console/StateFaces.h"
#include "core/admission/RemoteValidator.h"
#include "core/admission/ScanAdmission.h"
#include "core/frames/DeviceFrame.h"
#include "core/gates/FrameAssembler.h"
#include "support/FakeContext.h"

#include <QFile>
#include <QTimer>

#include <array>
#include <cstdint>

namespace {

constexpr int kConnections = 4;
constexpr std::size_t kBurstBytes = 1024;

// The service's answer is read by its own target; here it only has to vary:
// the code's first four bytes, little-endian, are the status, 0 accepts. With
// the top bit of the fourth byte set the answer comes on a later turn of the
// loop.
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

// What the listener keeps per connection, and what the gate got back.
struct Connection {
    FrameAssembler assembler;
    int slot = -1;  // the slot its gate holds
    QByteArray written;
    QObject waits;  // context of its scans that wait for the service
};

// One gateway's worth of parts, fresh for each input.
struct Gateway {
    explicit Gateway(FakeContext& fake) : state(fake.context) {
        state.LogFileName = fake.path("used-today.txt");
        state.MulitCode = "M";
        state.AdminCode = "ADMIN000000000";
        lists.mmoQRCodeAllow.setText("QR000000000001\r\nQR000000000002\r\nM0000000000003\r\n9STAFF00000004\r\n");
        lists.mmoQRCard.setText("2012345678\r\n");
        lists.mmoQRCodeIN.setText("QR000000000009\r\n");
    }

    // One read of connection `c`, answered frame by frame as the listener does.
    void read(Connection& c, int index, const QByteArray& bytes) {
        const QDateTime now = state.now();
        const QByteArray frames = c.assembler.join(bytes, now);
        const frame::Header header = frame::readHeader(frames);
        if (!header.devSn.isEmpty()) {
            const int claimed = state.gates.claim(header.devSn, index, header.headType);
            if (claimed >= 0)
                c.slot = claimed;
        }
        for (qsizetype at = 0; at + frame::kSize <= frames.size(); at += frame::kSize)
            processor.ProcessDeviceFrame(c.slot, frames.mid(at, frame::kSize), state.mmDebugTo, &c.waits,
                                         [&c](const QByteArray& reply, const FrameProcessor::ReplyLines&) {
                                             c.written += reply;
                                         });
        c.assembler.keepTail(frames, now);
    }

    GatewayState state;
    AdmissionLists lists{listsFaces(state)};
    ScriptedValidator validator;
    ScanAdmission scans{state, lists, validator};
    FrameProcessor processor{processorFaces(state), scans};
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static FakeContext fake;
    const std::uint8_t options = data[0];
    {
        Gateway gateway(fake);
        gateway.state.chkUseAPI.set(options & 0x08);
        for (int g = 0; g < kGateCount; ++g)
            gateway.state.gates.setExit(g, (options >> (4 + g)) & 1);

        std::array<Connection, kConnections> connections;
        std::size_t at = 1;
        bool burstDone = false;
        while (at + 3 <= size) {
            const int index = data[at] % kConnections;
            const std::size_t length = std::min<std::size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
            const bool burst = (data[at] >> 2) == 0x3F && length > 0 && !burstDone;
            burstDone = burstDone || burst;
            const std::size_t copies = burst ? kBurstBytes / length + 1 : 1;
            at += 3;
            QByteArray bytes;
            for (std::size_t i = 0; i < copies; ++i)
                bytes.append(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(length));
            at += length;
            gateway.read(connections[static_cast<std::size_t>(index)], index, bytes);
            // Between two reads the loop turns: answers that came later arrive here.
            drainEvents();
        }
        for (const Connection& c : connections)
            checkReplies(c.written);
        gateway.lists.finishSaves();
    }
    drainEvents();
    QFile::remove(fake.path("used-today.txt"));
    return 0;
}
