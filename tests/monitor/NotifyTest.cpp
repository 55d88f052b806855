/*
 * Plays the service manager that the gateway reports to, and checks which messages reach it. The
 * first test follows a gateway from start through an admitted scan to its orderly end; the second
 * blocks the event loop and checks that pings and health both fail, then recover. take() hands
 * over what has arrived since the last call, so the tests gather or discard messages before they
 * count.
 */
#include "MonitorFixture.h"

#include "monitor/Health.h"
#include "support/Loopback.h"
#include "support/ManagerSocket.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

long count(const std::vector<QByteArray>& messages, const QByteArray& message) {
    return std::count(messages.begin(), messages.end(), message);
}

class NotifyTest : public MonitorFixture {};

TEST_F(NotifyTest, TheManagerHearsReadyStatusPingsAndStopping) {
    ManagerSocket manager("200000");  // pings every 100 ms
    ASSERT_TRUE(manager.bound());
    siteFile("gate_qrcode.txt", "QRVALID0000001\r\n");
    createAndStart();
    std::vector<QByteArray> heard;
    // Messages are gathered over many turns, so a READY=1 that came before the third ping is still
    // there to count.
    ASSERT_TRUE(loopback::waitUntil([&] {
        for (QByteArray& m : manager.take())
            heard.push_back(std::move(m));
        return count(heard, "WATCHDOG=1") >= 3;
    }));
    EXPECT_EQ(count(heard, "READY=1"), 1);
    EXPECT_EQ(count(heard, "STATUS=gates online 0/4, admissions today 0"), 1);

    auto a = gate("0000000A");
    ASSERT_TRUE(a);
    ASSERT_EQ(exchange(*a, qrScan("0000000A", "QRVALID0000001")).at(28), 0);
    // Publishes at once, so the new status is there to read without waiting for a timer.
    gateway->monitor.publish();
    EXPECT_EQ(count(manager.take(), "STATUS=gates online 1/4, admissions today 1"), 1);

    gateway->orderlyEnd("test");
    const std::vector<QByteArray> last = manager.take();
    EXPECT_EQ(count(last, "STOPPING=1"), 1);
    // Three ping intervals of 100 ms: a ping timer still running would show up here.
    loopback::spin(300);
    EXPECT_EQ(count(manager.take(), "WATCHDOG=1"), 0);
}

// The loop is held here as a handler that never returns would hold it: the
// pings stop, and the endpoint, on its own thread, says why.
TEST_F(NotifyTest, AStuckLoopStopsThePingsAndFailsHealth) {
    ManagerSocket manager("200000");
    ASSERT_TRUE(manager.bound());
    createAndStart();
    long pings = 0;
    ASSERT_TRUE(loopback::waitUntil([&] { return (pings += count(manager.take(), "WATCHDOG=1")) >= 2; }));
    EXPECT_EQ(get("/healthz").body, "ok\n");

    // Drops the pings sent before the block, so the count below covers the stuck time alone.
    manager.take();
    // Sleeping blocks the thread that turns the loop, half a second past the limit. get() blocks
    // it as well, so the 503 has to come from the endpoint's own thread.
    std::this_thread::sleep_for(kLoopAnswerWithin + std::chrono::milliseconds(500));
    const HttpAnswer stuck = get("/healthz");
    EXPECT_EQ(stuck.status, 503);
    EXPECT_EQ(stuck.body, "event loop stuck: no turn for 2 s\n");
    EXPECT_EQ(count(manager.take(), "WATCHDOG=1"), 0);

    // Turning again, it pings and is healthy again.
    ASSERT_TRUE(loopback::waitUntil([&] { return count(manager.take(), "WATCHDOG=1") >= 1; }));
    gateway->monitor.publish();
    EXPECT_EQ(get("/healthz").body, "ok\n");
}

}  // namespace
