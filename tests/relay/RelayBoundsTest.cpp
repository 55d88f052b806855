#include "core/gates/SocketTuning.h"
#include "RelayFixture.h"
#include "support/Frames.h"
#include "support/RawSockets.h"

#include <cstdio>
#include <numeric>

using loopback::readAtLeast;
using loopback::waitUntil;
using testframes::gateFrame;

namespace {

TEST_F(RelayTest, CloudLinksProbeAnIdleServerAndReadAtMost64KiBAtATime) {
    ASSERT_TRUE(serve());
    auto a = relayedGate("0000000A");
    ASSERT_TRUE(a.link);
    ASSERT_TRUE(waitUntil([&] { return relay->link(0).state() == QAbstractSocket::ConnectedState; }));
    EXPECT_EQ(rawsockets::keepAliveOf(relay->link(0).socketDescriptor()), (rawsockets::KeepAlive{1, 60, 10, 3}));

    QByteArray burst(2 * sockettuning::kReadBufferBytes, '\0');
    for (qsizetype i = 0; i < burst.size(); ++i)
        burst[i] = static_cast<char>(i % 253);
    state.mmDebugTo.clear();
    a.link->socket->write(burst);
    a.link->socket->flush();
    EXPECT_EQ(readAtLeast(*a.gate, burst.size()), burst);

    // With Str on, each cloud read is logged as one text line after its "--From Cloud" line.
    std::vector<qsizetype> reads;
    const auto to = paneTo();
    for (std::size_t i = 0; i + 1 < to.size(); ++i)
        if (to[i].startsWith("--From Cloud"))
            reads.push_back(paneLineBytes(to[i + 1]));
    EXPECT_GE(reads.size(), 2u);
    EXPECT_EQ(std::accumulate(reads.begin(), reads.end(), qsizetype{0}), burst.size());
    for (const qsizetype read : reads)
        EXPECT_LE(read, sockettuning::kReadBufferBytes);
}

// Read `i` of a gate: its number first, so that what reaches the cloud can be told apart.
QByteArray numberedRead(int i, qsizetype size) {
    QByteArray read(size, static_cast<char>('a' + i % 26));
    const QByteArray number = QByteArray::number(i).rightJustified(6, '0');
    read.replace(0, number.size(), number);
    return read;
}

// Gate A relayed to a cloud that accepts and never reads: the server's end
// stays in its accept queue, connected and unread.
class DeafCloudTest : public RelayTest {
protected:
    rawsockets::Fd silentCloud;
    std::unique_ptr<QTcpSocket> a;
    const QByteArray firstFrame = gateFrame("0000000A", 0x01, 0x00);

    void SetUp() override {
        RelayTest::SetUp();
        quint16 cloudPort = 0;
        silentCloud = rawsockets::listenSmallWindow(cloudPort);
        ASSERT_TRUE(silentCloud.valid());
        pointAt(cloudPort);
        state.chkStr.set(false);
        state.chkHex.set(false);
        a = gate();
        send(*a, firstFrame);
        ASSERT_TRUE(waitUntil([&] { return relay->link(0).state() == QAbstractSocket::ConnectedState; }));
    }
};

TEST_F(DeafCloudTest, ALinkWhoseServerStopsReadingDropsItsOldestWholeReads) {
    constexpr qsizetype kRead = 8000;
    std::vector<QByteArray> reads{firstFrame};

    qsizetype droppedByLines = 0;
    QObject::connect(&state.mmDebugFrom, &TrafficPane::lineAdded, &state.mmDebugFrom, [&](const QByteArray& line) {
        long long n = 0;
        if (std::sscanf(line.constData(), "  --Cloud link A not reading, oldest %lld bytes dropped", &n) == 1)
            droppedByLines += n;
    });
    qsizetype mostUnsent = 0;
    for (int i = 1; i < 600 && droppedByLines < 4 * CloudRelay::kQueueBound; ++i) {
        reads.push_back(numberedRead(i, kRead));
        a->write(reads.back());
        a->flush();
        // One gate read at a time: wait until the relay has had it.
        ASSERT_TRUE(waitUntil([&] { return a->bytesToWrite() == 0; }));
        loopback::spin(2);
        mostUnsent = std::max(mostUnsent, relay->link(0).bytesToWrite());
    }
    ASSERT_GT(droppedByLines, 0);
    EXPECT_LE(mostUnsent, CloudRelay::kQueueBound);

    // The server reads at last: the oldest reads, then the newest ones, each whole.
    rawsockets::Fd end = rawsockets::acceptOne(silentCloud);
    ASSERT_TRUE(end.valid());
    QByteArray got;
    ASSERT_TRUE(waitUntil([&] {
        rawsockets::readSome(end, got);
        return got.endsWith(reads.back());
    }, 10000));
    std::size_t first = 0;
    qsizetype at = 0;
    while (first < reads.size() && got.mid(at, reads[first].size()) == reads[first])
        at += reads[first++].size();
    std::size_t last = reads.size();
    qsizetype tail = got.size();
    while (last > first && tail - reads[last - 1].size() >= at &&
           got.mid(tail - reads[last - 1].size(), reads[last - 1].size()) == reads[last - 1])
        tail -= reads[--last].size();
    EXPECT_EQ(tail, at) << "the middle of a read arrived";
    EXPECT_GT(last, first);
    qsizetype dropped = 0;
    for (std::size_t i = first; i < last; ++i)
        dropped += reads[i].size();
    EXPECT_EQ(dropped, droppedByLines);
}

TEST_F(DeafCloudTest, ReadsLeftUnsentWhenALinkDropsAreNotReplayedToTheNextServer) {
    bool dropping = false;
    QByteArray lostLine;
    QObject::connect(&state.mmDebugFrom, &TrafficPane::lineAdded, &state.mmDebugFrom, [&](const QByteArray& line) {
        dropping = dropping || line.startsWith("  --Cloud link A not reading");
        if (line.startsWith("  --Cloud link A lost, "))
            lostLine = line;
    });
    for (int i = 1; i < 600 && !dropping; ++i) {
        a->write(numberedRead(i, 8000));
        a->flush();
        ASSERT_TRUE(waitUntil([&] { return a->bytesToWrite() == 0; }));
        loopback::spin(2);
    }
    ASSERT_TRUE(dropping);

    // The server goes (its queued connection is reset) and another takes its place.
    silentCloud = rawsockets::Fd();
    ASSERT_TRUE(waitUntil([&] { return relay->link(0).state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(lostLine.endsWith(" bytes not relayed")) << lostLine.toStdString();
    ASSERT_TRUE(serve());
    const QByteArray fresh = gateFrame("0000000A", 0x01, 0x32);
    send(*a, fresh);
    // Only what the gate sent after the change: old reads could be scans long since answered.
    EXPECT_NE(server.linkCarrying(fresh), nullptr);
    loopback::spin(100);
    ASSERT_EQ(server.links.size(), 1u);
    EXPECT_EQ(server.links.front().got, fresh);
}

}  // namespace
