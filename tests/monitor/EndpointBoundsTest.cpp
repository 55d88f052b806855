/*
 * Drives a running gateway's monitoring endpoint over real loopback connections to check how it
 * bounds its clients. Requests that break a limit go out as raw bytes through exchange(), and the
 * refusal counters are read back through metric(), so each refusal is seen both by the client and
 * in the metrics. Another test fills the endpoint with unfinished requests and checks that
 * newcomers are still served. The last one checks the arithmetic that decides how many connections
 * the endpoint may hold.
 */
#include "MonitorFixture.h"

#include "monitor/RequestHead.h"
#include "monitor/ScreeningServer.h"
#include "support/Loopback.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class EndpointBoundsTest : public MonitorFixture {
protected:
    void SetUp() override { createAndStart(); }

    // A plain TCP socket, because the tests send oversized, refused and unfinished heads byte for
    // byte.
    std::unique_ptr<QTcpSocket> visitor() { return loopback::connectTo(gateway->monitor.endpointPort()); }

    // Sends `request` whole and returns all that comes back until the endpoint closes.
    QByteArray exchange(const QByteArray& request) {
        auto c = visitor();
        c->write(request);
        c->waitForBytesWritten(5000);
        // The close marks the end of the answer. An endpoint that keeps the connection open costs
        // 10 seconds here, and whatever had arrived by then is returned.
        loopback::waitUntil([&] { return c->state() == QAbstractSocket::UnconnectedState; }, 10000);
        return c->readAll();
    }

    // Reads one sample by its full series name, labels included. Each call is itself a GET on the
    // endpoint. A missing series records a failure and gives -1, but the test goes on.
    double metric(const QByteArray& series) {
        const HttpAnswer answer = get("/metrics");
        // The space after the name keeps a series from matching a longer name that starts the same
        // way.
        for (const QByteArray& line : answer.body.split('\n'))
            if (line.startsWith(series + " "))
                return line.mid(series.size() + 1).toDouble();
        ADD_FAILURE() << series.constData() << " not in the metrics";
        return -1;
    }
};

TEST_F(EndpointBoundsTest, EachLimitAnswersItsStatusClosesAndIsCounted) {
    // The filler alone is kMaxBytes long, so with the request line around it the head is over the
    // limit whatever its value.
    const QByteArray longPath(requesthead::kMaxBytes, 'a');
    const QByteArray longHeader = "X-Filler: " + QByteArray(requesthead::kMaxBytes, 'b') + "\r\n";
    struct Case {
        QByteArray request;
        const char* statusLine;
        const char* reason;  // the label it counts under
    };
    for (const Case& c : {
             Case{"GET /" + longPath + " HTTP/1.1\r\n\r\n", "HTTP/1.1 414 ", "uri-too-long"},
             Case{"GET / HTTP/1.1\r\n" + longHeader + "\r\n", "HTTP/1.1 431 ", "head-too-large"},
             Case{"POST /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 413 ", "body"},
             Case{"GET /healthz HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 413 ", "body"},
             Case{"PUT / HTTP/1.1\r\n\r\n", "HTTP/1.1 405 ", "method"},
         }) {
        // Compared as a difference, because two cases count under "body": the second starts from
        // what the first left there.
        const double before = metric("qelmtcpgate_monitor_refused_total{reason=\"" + QByteArray(c.reason) + "\"}");
        const QByteArray answer = exchange(c.request);
        EXPECT_TRUE(answer.startsWith(c.statusLine)) << c.reason << ": " << answer.left(60).constData();
        EXPECT_TRUE(answer.contains("Connection: close\r\n")) << c.reason;
        EXPECT_EQ(metric("qelmtcpgate_monitor_refused_total{reason=\"" + QByteArray(c.reason) + "\"}"), before + 1)
            << c.reason;
    }
    // A read passes, once per connection, HEAD without the body.
    const QByteArray get = exchange("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(get.startsWith("HTTP/1.1 200 ")) << get.constData();
    // The body follows the blank line directly. For HEAD below, the answer must end at that blank
    // line.
    EXPECT_TRUE(get.endsWith("\r\n\r\nok\n")) << get.constData();
    const QByteArray head = exchange("HEAD /healthz HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200 ")) << head.constData();
    EXPECT_TRUE(head.endsWith("\r\n\r\n")) << head.constData();
}

TEST_F(EndpointBoundsTest, ANewcomerPushesOutTheOldestConnectionThatSentNoWholeHead) {
    // Four more than there are places, so at least four have to be pushed out.
    constexpr int kSilent = ScreeningServer::kMaxConnections + 4;
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < kSilent; ++i) {
        silent.push_back(visitor());
        // Half a head: a slow client.
        silent.back()->write("GET / HTTP/1.1\r\nX-Slow: ");
        silent.back()->flush();
    }
    // The earliest ones gave way to the later ones.
    EXPECT_TRUE(loopback::waitUntil([&] { return silent.front()->state() == QAbstractSocket::UnconnectedState; }));
    // The silent clients never finish their heads, so these reads get through only if a newcomer
    // still finds a place.
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(get("/healthz").status, 200) << round;
    EXPECT_LE(metric("qelmtcpgate_monitor_connections"), ScreeningServer::kMaxConnections);
    // A lower bound, since the health and metrics reads are newcomers too and may push out more
    // than the first four.
    EXPECT_GE(metric("qelmtcpgate_monitor_refused_total{reason=\"pushed-out\"}"), kSilent - ScreeningServer::kMaxConnections);
    EXPECT_EQ(metric("qelmtcpgate_monitor_connection_places"), ScreeningServer::kMaxConnections);
}

TEST_F(EndpointBoundsTest, OnlyWhatTheGatesDoNotNeedIsTheEndpointsToHold) {
    EXPECT_EQ(MonitorServer::placesWithin(1024), ScreeningServer::kMaxConnections);
    EXPECT_EQ(MonitorServer::placesWithin(65536), ScreeningServer::kMaxConnections);
    // What is left above kKeptForGates goes to the endpoint, capped at kMaxConnections and never
    // below 0: 3 above gives 3 places, exactly kKeptForGates gives none, and 64 gives 0, not a
    // negative number.
    EXPECT_EQ(MonitorServer::placesWithin(MonitorServer::kKeptForGates + 3), 3);
    EXPECT_EQ(MonitorServer::placesWithin(MonitorServer::kKeptForGates), 0);
    EXPECT_EQ(MonitorServer::placesWithin(64), 0);
}

}  // namespace
