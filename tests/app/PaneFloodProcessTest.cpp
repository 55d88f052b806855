#include "GatewayProcess.h"

#include "support/Frames.h"
#include "support/Loopback.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A peer that sends 50 MB of valid frames, each answered: its read lines and
// its reply lines alike stay within its pane budget on standard output.
TEST(PaneFloodProcessTest, FiftyMegabytesOfFramesPutAtMostEightOnStandardOutput) {
    QTemporaryDir dir;
    const quint16 port = loopback::freePort();
    QFile ini(dir.filePath("QelmTcpGate.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[RemoteSocket]\r\nLocalPort=" + QByteArray::number(port) + "\r\n");
    ini.close();
    GatewayProcess gateway(dir.path(), uniqueName("PaneFlood"));
    gateway.start();
    std::unique_ptr<QTcpSocket> g;
    ASSERT_TRUE(loopback::waitUntil([&] { return (g = loopback::connectTo(port, 200)) != nullptr; }, 15000));

    constexpr qint64 kFlood = 50LL << 20;
    const QByteArray chunk = testframes::gateFrame("0012AB34", 0x01, 0x31).repeated(1024);
    qint64 out = 0;
    for (qint64 sent = 0; sent < kFlood; sent += chunk.size()) {
        g->write(chunk);
        ASSERT_EQ(loopback::readAtLeast(*g, chunk.size(), 10000).size(), chunk.size()) << sent;
        out += gateway.process().readAllStandardOutput().size();
    }
    // The summaries of the last second come with the sweep.
    QByteArray tail;
    loopback::waitUntil(
        [&] {
            tail += gateway.process().readAllStandardOutput();
            return tail.contains("replies to 127.0.0.1 not shown\n") && tail.contains("frames from 127.0.0.1 not shown\n");
        },
        5000);
    out += tail.size();
    EXPECT_TRUE(tail.contains("mmDebugTo\t")) << tail.right(200).constData();
    EXPECT_TRUE(tail.contains(" replies to 127.0.0.1 not shown\n"));
    EXPECT_TRUE(tail.contains(" frames from 127.0.0.1 not shown\n"));
    EXPECT_GT(out, 0);
    EXPECT_LE(out, 8LL << 20);
}

}  // namespace
