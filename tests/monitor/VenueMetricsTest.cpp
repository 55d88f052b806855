// A gateway on a venue's shared store, watched from outside: the store's
// figures in the metrics and the status, online and while the store is down.
#include "MonitorFixture.h"

#include "core/admission/MatchKey.h"
#include "support/Loopback.h"
#include "support/PgServer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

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

    // The gateway on the store (with the [Gate] lines `gate`), online, with
    // VENUE0000001 and VENUE0000002 in its valid list.
    void startOnTheStore(const QByteArray& gate = {}) {
        ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();
        siteFile("QelmTcpGate.ini",
                 "[Gate]\r\n" + gate + "[Venue]\r\nDatabase=" + server.conninfo() +
                     "\r\nGateway=east-1\r\nStoreTimeoutMs=5000\r\n");
        createAndStart();
        ASSERT_TRUE(waitUntil([&] { return gateway->venue.online(); }, 30000));
        server.query("INSERT INTO qelm_valid (match_key, code) VALUES ('venue0000001', 'VENUE0000001'),"
                     " ('venue0000002', 'VENUE0000002');"
                     "UPDATE qelm_lists SET generation = generation + 1");
        ASSERT_TRUE(waitUntil([&] { return gateway->codes.contains(CodeStore::List::Valid, "VENUE0000002"); }));
    }
};

TEST_F(VenueMetricsTest, TheStoresFiguresReachMetricsAndStatus) {
    ASSERT_NO_FATAL_FAILURE(startOnTheStore());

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

// The journal tells the store going and coming, naming this gateway, and
// which decisions were made without it; the status page's band and /healthz
// say so while the gates are served.
TEST_F(VenueMetricsTest, TheJournalAndTheStatusPageTellTheStoreGoingAndComing) {
    ASSERT_NO_FATAL_FAILURE(startOnTheStore("GateNo=East01\r\nGateName=East\r\n"));
    auto a = gate("0000000A");
    ASSERT_TRUE(a);
    EXPECT_EQ(exchange(*a, qrScan("0000000A", QByteArray("VENUE0000001\0\0", 14)))[28], 0);
    gateway->monitor.publish();
    EXPECT_EQ(get("/healthz").body, "ok\nvenue store online\n");

    fake.clock.set(QDateTime(QDate(2026, 3, 7), QTime(10, 2)));
    ASSERT_TRUE(server.stopImmediately());
    EXPECT_EQ(exchange(*a, qrScan("0000000A", QByteArray("VENUE0000002\0\0", 14)))[28], 0);
    ASSERT_FALSE(gateway->venue.online());
    gateway->monitor.publish();
    const HttpAnswer health = get("/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok\nvenue store offline since 10:02: deciding locally\n");
    const QByteArray dom = dumpDom(url("/"));
    EXPECT_TRUE(dom.contains("<h1>East01 East</h1>")) << dom.constData();
    EXPECT_TRUE(dom.contains("<p class=\"health warn\" role=\"status\" id=\"venue\" data-state=\"offline\">venue store "
                             "offline since 10:02: deciding locally<span class=\"detail\"> · 1 journal entry waiting, 0 "
                             "conflicts</span></p>"))
        << dom.constData();
    EXPECT_FALSE(dom.contains("Cloud links"));
    const QJsonObject venue = QJsonDocument::fromJson(get("/status.json").body).object()["venue"].toObject();
    EXPECT_EQ(venue["state"].toString(), "venue store offline since 10:02: deciding locally");
    EXPECT_EQ(venue["offlineSince"].toString(), "2026-03-07 10:02:00");
    EXPECT_EQ(venue["offlinePolicy"].toString(), "local");

    // Another gateway let VENUE0000002 in meanwhile: a conflict once the store is back.
    ASSERT_TRUE(server.start());
    server.query("INSERT INTO qelm_used (day, match_key, code, nonce) VALUES ('2026-03-07', 'venue0000002', "
                 "'VENUE0000002', 'rival')");
    ASSERT_TRUE(waitUntil([&] { return gateway->venue.online(); }, 30000));

    std::vector<QByteArray> told;
    for (const QByteArray& line : gateway->state.journal.lines())
        // Not the doubt of the first scan after the stop, which may or may not
        // have reached the server before it went.
        if ((line.startsWith("venue ") || line.contains("VENUE")) && !line.startsWith("venue decision in doubt"))
            told.push_back(line);
    ASSERT_EQ(told.size(), 6U);
    EXPECT_EQ(told[0], "venue store online at gateway east-1");
    EXPECT_EQ(told[1], "gate A 0000000A entry QR VENUE0000001 -> 0 open \"Have a good time\"");
    EXPECT_TRUE(told[2].startsWith("venue store offline at gateway east-1: ")) << told[2].constData();
    EXPECT_TRUE(told[2].endsWith(": deciding locally")) << told[2].constData();
    EXPECT_EQ(told[3], "gate A 0000000A entry QR VENUE0000002 -> 0 open \"Have a good time\" offline");
    EXPECT_EQ(told[4], "venue conflict: VENUE0000002 entered at gateway east-1 gate A while the store was offline, and "
                       "elsewhere too");
    EXPECT_EQ(told[5], "venue store online at gateway east-1");
}

}  // namespace
