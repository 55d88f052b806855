/*
 * Puts the gateway's HTTP monitoring endpoint under hostile load from raw sockets and checks that
 * the gate port keeps answering and the process stays alive and small. A test calls start() first,
 * which writes the settings, applies a descriptor limit if one is given and returns when the gate
 * port accepts. The load then goes to monitorPort, while newGateAnswered() measures the gate side
 * and statusOf() the endpoint itself. The gateway belongs to the fixture, whose destruction kills
 * the child, so the tests send no ending signal.
 */
#include "GatewayProcess.h"

#include "support/Frames.h"
#include "support/Loopback.h"
#include "support/RawSockets.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// A headless gateway with its monitoring endpoint, in a site of its own.
class MonitorBoundsProcessTest : public ::testing::Test {
protected:
    // Declared before the gateway, which takes its path when constructed. Members are destroyed in
    // reverse order, so the child is killed before its directory is removed.
    QTemporaryDir dir;
    quint16 gatePort = loopback::freePort();
    quint16 monitorPort = loopback::freePort();
    GatewayProcess gateway{dir.path(), uniqueName("MonitorBounds")};

    // Called by the tests and not from SetUp(), because the descriptor limit must be set before
    // the child starts and differs between tests; 0 leaves the inherited limit.
    void start(rlim_t openFiles = 0) {
        QFile ini(dir.filePath("QelmTcpGate.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[RemoteSocket]\r\nLocalPort=" + QByteArray::number(gatePort) +
                  "\r\nShowHex=0\r\nShowStr=0\r\n[Monitor]\r\nListen=127.0.0.1:" + QByteArray::number(monitorPort) +
                  "\r\n");
        ini.close();
        if (openFiles > 0)
            gateway.limitOpenFiles(openFiles);
        gateway.start();
        // The gate port opens with the service's first tick.
        ASSERT_TRUE(loopback::waitUntil([&] { return loopback::connectTo(gatePort, 200) != nullptr; }, 15000));
    }

    // A new gate connects and asks the time; true when answered within `ms`.
    bool newGateAnswered(int ms) {
        // One clock covers connecting and answering. Either step may use up to `ms`, so the last
        // check bounds their sum: with 2000, a connection after 1200 ms and a reply 1200 ms later
        // give false.
        QElapsedTimer took;
        took.start();
        auto g = loopback::connectTo(gatePort, ms);
        if (!g)
            return false;
        g->write(testframes::gateFrame("0012AB34", 0x01, 0x31));
        return loopback::readAtLeast(*g, 64, ms).size() >= 64 && took.elapsed() <= ms;
    }

    // The status line of GET `path`, or empty when nothing came.
    QByteArray statusOf(const char* path) {
        auto c = loopback::connectTo(monitorPort);
        if (!c)
            return {};
        c->write(QByteArray("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        // Twelve bytes reach to the end of the status code, as in "HTTP/1.1 200".
        const QByteArray answer = loopback::readAtLeast(*c, 12);
        return answer.left(answer.indexOf("\r\n"));
    }

    // Reads the kernel's figure, in a form like "VmRSS:   51200 kB": the label's six characters
    // are cut off and the first word left is the number. Gives -1 if the file or the line is not
    // there, which the caller's check for a positive value catches.
    qint64 residentKiB() const {
        QFile status("/proc/" + QString::number(gateway.processIdOf()) + "/status");
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').front().toLongLong();
        return -1;
    }
};

// Whether the endpoint has closed `c`: end of stream or a reset.
bool closedByPeer(const rawsockets::Fd& c) {
    // Bytes that arrive are thrown away; just the state of the connection counts.
    QByteArray ignored;
    return !rawsockets::readSome(c, ignored);
}

TEST_F(MonitorBoundsProcessTest, UnderA1024DescriptorLimitIdleMonitorConnectionsNeverKeepAGateOut) {
    start(1024);
    // Shows that the gateway serves under the limit before the load begins, so a later failure is
    // due to the idle connections.
    ASSERT_TRUE(newGateAnswered(2000));
    // More than the 1024 descriptors the gateway may have, so it cannot keep them all open. The
    // limit is set in the child, not in this process, which holds the client ends.
    constexpr int kIdle = 1100;
    std::vector<rawsockets::Fd> idle;
    for (int i = 0; i < kIdle; ++i) {
        idle.push_back(rawsockets::connectSmallWindow(monitorPort));
        ASSERT_TRUE(idle.back().valid()) << i;
    }
    EXPECT_TRUE(newGateAnswered(2000));
    EXPECT_EQ(statusOf("/healthz"), "HTTP/1.1 200 OK");
    // Pushed out by the later ones, the last of them closed once idle for 10 s.
    EXPECT_TRUE(loopback::waitUntil(
        [&] { return std::all_of(idle.cbegin(), idle.cend(), [](const rawsockets::Fd& c) { return closedByPeer(c); }); },
        20000));
    idle.clear();
    EXPECT_TRUE(newGateAnswered(2000));
    EXPECT_EQ(gateway.process().state(), QProcess::Running);
}

// Offers far more data than the endpoint should take and checks three things: the refusing status,
// that sending stopped before the full amount, and the memory in use afterwards.
TEST_F(MonitorBoundsProcessTest, AHugeBodyOrHeaderIsNeverReadAndTheProcessStaysSmall) {
    start();
    const QByteArray chunk(1 << 20, 'x');
    struct Case {
        QByteArray head;
        const char* status;
    };
    // The declared length 314572800 is 300 MiB, the same as the offer for POST below. The second
    // case never ends its header line, so its size shows only as it grows.
    for (const Case& c : {Case{"POST /metrics HTTP/1.1\r\nContent-Length: 314572800\r\n\r\n", "HTTP/1.1 413 "},
                          Case{"GET / HTTP/1.1\r\nX-Filler: ", "HTTP/1.1 431 "}}) {
        rawsockets::Fd client = rawsockets::connectSmallWindow(monitorPort);
        ASSERT_TRUE(client.valid());
        ASSERT_EQ(rawsockets::sendSome(client, c.head), c.head.size());
        // 300 MB (or a 64 MB header line) offered for as long as the endpoint takes any.
        const qint64 offer = c.head.startsWith("POST") ? 300LL << 20 : 64LL << 20;
        qint64 sent = 0;
        QByteArray answer;
        QElapsedTimer since;
        since.start();
        while (sent < offer && since.elapsed() < 30000) {
            // A negative result means the connection is gone and ends the loop; 0 means nothing is
            // taken at the moment, which ends it only once an answer has begun to arrive.
            const qsizetype n = rawsockets::sendSome(client, chunk);
            if (n < 0)
                break;
            sent += n;
            // Reading between the sends collects the answer early, since a reset of the connection
            // could discard bytes not yet read. The short sleep keeps the loop from spinning when
            // nothing moves.
            if (!rawsockets::readSome(client, answer) || n == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!answer.isEmpty() && n == 0)
                break;
        }
        loopback::waitUntil([&] { return !rawsockets::readSome(client, answer) || answer.contains("\r\n\r\n"); });
        EXPECT_TRUE(answer.startsWith(c.status)) << c.status << " got " << answer.left(40).constData();
        EXPECT_LT(sent, offer) << c.status;
        const qint64 rss = residentKiB();
        EXPECT_GT(rss, 0);
        // The bound, 300 MiB in KiB, equals the size of the body, so a process that held the whole
        // body in memory would exceed it.
        EXPECT_LT(rss, 300 * 1024) << c.status;
    }
    EXPECT_EQ(statusOf("/healthz"), "HTTP/1.1 200 OK");
    EXPECT_EQ(gateway.process().state(), QProcess::Running);
}

// Keeps 64 unfinished requests alive from a second thread while this one measures a gate's round
// trips.
TEST_F(MonitorBoundsProcessTest, SixtyFourSlowHeaderClientsLeaveHealthzAndTheGatesAnswering) {
    start();
    std::atomic<bool> done{false};
    // Each sends one more header byte every 200 ms, never ending its head.
    std::thread slow([&] {
        // The sockets belong to the thread and close when it returns, so the last check on the
        // endpoint runs with the slow clients gone.
        std::vector<rawsockets::Fd> clients;
        for (int i = 0; i < 64; ++i) {
            clients.push_back(rawsockets::connectSmallWindow(monitorPort));
            rawsockets::sendSome(clients.back(), "GET / HTTP/1.1\r\nX-Slow: ");
        }
        while (!done) {
            for (const rawsockets::Fd& c : clients)
                rawsockets::sendSome(c, "a");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    // Gives the thread time to connect its clients before the endpoint is asked.
    loopback::spin(500);
    EXPECT_EQ(statusOf("/healthz"), "HTTP/1.1 200 OK");

    // A gate in a closed loop for three seconds.
    auto g = loopback::connectTo(gatePort);
    ASSERT_TRUE(g);
    const QByteArray ask = testframes::gateFrame("0012AB34", 0x01, 0x31);
    std::chrono::steady_clock::duration longest{};
    int answered = 0;
    QElapsedTimer run;
    run.start();
    // The next request waits for the previous reply, so `answered` counts full round trips and
    // `longest` keeps the slowest of them.
    while (run.elapsed() < 3000) {
        const auto sentAt = std::chrono::steady_clock::now();
        g->write(ask);
        if (loopback::readAtLeast(*g, 64, 2000).size() < 64)
            break;
        longest = std::max(longest, std::chrono::steady_clock::now() - sentAt);
        ++answered;
    }
    // The thread looks at the flag once per round and so ends about 200 ms later at most; join()
    // would wait forever without it.
    done = true;
    slow.join();
    // More than 100 replies in 3 s means under 30 ms on average; the next check limits the slowest
    // to 100 ms, which an average could hide.
    EXPECT_GT(answered, 100);
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 100);
    EXPECT_EQ(statusOf("/healthz"), "HTTP/1.1 200 OK");
}

}  // namespace
