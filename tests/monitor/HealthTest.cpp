/*
 * Checks what the monitor endpoint says about the gateway's health, and that the gateway serves
 * its gates whether or not that endpoint opens. Each case builds a gateway, changes its state or
 * surroundings, starts the service and then looks at the HTTP answer or the pane lines. Settings
 * have to be changed between creating the gateway and starting it.
 */
#include "MonitorFixture.h"

#include "support/Loopback.h"

#include <QTcpServer>

#include <algorithm>
#include <functional>

namespace {

class HealthTest : public MonitorFixture {};

// What /healthz says in each state of the service.
TEST_F(HealthTest, HealthFollowsTheServiceStartedStoppedOrItsPortTaken) {
    struct Case {
        const char* name;
        // Left empty in cases that need no preparation. The loop tests for that, since calling an
        // empty std::function throws.
        std::function<void(HealthTest&, QTcpServer&)> arrange;  // before the service starts
        std::function<void(HealthTest&)> after;                 // once it has started
        long status;
        std::function<QByteArray(const HealthTest&)> body;
    };
    const std::vector<Case> cases{
        {"started", {}, {}, 200, [](const HealthTest&) { return QByteArray("ok\n"); }},
        {"stopped by the operator", {}, [](HealthTest& t) { t.gateway->service.Button1Click(); }, 503,
         [](const HealthTest&) { return QByteArray("service stopped by the operator\n"); }},
        {"gate port taken",
         [](HealthTest& t, QTcpServer& squatter) { ASSERT_TRUE(squatter.listen(QHostAddress::Any, t.gatePort)); },
         {}, 503,
         [](const HealthTest& t) { return "gate port " + QByteArray::number(t.gatePort) + " not open\n"; }},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so a port it took stays taken through the request and is
        // free again for the next case.
        QTcpServer squatter;
        create();
        if (c.arrange)
            c.arrange(*this, squatter);
        startService();
        if (c.after)
            c.after(*this);
        // Published after the state has changed and before the request, so that the answer
        // describes the state under test.
        gateway->monitor.publish();
        const HttpAnswer answer = get("/healthz");
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.body, c.body(*this)) << c.name;
        gateway.reset();
    }
}

// The endpoint is no condition of the gateway: without one, it serves its
// gates as before, with one pane line saying why.
TEST_F(HealthTest, AnEndpointThatCannotOpenCostsOneLineAndNothingElse) {
    QTcpServer taken;
    // Given no port, listen() takes a free one from the system. It is held to the end of the test,
    // which makes the last case a well-formed address that cannot be opened.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    const QByteArray takenAt = "127.0.0.1:" + QByteArray::number(taken.serverPort());
    struct Case {
        QByteArray listen;
        QByteArray line;  // how the pane line about the endpoint begins
    };
    // Three values fail as text: a name instead of an address, no port, and 70000, which is above
    // the highest port, 65535. The fourth fails only on opening, so its line is checked up to the
    // point where the reason begins.
    for (const Case& c : {Case{"localhost:9108", "error monitor Listen=localhost:9108 is not an address:port"},
                          Case{"127.0.0.1", "error monitor Listen=127.0.0.1 is not an address:port"},
                          Case{"127.0.0.1:70000", "error monitor Listen=127.0.0.1:70000 is not an address:port"},
                          Case{takenAt, "error monitor " + takenAt + ": "}}) {
        createAndStart(c.listen);
        EXPECT_EQ(gateway->monitor.endpointPort(), 0) << c.listen.constData();
        const auto& lines = gateway->state.mmDebugFrom.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const QByteArray& l) { return l.startsWith(c.line); }), 1)
            << c.listen.constData();
        // A gate can still connect, which shows that the failed endpoint did not stop the service.
        EXPECT_TRUE(gate("0000000A")) << c.listen.constData();
        gateway.reset();
    }
}

TEST_F(HealthTest, WithoutListenThereIsNoEndpointAndNoLine) {
    create();
    // Cleared before the start, so the service comes up with no endpoint configured. That is a
    // choice and not an error, hence no line about it.
    gateway->state.MonitorListen.clear();
    startService();
    EXPECT_EQ(gateway->monitor.endpointPort(), 0);
    for (const QByteArray& line : gateway->state.mmDebugFrom.lines())
        EXPECT_FALSE(line.contains("monitor")) << line.constData();
    EXPECT_TRUE(gate("0000000A"));
}

}  // namespace
