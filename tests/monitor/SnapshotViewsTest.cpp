// The page, the JSON and the metrics made from a snapshot put together by
// hand: no gateway, no endpoint.
#include "monitor/MetricsText.h"
#include "monitor/StatusJson.h"
#include "monitor/StatusPage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

namespace {

// Builds a new snapshot on each call, so a test may change its copy without touching one already
// published. The tests below repeat these figures as literals: a change here has to be carried
// over to them.
std::shared_ptr<MonitorSnapshot> handMade() {
    auto s = std::make_shared<MonitorSnapshot>();
    s->version = "10.2.99";
    s->gateNo = "Game0007";
    s->gateName = "East";
    s->mode = "venue";
    // Gate A is online with its cloud link up and 12 frames received; B is the reverse on both
    // states, so a view that mixed up the gates would show.
    s->gates[0] = GateFigures{true, "1111AAAA", false, 12, true, {}};
    s->gates[1] = GateFigures{false, "2222BBBB", true, 3, false, {}};
    s->gates[0].scans.counts[0][0] = 5;  // QR opened at A
    s->gates[0].scans.entries = 5;
    s->gates[1].scans.exits = 2;
    // The reason is the index into closed; this one comes out as the series with reason="idle".
    s->closed[static_cast<std::size_t>(GateTraffic::Closed::Idle)] = 4;
    // 80 and 3000 microseconds fall into different buckets and add up to 0.00308 seconds, the sum
    // the metrics test expects.
    s->replies[0].add(std::chrono::microseconds(80));
    s->replies[0].add(std::chrono::microseconds(3000));
    s->validList = 1000;
    s->cardList = 20;
    s->usedList = 7;
    s->validation[0] = 9;
    s->inside = 3;
    // The last two figures are the journal entries waiting, 6, and the conflicts, 1.
    s->venue = VenueFigures::Figures{3, true, {}, false, 6, 1};
    s->listening = true;
    s->started = true;
    s->gatePort = 23460;
    s->takenAt = QDateTime(QDate(2026, 12, 15), QTime(10, 0));
    return s;
}

const Health kOk{true, "ok", {}};

// The samples of a text exposition: series to value.
std::map<std::string, double> samples(const std::string& text) {
    std::map<std::string, double> out;
    for (const QByteArray& line : QByteArray::fromStdString(text).split('\n')) {
        // The value follows the last space; a label value may hold spaces of its own, so the first
        // one would not do.
        const qsizetype space = line.lastIndexOf(' ');
        // Skips blank lines and the # lines of help and type. A line without a space gives -1 and
        // is left out too.
        if (!line.isEmpty() && !line.startsWith('#') && space > 0)
            out[line.left(space).toStdString()] = line.mid(space + 1).toDouble();
    }
    return out;
}

// One SnapshotMetrics is collected three times: before a snapshot, after the first and after a
// second. It is built once, ahead of them all, so new figures can only come from reading the board
// and the counts again at each Collect.
TEST(SnapshotViewsTest, TheMetricsCollectTheLatestSnapshotAndTheEndpointsCountsEachTime) {
    SnapshotBoard board;
    EndpointCounts endpoint;
    endpoint.places = 16;
    const SnapshotMetrics metrics(board, endpoint);
    // Before the first snapshot: the endpoint's own figures only.
    auto got = samples(metricsText(metrics.Collect()));
    // The series must be absent, not 0: a zero would claim an empty site when nothing is known
    // yet.
    EXPECT_EQ(got.count("qelmtcpgate_inside"), 0u);
    EXPECT_EQ(got.at("qelmtcpgate_monitor_connection_places"), 16);

    board.publish(handMade(), std::chrono::steady_clock::now());
    endpoint.count(EndpointCounts::Refused::Body);
    endpoint.open = 2;
    got = samples(metricsText(metrics.Collect()));
    // at() throws when a series is missing, so a lost series fails the test and is not taken for a
    // 0.
    EXPECT_EQ(got.at("qelmtcpgate_gate_online{gate=\"A\"}"), 1);
    EXPECT_EQ(got.at("qelmtcpgate_gate_online{gate=\"B\"}"), 0);
    EXPECT_EQ(got.at("qelmtcpgate_frames_received_total{gate=\"A\"}"), 12);
    EXPECT_EQ(got.at("qelmtcpgate_cloud_link_up{gate=\"A\"}"), 1);
    EXPECT_EQ(got.at("qelmtcpgate_scans_total{gate=\"A\",kind=\"qr\",result=\"open\"}"), 5);
    EXPECT_EQ(got.at("qelmtcpgate_connections_closed_total{reason=\"idle\"}"), 4);
    EXPECT_EQ(got.at("qelmtcpgate_reply_duration_seconds_bucket{kind=\"housekeeping\",le=\"0.0001\"}"), 1);
    // Buckets are cumulative: 0.00008 s is counted under 0.0001 and again here, where 0.003 s
    // joins it, making 2. The +Inf bucket must equal the count.
    EXPECT_EQ(got.at("qelmtcpgate_reply_duration_seconds_bucket{kind=\"housekeeping\",le=\"0.005\"}"), 2);
    EXPECT_EQ(got.at("qelmtcpgate_reply_duration_seconds_bucket{kind=\"housekeeping\",le=\"+Inf\"}"), 2);
    EXPECT_EQ(got.at("qelmtcpgate_reply_duration_seconds_count{kind=\"housekeeping\"}"), 2);
    // 0.00308 has no exact binary form, hence the comparison with a tolerance; the whole numbers
    // around it are exact.
    EXPECT_DOUBLE_EQ(got.at("qelmtcpgate_reply_duration_seconds_sum{kind=\"housekeeping\"}"), 0.00308);
    EXPECT_EQ(got.at("qelmtcpgate_list_entries{list=\"valid\"}"), 1000);
    EXPECT_EQ(got.at("qelmtcpgate_inside"), 3);
    EXPECT_EQ(got.at("qelmtcpgate_venue_journal_waiting"), 6);
    EXPECT_EQ(got.at("qelmtcpgate_venue_conflicts_total"), 1);
    EXPECT_EQ(got.at("qelmtcpgate_build_info{version=\"10.2.99\"}"), 1);
    EXPECT_EQ(got.at("qelmtcpgate_monitor_refused_total{reason=\"body\"}"), 1);
    // Nothing was refused as busy, yet the series is there with 0.
    EXPECT_EQ(got.at("qelmtcpgate_monitor_refused_total{reason=\"busy\"}"), 0);
    EXPECT_EQ(got.at("qelmtcpgate_monitor_connections"), 2);

    // A newer snapshot is what the next collection sees.
    auto later = handMade();
    // Only this field changes and the venue figures stay as they were, so the 4 shows that the
    // series follows the snapshot's own inside.
    later->inside = 4;
    board.publish(later, std::chrono::steady_clock::now());
    EXPECT_EQ(samples(metricsText(metrics.Collect())).at("qelmtcpgate_inside"), 4);
}

TEST(SnapshotViewsTest, TheJsonSaysWhatTheSnapshotHolds) {
    const auto s = handMade();
    // Text that does not parse would give an empty object, and the version check below would fail.
    const QJsonObject o = QJsonDocument::fromJson(statusJson(*s, kOk)).object();
    EXPECT_EQ(o["version"].toString(), "10.2.99");
    EXPECT_EQ(o["mode"].toString(), "venue");
    EXPECT_TRUE(o["health"].toObject()["ok"].toBool());
    EXPECT_EQ(o["inside"].toInt(), 3);
    EXPECT_EQ(o["lists"].toObject()["valid"].toInt(), 1000);
    const QJsonArray gates = o["gates"].toArray();
    // handMade fills in two gates, but the array has an entry for each of the kGateCount gates.
    ASSERT_EQ(gates.size(), kGateCount);
    EXPECT_EQ(gates[0].toObject()["serial"].toString(), "1111AAAA");
    EXPECT_TRUE(gates[0].toObject()["online"].toBool());
    EXPECT_EQ(gates[0].toObject()["entriesToday"].toInt(), 5);
    EXPECT_EQ(gates[1].toObject()["exitsToday"].toInt(), 2);
    EXPECT_FALSE(gates[1].toObject()["cloudLinkUp"].toBool());
    EXPECT_EQ(o["venue"].toObject()["journalWaiting"].toInt(), 6);
}

TEST(SnapshotViewsTest, ThePageShowsEachGateAndTheSite) {
    const auto s = handMade();
    // An unhealthy verdict, so that both its reason and the "health bad" class at the end can be
    // looked for.
    const QByteArray page = statusPage(*s, Health{false, "the gate port is closed", {}});
    for (const char* part : {"<h1>Game0007 East</h1>", "QelmTcpGate 10.2.99, venue mode", "Health: the gate port is closed",
                             "id=\"gate-A\"", "data-state=\"online\"", "1111AAAA", "id=\"gate-B\"", "2222BBBB",
                             "venue store online"})
        EXPECT_TRUE(page.contains(part)) << part;
    // Cloud links matter in cloud mode only.
    EXPECT_FALSE(page.contains("Cloud links"));
    // The same figures with only the mode changed: the cloud line now appears, with A up and B
    // down as handMade set them.
    auto cloud = handMade();
    cloud->mode = "cloud";
    EXPECT_TRUE(statusPage(*cloud, kOk).contains("A up, B down"));
    EXPECT_TRUE(page.contains("class=\"health bad\""));
}

}  // namespace
