// A gateway on a venue's shared store, watched from outside: the store's
// figures in the metrics and the status, online and while the store is down.
#include "MonitorFixture.h"

#include "core/admission/MatchKey.h"
#include "support/Loopback.h"
#include "support/PgServer.h"

namespace {

using loopback::waitUntil;

class VenueMetricsTest : public MonitorFixture {
protected:
    PgServer server;

    // The value of the series `name` (no labels) in /metrics, or -1.
    double metric(const char* name) {
        for (const QByteArray& line : get("/metrics").body.split('\n'))
            if (line.startsWith(QByteArray(name) + ' '))
                return line.mid(line.indexOf(' ') + 1).toDouble();
        return -1;
    }
};

TEST_F(VenueMetricsTest, TheStoresFiguresReachMetricsAndStatus) {
    ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();
    siteFile("QelmTcpGate.ini", "[Venue]\r\nDatabase=" + server.conninfo() + "\r\nStoreTimeoutMs=5000\r\n");
    createAndStart();
    ASSERT_TRUE(waitUntil([&] { return gateway->venue.online(); }, 30000));
    server.query("INSERT INTO qelm_valid (match_key, code) VALUES ('venue0000001', 'VENUE0000001'),"
                 " ('venue0000002', 'VENUE0000002');"
                 "UPDATE qelm_lists SET generation = generation + 1");
    ASSERT_TRUE(waitUntil([&] { return gateway->codes.contains(CodeStore::List::Valid, "VENUE0000001"); }));

    auto a = gate("0000000A");
    ASSERT_TRUE(a);
    EXPECT_EQ(exchange(*a, qrScan("0000000A", QByteArray("VENUE0000001\0\0", 14)))[28], 0);
    EXPECT_EQ(exchange(*a, qrScan("0000000A", QByteArray("VENUE0000001\0\0", 14)))[28], 2);

    EXPECT_TRUE(waitUntil([&] { return metric("qelmtcpgate_venue_store_up") == 1 && metric("qelmtcpgate_inside") == 1; },
                          15000))
        << get("/metrics").body.toStdString();
    EXPECT_EQ(metric("qelmtcpgate_venue_journal_waiting"), 0);
    EXPECT_NE(get("/status.json").body.indexOf("\"mode\":\"venue\""), -1) << get("/status.json").body.toStdString();

    // The store goes away: the gate is still answered from the copy, and the
    // decision waits in the journal (beside the first scan, in doubt should
    // it have reached the server before it went).
    ASSERT_TRUE(server.stopImmediately());
    EXPECT_EQ(exchange(*a, qrScan("0000000A", QByteArray("VENUE0000001\0\0", 14)))[28], 2);
    EXPECT_EQ(exchange(*a, qrScan("0000000A", QByteArray("VENUE0000002\0\0", 14)))[28], 0);
    EXPECT_TRUE(waitUntil(
        [&] { return metric("qelmtcpgate_venue_store_up") == 0 && metric("qelmtcpgate_venue_journal_waiting") >= 1; },
        15000))
        << get("/metrics").body.toStdString();
}

}  // namespace
