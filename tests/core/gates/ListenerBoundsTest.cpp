/*
 * Puts the listener under load and checks its limits: unsent replies, number of connections, time
 * to the first frame, read size and turns between gates. Time limits are reached by moving the
 * fake clock, while socket work is awaited by running the event loop. The pane lines serve as
 * evidence of which connection was closed and why, so the tests note each peer's port while it is
 * still connected.
 */
#include "core/frames/TextForms.h"
#include "core/gates/GateConnection.h"
#include "core/gates/SocketTuning.h"
#include "core/state/TrafficPane.h"
#include "ListenerFixture.h"
#include "support/Frames.h"
#include "support/RawSockets.h"

#include <algorithm>

using loopback::readAtLeast;
using loopback::waitUntil;
using testframes::gateFrame;

namespace {

// The fixture clock's time as it ends a pane line; it holds only in tests that do not move the
// clock.
const QByteArray kNow = " 03-07 09:05:03";

bool hasLine(const std::vector<QByteArray>& lines, const QByteArray& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(ListenerTest, AGateThatReadsNoRepliesIsAbortedAndTheOthersKeepBeingAnswered) {
    auto good = gate();
    // A small receive window lets little data rest in the kernel, so unread replies soon pile up
    // on the listener's side.
    rawsockets::Fd silent = rawsockets::connectSmallWindow(port);
    ASSERT_TRUE(silent.valid());
    ASSERT_TRUE(waitUntil([&] { return listener.connectionCount() == 2; }));
    const QByteArray silentPeer = "127.0.0.1 " + QByteArray::number(rawsockets::localPort(silent));

    QByteArray abortLine;
    // Catches the line as it is added, so the polling below need not search a pane that grows with
    // every reply.
    QObject::connect(&state.mmDebugFrom, &TrafficPane::lineAdded, &state.mmDebugFrom, [&](const QByteArray& line) {
        if (line.startsWith("--" + silentPeer + " "))
            abortLine = line;
    });
    QByteArray burst;
    // 1024 frames of 64 bytes make 64 KiB per burst.
    for (int i = 0; i < 1024; ++i)
        burst += gateFrame("0000000E", 0x01, 0x32);
    QByteArray pending;
    int bursts = 0;
    // Every frame is answered, and the answers pile up unread.
    ASSERT_TRUE(waitUntil([&] {
        // A new burst starts only when the last one is fully sent, which keeps the frames aligned.
        // After 400 bursts, about 25 MiB, nothing more is fed and the wait can only time out.
        if (pending.isEmpty() && bursts++ < 400)
            pending = burst;
        const qsizetype taken = rawsockets::sendSome(silent, pending);
        if (taken > 0)
            pending.remove(0, taken);
        return !abortLine.isEmpty();
    }, 30000));

    ASSERT_TRUE(abortLine.startsWith("--" + silentPeer + " reads no replies, ")) << abortLine.toStdString();
    ASSERT_TRUE(abortLine.endsWith(" bytes unsent: aborted" + kNow));
    // Picks the number between the comma and the next space, as in ", 1234 bytes unsent".
    const qsizetype unsent = abortLine.mid(abortLine.indexOf(", ") + 2).split(' ').front().toLongLong();
    EXPECT_GT(unsent, GateConnection::kUnsentBound);
    EXPECT_LT(unsent, 2 * GateConnection::kUnsentBound);  // caught at the write that passed the bound
    EXPECT_TRUE(waitUntil([&] { return listener.connectionCount() == 1; }));
    EXPECT_TRUE(hasLine(paneFrom(), "Disconnect from " + silentPeer + kNow));

    send(*good, gateFrame("0000000A", 0x01, 0x32));
    EXPECT_EQ(readAtLeast(*good, 64).size(), 64);
}

// Peers that take every place a gate could have, then a gate.
struct CrowdRow {
    const char* name;
    bool oneAddress;  // all from 127.0.0.1, else each from its own 127.0.0.<2 + i>
    bool framed;      // each sends one frame (its own serial) before the next connects
    int kept;         // connections left before the gate comes
    int victim;       // the crowd member that makes room for the gate
};

// The victim is the oldest connection that may go. From one address, each connection over the
// address limit pushes out an earlier one, so the oldest left is the number opened minus that
// limit. With separate addresses nobody has been pushed out yet, and it is number 0.
const CrowdRow kCrowds[] = {
    {"idle from the gate's own address", true, false, DeviceListener::kMaxPerAddress,
     DeviceListener::kMaxConnections - DeviceListener::kMaxPerAddress},
    {"idle from other addresses", false, false, DeviceListener::kMaxConnections, 0},
    // The first four take the slots and stay; the oldest after them gives way.
    {"answered from other addresses", false, true, DeviceListener::kMaxConnections, kGateCount},
};

TEST_F(ListenerTest, ACrowdOfConnectionsNeverKeepsAGateOut) {
    for (const CrowdRow& row : kCrowds) {
        SCOPED_TRACE(row.name);
        // Serials from the previous row would otherwise keep the slots taken.
        for (int slot = 0; slot < kGateCount; ++slot)
            state.gates.assign(slot, {});
        listener.close();
        ASSERT_TRUE(listener.open());
        const auto accepted = [&] {
            const auto from = paneFrom();
            return std::count_if(from.begin(), from.end(), [](const QByteArray& l) { return l.startsWith("Accept "); });
        };
        // The pane keeps its lines from row to row, so accepts are counted from here.
        const auto acceptedBefore = accepted();

        std::vector<std::unique_ptr<QTcpSocket>> crowd;
        QByteArrayList peers;  // "<address> <port>" of each, read while it is connected
        for (int i = 0; i < DeviceListener::kMaxConnections; ++i) {
            const QHostAddress source(row.oneAddress ? QStringLiteral("127.0.0.1") : QStringLiteral("127.0.0.%1").arg(2 + i));
            crowd.push_back(loopback::connectFrom(source, port));
            ASSERT_TRUE(crowd.back());
            peers << source.toString().toLatin1() + " " + QByteArray::number(crowd.back()->localPort());
            if (row.framed) {
                // Counting up from 0x10000000 gives each peer its own serial of eight hex digits;
                // i = 10 sends 1000000a.
                crowd.back()->write(gateFrame(QByteArray::number(0x10000000 + i, 16).constData(), 0x01, 0x32));
                // Waiting for each reply before the next connect makes the first four peers take
                // the slots in order.
                ASSERT_EQ(readAtLeast(*crowd.back(), 64).size(), 64) << i;
            }
        }
        // Waiting for the count alone could end too early, as it may reach the limit while later
        // connects are still queued.
        ASSERT_TRUE(waitUntil([&] {
            return accepted() == acceptedBefore + DeviceListener::kMaxConnections && listener.connectionCount() == row.kept;
        }));

        auto g = loopback::connectFrom(QHostAddress(QStringLiteral("127.0.0.1")), port);
        ASSERT_TRUE(g);
        g->write(gateFrame("0000000A", 0x01, 0x32));
        EXPECT_EQ(readAtLeast(*g, 64, 1000).size(), 64);

        EXPECT_TRUE(hasLine(paneFrom(), "--" + peers.at(row.victim) + " closed to make room for 127.0.0.1 " +
                                            QByteArray::number(g->localPort()) + kNow));
        // One went and one came, so the total stays the same.
        EXPECT_EQ(listener.connectionCount(), row.kept);
        // In the framed row the newcomer gets an answer but no slot: the four holders keep theirs
        // and stay connected.
        for (int slot = 0; slot < kGateCount && row.framed; ++slot) {
            EXPECT_TRUE(listener.connectionOf(slot)) << slot;
            EXPECT_EQ(crowd.at(static_cast<std::size_t>(slot))->state(), QAbstractSocket::ConnectedState) << slot;
        }
        listener.close();
    }
}

TEST_F(ListenerTest, AConnectionThatSendsNoWholeFrameIsClosedTenSecondsAfterItsAccept) {
    auto silent = gate();
    auto partial = gate();
    // Read now: a closed socket forgets its port.
    const quint16 latePorts[] = {silent->localPort(), partial->localPort()};
    send(*partial, gateFrame("0000000B", 0x01, 0x32).left(63));  // takes a slot, but is no whole frame
    auto answered = gate();
    send(*answered, gateFrame("0000000A", 0x01, 0x32));
    ASSERT_EQ(readAtLeast(*answered, 64).size(), 64);

    // One millisecond before the limit, which must not count as late yet.
    fake.clock.advanceMs(DeviceListener::kFirstFrameWithinMs - 1);
    auto newcomer = gate();  // its accept looks at the others: none is late yet
    EXPECT_EQ(listener.connectionCount(), 4);

    fake.clock.advanceMs(1);
    // Nobody connects after this step, so the listener has to find the late ones without a new
    // accept. The answered gate and the newcomer remain.
    ASSERT_TRUE(waitUntil([&] { return listener.connectionCount() == 2; }));
    for (const quint16 late : latePorts)
        EXPECT_TRUE(hasLine(paneFrom(), "--127.0.0.1 " + QByteArray::number(late) +
                                            " sent no frame within 10 s: closed 03-07 09:05:13"));
    EXPECT_TRUE(waitUntil([&] { return silent->state() == QAbstractSocket::UnconnectedState; }));
    send(*answered, gateFrame("0000000A", 0x01, 0x32));
    EXPECT_EQ(readAtLeast(*answered, 64).size(), 64);
}

TEST_F(ListenerTest, GateConnectionsProbeAnIdlePeer) {
    auto g = gate();
    send(*g, gateFrame("0000000A", 0x01, 0x32));
    // The frame gave this gate slot 0, which leads to the listener's end of the connection; the
    // options are then read from its descriptor.
    const QTcpSocket* c = listener.connectionOf(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(rawsockets::keepAliveOf(c->socketDescriptor()), (rawsockets::KeepAlive{1, 60, 10, 3}));
}

TEST_F(ListenerTest, ALargeBurstIsTakenInReadsOfAtMost64KiBAndLoggedCut) {
    state.chkUseCloud.set(true);
    auto g = gate();
    QByteArray burst = gateFrame("0000000A", 0x04, 0x1E);
    burst.resize(2 * sockettuning::kReadBufferBytes);
    // resize leaves the new bytes unset, so all of them are filled. As 251 does not divide the
    // read size, a lost or repeated block shows: byte 65536 holds 25, not 0.
    for (qsizetype i = 64; i < burst.size(); ++i)
        burst[i] = static_cast<char>(i % 251);
    g->write(burst);
    g->flush();

    QByteArray relayed;
    ASSERT_TRUE(waitUntil([&] {
        // Rebuilt from nothing on each poll, since the calls seen before are still in the list.
        relayed.clear();
        for (const auto& call : cloud.calls)
            relayed += call.bytes;
        return relayed.size() >= burst.size();
    }));
    EXPECT_EQ(relayed, burst);
    EXPECT_GE(cloud.calls.size(), 2u);
    for (const auto& call : cloud.calls) {
        EXPECT_LE(call.bytes.size(), sockettuning::kReadBufferBytes);
        // Later reads begin in the filler and carry no header, yet the connection still holds the
        // slot it took with the first.
        EXPECT_TRUE(call.holdsSlot);
    }

    // Each read's hex line is cut to the pane's cap and says how long it was.
    std::vector<qsizetype> hexLines;
    const auto from = paneFrom();
    for (std::size_t i = 0; i + 1 < from.size(); ++i)
        if (from[i].startsWith("  --Hex, DevSN="))
            hexLines.push_back(paneLineBytes(from[i + 1]));
    ASSERT_EQ(hexLines.size(), cloud.calls.size());
    // Two leading spaces and two digits a byte: a full read of 65536 bytes counts as 131074,
    // although the stored line is shorter.
    for (std::size_t i = 0; i < hexLines.size(); ++i)
        EXPECT_EQ(hexLines[i], 2 + 2 * cloud.calls[i].bytes.size());
    // The 32 extra bytes leave room for the note about the full length.
    for (const QByteArray& line : from)
        EXPECT_LE(line.size(), TrafficPane::kLineCap + 32);
    EXPECT_TRUE(hasLine(from, TrafficPane::capped("  " + textforms::hexText(cloud.calls[0].bytes))));
}

TEST_F(ListenerTest, ABurstOfFramesIsAnsweredInTurnsSoAnotherGateIsNotKeptWaiting) {
    auto busy = gate();
    auto other = gate();
    QByteArray burst;
    // The burst uses sub type 00 and the other gate 32, so the pane lines below tell whose reply
    // was written.
    for (int i = 0; i < 1024; ++i)
        burst += gateFrame("0000000E", 0x01, 0x00);
    // Stays at -1 until the other gate's reply is logged, so zero can mean that it came before any
    // of the burst.
    int busyRepliesBeforeOther = -1;
    int busyReplies = 0;
    QObject::connect(&state.mmDebugTo, &TrafficPane::lineAdded, &state.mmDebugTo, [&](const QByteArray& line) {
        if (line.endsWith("nFrameTypeSub=00"))
            ++busyReplies;
        else if (line.endsWith("nFrameTypeSub=32") && busyRepliesBeforeOther < 0)
            busyRepliesBeforeOther = busyReplies;
    });
    busy->write(burst);
    busy->flush();
    other->write(gateFrame("0000000B", 0x01, 0x32));
    other->flush();

    ASSERT_EQ(readAtLeast(*other, 64).size(), 64);
    // Answered between two turns of the burst, not after all of it.
    EXPECT_GE(busyRepliesBeforeOther, 0);
    // Half of the 1024 frames: the other gate must be served well before the burst is done.
    EXPECT_LT(busyRepliesBeforeOther, 512);
    // Taking turns must not lose anything: the busy gate still gets all 1024 replies.
    const QByteArray replies = readAtLeast(*busy, burst.size());
    ASSERT_EQ(replies.size(), burst.size());
    for (qsizetype i = 0; i < replies.size(); i += 64)
        ASSERT_EQ(static_cast<std::uint8_t>(replies[i + 27]), 0x00) << "reply " << i / 64;
}

TEST_F(ListenerTest, FramesSentWhileAScanWaitsStayInTheSocketAndAreAllAnsweredInOrderAfterIt) {
    // The fake now keeps the scan's answer back until the test calls the entry in scans.held.
    scans.hold = true;
    auto g = gate();
    g->write(gateFrame("0000000E", 0x04, 0x1E));
    g->flush();
    ASSERT_TRUE(waitUntil([&] { return scans.calls == 1; }));
    // Three times what the gateway holds for a connection: the rest waits in the socket and the kernel.
    constexpr int kLater = 3 * 1024 + 17;
    QByteArray later;
    for (int i = 0; i < kLater; ++i)
        later += gateFrame("0000000E", 0x01, i % 2 ? 0x32 : 0x00);
    g->write(later);
    loopback::spin(300);
    // Later frames need no scan themselves but still wait, because replies must leave in the order
    // of the requests.
    EXPECT_EQ(g->bytesAvailable(), 0);

    // Gives the held answer, which releases the scan's reply and then the frames queued behind it.
    scans.held.front()();
    const QByteArray replies = readAtLeast(*g, (kLater + 1) * 64, 10000);
    ASSERT_EQ(replies.size(), (kLater + 1) * 64);
    EXPECT_EQ(static_cast<std::uint8_t>(replies[28]), 0x50);  // the scan's, marked
    // Reply 0 belongs to the scan, so later frame i is answered by reply i + 1.
    for (int i = 0; i < kLater; ++i)
        ASSERT_EQ(static_cast<std::uint8_t>(replies[(i + 1) * 64 + 27]), i % 2 ? 0x32 : 0x00) << "reply " << i + 1;
}

}  // namespace
