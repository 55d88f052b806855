#include "GatewayProcess.h"

#include "core/frames/DeviceFrame.h"
#include "core/gates/PaneBudget.h"
#include "support/Frames.h"
#include "support/Loopback.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray qrScan() {
    QByteArray f = testframes::gateFrame("0012AB34", 0x04, 0x1E);
    f.replace(32, 14, QByteArray("FLOOD000000001", 14));
    frame::stamp(f);
    return f;
}

struct Flood {
    const char* what;
    QByteArray frame;
    qint64 bytes;  // sent in all
    qint64 shownAtMost;
};

class PaneFloodProcessTest : public ::testing::TestWithParam<Flood> {};

// A peer that floods valid frames, each answered: its read lines, its reply
// lines and a scan's own lines alike stay within its pane budget on standard
// output.
TEST_P(PaneFloodProcessTest, AFloodOfFramesStaysWithinThePaneBudget) {
    const Flood& f = GetParam();
    QTemporaryDir dir;
    const quint16 port = loopback::freePort();
    QFile ini(dir.filePath("QelmTcpGate.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[RemoteSocket]\r\nLocalPort=" + QByteArray::number(port) + "\r\n");
    ini.close();
    GatewayProcess gateway(dir.path(), uniqueName("PaneFlood"));
    // Every scan has its journal line: nobody reads them here.
    gateway.process().setStandardErrorFile(QProcess::nullDevice());
    gateway.start();
    std::unique_ptr<QTcpSocket> g;
    ASSERT_TRUE(loopback::waitUntil([&] { return (g = loopback::connectTo(port, 200)) != nullptr; }, 15000));

    const QByteArray chunk = f.frame.repeated(1024);
    QElapsedTimer flooding;
    flooding.start();
    qint64 out = 0;
    for (qint64 sent = 0; sent < f.bytes; sent += chunk.size()) {
        g->write(chunk);
        ASSERT_EQ(loopback::readAtLeast(*g, chunk.size(), 10000).size(), chunk.size()) << sent;
        out += gateway.process().readAllStandardOutput().size();
    }
    // The summaries of the last second come with the sweep, after what the
    // pipe still holds: a sanitizer build under load can be seconds behind.
    QByteArray tail;
    loopback::waitUntil(
        [&] {
            tail += gateway.process().readAllStandardOutput();
            return tail.contains("replies to 127.0.0.1 not shown\n") && tail.contains("frames from 127.0.0.1 not shown\n");
        },
        30000);
    out += tail.size();
    EXPECT_TRUE(tail.contains("mmDebugTo\t")) << tail.right(200).constData();
    EXPECT_TRUE(tail.contains(" replies to 127.0.0.1 not shown\n"));
    EXPECT_TRUE(tail.contains(" frames from 127.0.0.1 not shown\n"));
    EXPECT_GT(out, 0);
    // The budget is a second's: a slow machine (sanitizers, a loaded CI) takes
    // longer over the flood and may show more, with the pane prefixes beside.
    const qint64 byTime = (flooding.elapsed() / 1000 + 2) * PaneBudget::kBytesPerSecond * 3 / 2;
    EXPECT_LE(out, std::max(f.shownAtMost, byTime)) << flooding.elapsed() << " ms";
}

// Unbounded, a scan's two lines alone would put some 12 MB on standard output
// for 10 MB of scans.
INSTANTIATE_TEST_SUITE_P(Frames, PaneFloodProcessTest,
                         ::testing::Values(Flood{"time requests", testframes::gateFrame("0012AB34", 0x01, 0x31),
                                                 50LL << 20, 8LL << 20},
                                           Flood{"scans", qrScan(), 10LL << 20, 1LL << 20}),
                         [](const auto& flood) { return std::string(flood.param.what[0] == 't' ? "Time" : "Scans"); });

}  // namespace
