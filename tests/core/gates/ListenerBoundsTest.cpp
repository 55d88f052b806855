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

const QByteArray kNow = " 03-07 09:05:03";

bool hasLine(const std::vector<QByteArray>& lines, const QByteArray& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(ListenerTest, AGateThatReadsNoRepliesIsAbortedAndTheOthersKeepBeingAnswered) {
    auto good = gate();
    rawsockets::Fd silent = rawsockets::connectSmallWindow(port);
    ASSERT_TRUE(silent.valid());
    ASSERT_TRUE(waitUntil([&] { return listener.connectionCount() == 2; }));
    const QByteArray silentPeer = "127.0.0.1 " + QByteArray::number(rawsockets::localPort(silent));

    QByteArray abortLine;
    QObject::connect(&state.mmDebugFrom, &TrafficPane::lineAdded, &state.mmDebugFrom, [&](const QByteArray& line) {
        if (line.startsWith("--" + silentPeer + " "))
            abortLine = line;
    });
    QByteArray burst;
    for (int i = 0; i < 1024; ++i)
        burst += gateFrame("0000000E", 0x01, 0x32);
    QByteArray pending;
    int bursts = 0;
    // Every frame is answered, and the answers pile up unread.
    ASSERT_TRUE(waitUntil([&] {
        if (pending.isEmpty() && bursts++ < 400)
            pending = burst;
        const qsizetype taken = rawsockets::sendSome(silent, pending);
        if (taken > 0)
            pending.remove(0, taken);
        return !abortLine.isEmpty();
    }, 30000));

    ASSERT_TRUE(abortLine.startsWith("--" + silentPeer + " reads no replies, ")) << abortLine.toStdString();
    ASSERT_TRUE(abortLine.endsWith(" bytes unsent: aborted" + kNow));
    const qsizetype unsent = abortLine.mid(abortLine.indexOf(", ") + 2).split(' ').front().toLongLong();
    EXPECT_GT(unsent, GateConnection::kUnsentBound);
    EXPECT_LT(unsent, 2 * GateConnection::kUnsentBound);  // caught at the write that passed the bound
    EXPECT_TRUE(waitUntil([&] { return listener.connectionCount() == 1; }));
    EXPECT_TRUE(hasLine(paneFrom(), "Disconnect from " + silentPeer + kNow));

    send(*good, gateFrame("0000000A", 0x01, 0x32));
    EXPECT_EQ(readAtLeast(*good, 64).size(), 64);
}

TEST_F(ListenerTest, ConnectionsBeyondTheCapAreClosedAtOnceAndAFreedPlaceIsUsedAgain) {
    std::vector<std::unique_ptr<QTcpSocket>> gates;
    for (int i = 0; i < DeviceListener::kMaxConnections; ++i)
        gates.push_back(gate());
    ASSERT_EQ(listener.connectionCount(), DeviceListener::kMaxConnections);

    // A plain socket: the close may come before a QTcpSocket would report itself connected.
    rawsockets::Fd extra = rawsockets::connectSmallWindow(port);
    ASSERT_TRUE(extra.valid());
    QByteArray got;
    EXPECT_TRUE(waitUntil([&] { return !rawsockets::readSome(extra, got); }));
    const QByteArray extraPeer = "127.0.0.1 " + QByteArray::number(rawsockets::localPort(extra));
    EXPECT_TRUE(hasLine(paneFrom(), "--Too many device connections (64), " + extraPeer + " closed" + kNow));
    EXPECT_EQ(listener.connectionCount(), DeviceListener::kMaxConnections);
    // The refused one never counted: none of its lines but the one above.
    EXPECT_FALSE(hasLine(paneFrom(), "Accept " + extraPeer + kNow));

    gates.front()->abort();
    ASSERT_TRUE(waitUntil([&] { return listener.connectionCount() == DeviceListener::kMaxConnections - 1; }));
    auto again = gate();
    send(*again, gateFrame("0000000A", 0x01, 0x32));
    EXPECT_EQ(readAtLeast(*again, 64).size(), 64);
}

TEST_F(ListenerTest, GateConnectionsProbeAnIdlePeer) {
    auto g = gate();
    send(*g, gateFrame("0000000A", 0x01, 0x32));
    const QTcpSocket* c = listener.connectionOf(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(rawsockets::keepAliveOf(c->socketDescriptor()), (rawsockets::KeepAlive{1, 60, 10, 3}));
}

TEST_F(ListenerTest, ALargeBurstIsTakenInReadsOfAtMost64KiBAndLoggedCut) {
    state.chkUseCloud.set(true);
    auto g = gate();
    QByteArray burst = gateFrame("0000000A", 0x04, 0x1E);
    burst.resize(2 * sockettuning::kReadBufferBytes);
    for (qsizetype i = 64; i < burst.size(); ++i)
        burst[i] = static_cast<char>(i % 251);
    g->write(burst);
    g->flush();

    QByteArray relayed;
    ASSERT_TRUE(waitUntil([&] {
        relayed.clear();
        for (const auto& call : cloud.calls)
            relayed += call.bytes;
        return relayed.size() >= burst.size();
    }));
    EXPECT_EQ(relayed, burst);
    EXPECT_GE(cloud.calls.size(), 2u);
    for (const auto& call : cloud.calls) {
        EXPECT_LE(call.bytes.size(), sockettuning::kReadBufferBytes);
        EXPECT_TRUE(call.holdsSlot);
    }

    // Each read's hex line is cut to the pane's cap and says how long it was.
    std::vector<qsizetype> hexLines;
    const auto from = paneFrom();
    for (std::size_t i = 0; i + 1 < from.size(); ++i)
        if (from[i].startsWith("  --Hex, DevSN="))
            hexLines.push_back(paneLineBytes(from[i + 1]));
    ASSERT_EQ(hexLines.size(), cloud.calls.size());
    for (std::size_t i = 0; i < hexLines.size(); ++i)
        EXPECT_EQ(hexLines[i], 2 + 2 * cloud.calls[i].bytes.size());
    for (const QByteArray& line : from)
        EXPECT_LE(line.size(), TrafficPane::kLineCap + 32);
    EXPECT_TRUE(hasLine(from, TrafficPane::capped("  " + textforms::hexText(cloud.calls[0].bytes))));
}

TEST_F(ListenerTest, ABurstOfFramesIsAnsweredInTurnsSoAnotherGateIsNotKeptWaiting) {
    auto busy = gate();
    auto other = gate();
    QByteArray burst;
    for (int i = 0; i < 1024; ++i)
        burst += gateFrame("0000000E", 0x01, 0x00);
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
    EXPECT_LT(busyRepliesBeforeOther, 512);
    const QByteArray replies = readAtLeast(*busy, burst.size());
    ASSERT_EQ(replies.size(), burst.size());
    for (qsizetype i = 0; i < replies.size(); i += 64)
        ASSERT_EQ(static_cast<std::uint8_t>(replies[i + 27]), 0x00) << "reply " << i / 64;
}

TEST_F(ListenerTest, FramesSentWhileAScanWaitsStayInTheSocketAndAreAllAnsweredInOrderAfterIt) {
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
    EXPECT_EQ(g->bytesAvailable(), 0);

    scans.held.front()();
    const QByteArray replies = readAtLeast(*g, (kLater + 1) * 64, 10000);
    ASSERT_EQ(replies.size(), (kLater + 1) * 64);
    EXPECT_EQ(static_cast<std::uint8_t>(replies[28]), 0x50);  // the scan's, marked
    for (int i = 0; i < kLater; ++i)
        ASSERT_EQ(static_cast<std::uint8_t>(replies[(i + 1) * 64 + 27]), i % 2 ? 0x32 : 0x00) << "reply " << i + 1;
}

}  // namespace
