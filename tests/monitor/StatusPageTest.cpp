/*
 * Starts a gateway in local mode, connects two gates over real sockets, scans one good and one bad
 * code, and then checks what the monitor shows of it. One test reads the page as a browser renders
 * it, the other reads /status.json; both start from the same SetUp, so their expectations describe
 * the same two scans. The codes are chosen so that a whole code or unescaped markup in the output
 * would be noticed.
 */
#include "MonitorFixture.h"

#include "ProgramVersion.h"
#include "support/Loopback.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <map>

namespace {

// Gates A and B online (B an exit gate), C and D never seen.
class StatusPageTest : public MonitorFixture {
public:
    // Members, so that the connections stay open while the test body runs.
    std::unique_ptr<QTcpSocket> a;
    std::unique_ptr<QTcpSocket> b;

    // The site file is written before create(), and B is made an exit gate (index 1) before the
    // service starts. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        siteFile("gate_qrcode.txt", "QRVALID0000001\r\n");
        create();
        gateway->state.gates.setExit(1, true);
        startService();
        a = gate("0000000A");
        b = gate("0000000B");
        ASSERT_TRUE(a && b);
        // Byte 28 of the reply is the result: 0 opens the gate, 1 refuses.
        ASSERT_EQ(exchange(*a, qrScan("0000000A", "QRVALID0000001")).at(28), 0);
        // Scanned second, so this refusal is A's last decision. The 14 characters end in "E</b",
        // which puts markup into the four that are shown.
        ASSERT_EQ(exchange(*a, qrScan("0000000A", "<b>NOTACODE</b")).at(28), 1);
        // Has to follow both scans, or the published snapshot would lack them.
        gateway->monitor.publish();
    }
};

TEST_F(StatusPageTest, ABrowserFindsTheFourGatesWithTheirStatesAndNoWholeCode) {
    const QByteArray dom = dumpDom(url("/"));
    std::map<QString, QString> states;
    // The raw string needs its own delimiter, as the pattern itself contains )" after offline.
    const QRegularExpression item(R"re(<li class="gate \w+" id="gate-([A-D])" data-state="(online|offline)">)re");
    for (auto it = item.globalMatch(QString::fromUtf8(dom)); it.hasNext();) {
        const auto m = it.next();
        states[m.captured(1)] = m.captured(2);
    }
    EXPECT_EQ(states, (std::map<QString, QString>{{"A", "online"}, {"B", "online"}, {"C", "offline"}, {"D", "offline"}}))
        << dom.constData();
    EXPECT_TRUE(dom.contains("Health: ok"));
    // The heading tells this gateway's page from the others' at the venue.
    EXPECT_TRUE(dom.contains("<h1>Game0001 TestGame</h1>")) << dom.constData();
    EXPECT_TRUE(dom.contains("QelmTcpGate " + QByteArray(kVersion) + ", local mode"));
    // Without a cloud or a shared store, neither is shown.
    EXPECT_FALSE(dom.contains("Cloud links"));
    EXPECT_FALSE(dom.contains("id=\"venue\""));
    // The last decision by the code's last four characters only; a gate's bytes stay text.
    EXPECT_TRUE(dom.contains("code …E&lt;/b")) << dom.constData();
    EXPECT_FALSE(dom.contains("QRVALID0000001"));
    EXPECT_FALSE(dom.contains("NOTACODE"));
}

TEST_F(StatusPageTest, StatusJsonCarriesTheSameFacts) {
    const HttpAnswer answer = get("/status.json");
    ASSERT_EQ(answer.status, 200);
    const QJsonObject status = QJsonDocument::fromJson(answer.body).object();
    EXPECT_EQ(status["mode"].toString(), "local");
    EXPECT_EQ(status["gateNo"].toString(), "Game0001");
    EXPECT_EQ(status["gateName"].toString(), "TestGame");
    EXPECT_FALSE(status.contains("venue"));
    // The one admitted scan at A; the refused one adds nobody.
    EXPECT_EQ(status["inside"].toInt(), 1);
    EXPECT_EQ(status["health"].toObject()["reason"].toString(), "ok");
    const QJsonArray gates = status["gates"].toArray();
    ASSERT_EQ(gates.size(), 4);
    const QJsonObject gateA = gates[0].toObject();
    EXPECT_EQ(gateA["serial"].toString(), "0000000A");
    EXPECT_EQ(gateA["entriesToday"].toInt(), 1);
    EXPECT_EQ(gateA["lastDecision"].toObject()["result"].toString(), "refused");
    // The same four characters as on the page, but not HTML-escaped, since this is JSON.
    EXPECT_EQ(gateA["lastDecision"].toObject()["code"].toString(), "…E</b");
    EXPECT_EQ(gates[1].toObject()["direction"].toString(), "exit");
    EXPECT_FALSE(gates[2].toObject()["online"].toBool());
    EXPECT_FALSE(answer.body.contains("QRVALID0000001"));
}

}  // namespace
