/*
 * Plays a fixed table of scans against a running gateway over real sockets and compares the
 * published metrics with counts worked out from the same table. The fixture starts a scripted
 * validation service and a gateway with four known gates. runScans() then sends the scans in
 * order, provokes three kinds of closed connection and publishes the figures. The tests read them
 * over HTTP, check their format with promtool, and check which methods and paths are answered.
 */
#include "MonitorFixture.h"

#include "support/Loopback.h"
#include "support/ValidationTestServer.h"

#include "ProgramVersion.h"

#include <QFile>
#include <QProcess>

#include <map>
#include <string>
#include <vector>

namespace {

// One scan of the scripted run and the result it must get.
struct Scan {
    int gate;  // 0..3 for A..D
    bool card;
    QByteArray code;
    bool useApi;         // the validation service is asked about what the lists refuse
    int replyResult;     // the result byte of the reply
    const char* result;  // the label it counts under
};

// Gate B is an exit gate; the others admit. The service answers by the code asked about.
const std::vector<Scan> kRun{
    {0, false, "QRVALID0000001", false, 0, "open"},
    {0, false, "QRVALID0000001", false, 2, "used"},
    {0, false, "UNKNOWN0000001", false, 1, "refused"},
    {1, false, "QRVALID0000001", false, 0, "open"},
    {1, false, "NEVERENTERED01", false, 1, "refused"},
    {2, true, "2122334455", false, 0, "open"},
    {2, true, "2999999999", false, 1, "refused"},
    {3, false, "ASKSERVICEOPEN", true, 0, "open"},
    {3, false, "ASKSERVICESHUT", true, 7, "service"},
    {3, false, "ASKSERVICEBAD1", true, 500 & 0xFF, "service"},
};

// Indexed by gate number, 0 for A to 3 for D. SetUp assigns them in this order, so the gate in a
// table row and the gate label in the metrics agree.
const char* const kSerials[] = {"0000000A", "0000000B", "0000000C", "0000000D"};

// Chooses the answer by the code found in the request body. Any code but the first two gets a body
// that is not JSON, which has to count as a failed request.
Reply serviceAnswer(const HttpRequest& request, int) {
    if (request.body.contains("ASKSERVICEOPEN"))
        return {{0, httpAnswer("200 OK", R"({"status":0,"message":"Welcome"})")}};
    if (request.body.contains("ASKSERVICESHUT"))
        return {{0, httpAnswer("200 OK", R"({"status":7,"message":"Closed today"})")}};
    return {{0, httpAnswer("200 OK", "not json")}};
}

// The samples of a text exposition: series (name and labels as written) to value.
std::map<std::string, double> samples(const QByteArray& text) {
    std::map<std::string, double> out;
    for (const QByteArray& line : text.split('\n')) {
        // The value follows the last space, as a label value may itself contain spaces: `a{b="c
        // d"} 3` gives the series `a{b="c d"}` and the value 3.
        const qsizetype space = line.lastIndexOf(' ');
        if (line.isEmpty() || line.startsWith('#') || space < 0)
            continue;
        out[line.left(space).toStdString()] = line.mid(space + 1).toDouble();
    }
    return out;
}

std::string series(const char* name, const std::string& labels = {}) {
    return labels.empty() ? name : std::string(name) + "{" + labels + "}";
}

std::string gateLabel(int gate) { return "gate=\"" + std::string(1, static_cast<char>('A' + gate)) + "\""; }

class MetricsEndpointTest : public MonitorFixture {
protected:
    // A member, so it is already listening when SetUp asks for its address.
    TestHttpServer service{serviceAnswer};

    // The order matters: list files are written before the gateway is created, and settings are
    // made before the service starts.
    void SetUp() override {
        siteFile("gate_qrcode.txt", "QRVALID0000001\r\nQRVALID0000002\r\n");
        siteFile("gate_card.txt", "2122334455\r\n");
        create();
        gateway->state.PathAPI.set(service.url());
        gateway->state.AllowedGates = "127.0.0.1";
        for (int i = 0; i < kGateCount; ++i)
            gateway->state.gates.assign(i, kSerials[i]);
        gateway->state.gates.setExit(1, true);
        startService();
    }

    // The run over real sockets; returns each scan's reply.
    std::vector<QByteArray> runScans() {
        // The sockets stay open for the whole run. If a gate cannot connect, the result is empty,
        // and the callers notice by comparing its size with the table's.
        std::vector<std::unique_ptr<QTcpSocket>> gates;
        for (const char* serial : kSerials) {
            gates.push_back(gate(serial));
            if (!gates.back())
                return {};
        }
        std::vector<QByteArray> replies;
        // Each scan is exchanged before the next is sent, because rows build on earlier ones: the
        // second finds the code used by the first, and the exit at gate B needs the entry at gate
        // A.
        for (const Scan& s : kRun) {
            gateway->state.chkUseAPI.set(s.useApi);
            const char* sn = kSerials[s.gate];
            replies.push_back(exchange(*gates[static_cast<std::size_t>(s.gate)],
                                       s.card ? cardScan(sn, s.code) : qrScan(sn, s.code)));
        }
        // Gate D goes away; a peer from an address outside AllowedGates is
        // turned away; one that sends nothing is closed once its time is up.
        gates[3]->disconnectFromHost();
        QTcpSocket stranger;
        // The whole 127.x.x.x range is loopback, so binding to another address in it gives the
        // connection a different source without a second machine.
        stranger.bind(QHostAddress("127.0.0.2"));
        stranger.connectToHost(QHostAddress::LocalHost, gatePort);
        // Reads the counter afresh on each call, so the waits below see it move.
        const auto closed = [&](GateTraffic::Closed why) {
            return gateway->listener.traffic().closed[static_cast<std::size_t>(why)];
        };
        // Both closes must be counted before the silent peer connects, otherwise the connection
        // count below could reach 4 with the wrong connections.
        loopback::waitUntil([&] {
            return closed(GateTraffic::Closed::Peer) == 1 && closed(GateTraffic::Closed::AllowList) == 1;
        });
        const auto silent = loopback::connectTo(gatePort);
        // Gates A, B and C plus the silent peer. Waiting for it to be accepted first makes its
        // time start before the clock jumps.
        loopback::waitUntil([&] { return gateway->listener.connectionCount() == 4; });
        // Moves the fake clock past the limit instead of waiting for real. Gates A to C have
        // already sent frames, so only the silent peer is closed.
        fake.clock.advanceMs(DeviceListener::kFirstFrameWithinMs);
        loopback::waitUntil([&] { return closed(GateTraffic::Closed::Idle) == 1; });
        // Published while gates A to C are still connected. Their sockets close when this function
        // returns, and the test expects a single close by a peer.
        gateway->monitor.publish();
        return replies;
    }
};

TEST_F(MetricsEndpointTest, AScriptedRunMovesTheCountersOfEachScanAndNoCodeIsALabel) {
    const std::vector<QByteArray> replies = runScans();
    // Checked first because the loop indexes both lists by the same number.
    ASSERT_EQ(replies.size(), kRun.size());
    // The result is a single byte, so the expected 500 & 0xFF is 244. Without the unsigned cast, a
    // signed char would read it as -12.
    for (std::size_t i = 0; i < kRun.size(); ++i)
        ASSERT_EQ(static_cast<std::uint8_t>(replies[i].at(28)), kRun[i].replyResult) << kRun[i].code.constData();

    const HttpAnswer answer = get("/metrics");
    ASSERT_EQ(answer.status, 200);
    const auto got = samples(answer.body);

    // Every gate, kind and result: the scans of the table that fall under it, and no others.
    for (int g = 0; g < kGateCount; ++g) {
        for (const char* kind : {"qr", "card"}) {
            for (const char* result : {"open", "refused", "used", "service"}) {
                // Counts the matching rows: gate A has one open, one used and one refused for "qr"
                // and zeros for "card", while gate D has two under "service".
                int expected = 0;
                for (const Scan& s : kRun)
                    expected += s.gate == g && (s.card ? "card" : "qr") == std::string(kind) &&
                                s.result == std::string(result);
                const std::string key = series("qelmtcpgate_scans_total", gateLabel(g) + ",kind=\"" + kind +
                                                                              "\",result=\"" + result + "\"");
                // at() throws when a series is absent, so a combination that never occurred must
                // still be exposed with the value 0.
                EXPECT_EQ(got.at(key), expected) << key;
            }
        }
        // With the time request that gives 4 frames for A, 3 for B, 3 for C and 4 for D.
        int frames = 1;  // its time request
        for (const Scan& s : kRun)
            frames += s.gate == g;
        EXPECT_EQ(got.at(series("qelmtcpgate_frames_received_total", gateLabel(g))), frames) << g;
        EXPECT_EQ(got.at(series("qelmtcpgate_cloud_link_up", gateLabel(g))), 0) << g;
    }
    for (int g = 0; g < kGateCount; ++g)
        EXPECT_EQ(got.at(series("qelmtcpgate_gate_online", gateLabel(g))), 1) << g;
    EXPECT_EQ(got.at(series("qelmtcpgate_reply_duration_seconds_count", "kind=\"housekeeping\"")), kGateCount);
    EXPECT_EQ(got.at(series("qelmtcpgate_reply_duration_seconds_count", "kind=\"scan\"")), kRun.size());
    // Buckets are cumulative, so the +Inf bucket must equal the count above.
    EXPECT_EQ(got.at(series("qelmtcpgate_reply_duration_seconds_bucket", "kind=\"scan\",le=\"+Inf\"")), kRun.size());
    // Only the three scans with the service switched on ask it. Status 7 is a refusal and the
    // non-JSON body a failure, although both scans count as "service" in the scan totals.
    EXPECT_EQ(got.at(series("qelmtcpgate_validation_requests_total", "outcome=\"accepted\"")), 1);
    EXPECT_EQ(got.at(series("qelmtcpgate_validation_requests_total", "outcome=\"refused\"")), 1);
    EXPECT_EQ(got.at(series("qelmtcpgate_validation_requests_total", "outcome=\"failed\"")), 1);
    EXPECT_EQ(got.at(series("qelmtcpgate_connections_closed_total", "reason=\"peer\"")), 1);
    EXPECT_EQ(got.at(series("qelmtcpgate_connections_closed_total", "reason=\"allow-list\"")), 1);
    EXPECT_EQ(got.at(series("qelmtcpgate_connections_closed_total", "reason=\"idle\"")), 1);
    EXPECT_EQ(got.at(series("qelmtcpgate_connections_closed_total", "reason=\"cap\"")), 0);
    // Entries on A, C and D, one exit on B.
    EXPECT_EQ(got.at(series("qelmtcpgate_inside")), 3 - 1);
    // The file held two codes and one was used up by its entry at gate A. The card also opened a
    // gate but stays listed.
    EXPECT_EQ(got.at(series("qelmtcpgate_list_entries", "list=\"valid\"")), 1);
    EXPECT_EQ(got.at(series("qelmtcpgate_list_entries", "list=\"card\"")), 1);
    EXPECT_EQ(got.at(series("qelmtcpgate_build_info", "version=\"" + std::string(kVersion) + "\"")), 1);

    // Looks through the whole text, comments included. A code used as a label would also create a
    // new series for every ticket scanned.
    for (const Scan& s : kRun)
        EXPECT_FALSE(answer.body.contains(s.code)) << s.code.constData();
}

TEST_F(MetricsEndpointTest, TheExpositionPassesPromtool) {
    // The scans run first, so that promtool sees counters and buckets with real values.
    ASSERT_EQ(runScans().size(), kRun.size());
    const HttpAnswer answer = get("/metrics");
    ASSERT_EQ(answer.status, 200);

    ASSERT_TRUE(QFile::exists(PROMTOOL_BINARY)) << PROMTOOL_BINARY << " is missing: scripts/install-deps.sh --test";
    QProcess promtool;
    promtool.start(PROMTOOL_BINARY, {"check", "metrics"});
    ASSERT_TRUE(promtool.waitForStarted(10000));
    promtool.write(answer.body);
    // promtool reads its input to the end, so without this it would keep waiting and the test
    // would run into the timeout.
    promtool.closeWriteChannel();
    ASSERT_TRUE(loopback::waitUntil([&] { return promtool.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(promtool.exitCode(), 0) << promtool.readAll().constData();
    EXPECT_TRUE(promtool.readAll().trimmed().isEmpty());
}

// The endpoint answers reads only, and only its own paths.
TEST_F(MetricsEndpointTest, OnlyGetOnItsOwnPathsIsAnswered) {
    struct Case {
        const char* method;
        const char* path;
        long status;
    };
    // A known path with another method gives 405, an unknown path 404. "/metrics/extra" shows that
    // the whole path has to match, not just its beginning.
    for (const Case& c : {Case{"GET", "/metrics", 200}, Case{"GET", "/healthz", 200}, Case{"GET", "/status.json", 200},
                          Case{"GET", "/", 200}, Case{"POST", "/metrics", 405}, Case{"PUT", "/", 405},
                          Case{"DELETE", "/healthz", 405}, Case{"GET", "/admin", 404},
                          Case{"GET", "/metrics/extra", 404}})
        EXPECT_EQ(httpRequest(url(c.path), c.method).status, c.status) << c.method << " " << c.path;
}

}  // namespace
