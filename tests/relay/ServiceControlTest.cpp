/*
 * Drives a ServiceControl over a real DeviceListener on loopback, calling its timer and button
 * handlers directly instead of running a timer or a window. Outcomes are read from the listener,
 * from the GatewayState it shares with the service (edits, flags, title, debug lines) and from the
 * fake dialogs. The order of calls matters: the first tick starts the service, and later ticks try
 * to reopen a closed listener on the port that Start took.
 */
#include "console/StateFaces.h"
#include "core/admission/FrameProcessor.h"
#include "core/gates/DeviceListener.h"
#include "relay/ServiceControl.h"
#include "support/FakeContext.h"
#include "support/Loopback.h"

#include <QTcpServer>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Hands the reply and the value it was given straight back, so that a FrameProcessor can be built
// without admission logic.
class NoScans final : public ScanHandler {
public:
    void HandleScan(const QByteArray&, QByteArray reply, int, int, const QByteArray&, std::uint8_t s, PaneSink&,
                    QObject*, Decided decided) override {
        decided(reply, s);
    }
};

// Each member is built from earlier ones, so the declaration order must stay: state before
// processor, processor before listener, listener before service.
class ServiceControlTest : public ::testing::Test {
protected:
    FakeContext fake;
    GatewayState state{fake.context};
    NoScans scans;
    FrameProcessor processor{processorFaces(state), scans};
    DeviceListener listener{listenerFaces(state), processor};
    int linkAClosed = 0;
    // The callback stands in for closing a relay link; counting its calls shows that Stop made it
    // once.
    ServiceControl service{serviceFaces(state), listener, [this] { ++linkAClosed; }};
    quint16 port = loopback::freePort();

    void SetUp() override { state.edtLocalPort.set(QByteArray::number(port)); }

    // Makes a real connection instead of trusting isListening(), so it also shows which port is
    // open.
    bool accepts(quint16 p) { return loopback::connectTo(p, 2000) != nullptr; }
};

TEST_F(ServiceControlTest, FirstTickStartsTheServiceAndLocksTheEdits) {
    EXPECT_FALSE(listener.isListening());
    service.tmr1Timer();
    EXPECT_TRUE(service.AutoStarted);
    EXPECT_TRUE(accepts(port));
    EXPECT_FALSE(state.startEnabled.on());
    EXPECT_TRUE(state.stopEnabled.on());
    EXPECT_TRUE(state.editsLocked.on());
    EXPECT_EQ(state.title.text(), "QELM-GATE-TCP " + QByteArray::number(port) + " use Local -- 10.2.99");
    EXPECT_TRUE(fake.dialogs.errors.empty());

    // Another Start while the service is running rebuilds the title with the new choice.
    state.chkUseCloud.set(true);
    service.btnConnectClick();
    EXPECT_TRUE(state.title.text().endsWith(" use Cloud -- 10.2.99"));
}

TEST_F(ServiceControlTest, APortInUseOpensByItselfOnceFreed) {
    auto squatter = std::make_unique<QTcpServer>();
    ASSERT_TRUE(squatter->listen(QHostAddress::AnyIPv4, port));
    service.tmr1Timer();
    // The failed open still counts as a start: AutoStarted is set, so the next tick retries the
    // port and leaves the buttons alone.
    EXPECT_FALSE(listener.isListening());
    EXPECT_TRUE(service.AutoStarted);
    EXPECT_TRUE(state.startEnabled.on());
    EXPECT_TRUE(fake.dialogs.errors.empty());
    squatter.reset();
    service.tmr1Timer();
    EXPECT_TRUE(listener.isListening());
    EXPECT_TRUE(accepts(port));
    EXPECT_TRUE(state.startEnabled.on());  // the buttons still show what Start saw
}

TEST_F(ServiceControlTest, StopDropsGatesAndTheWatchdogReopensOnTheSamePort) {
    service.tmr1Timer();
    auto g = loopback::connectTo(port);
    ASSERT_TRUE(g);
    ASSERT_TRUE(loopback::waitUntil([&] { return listener.connectionCount() == 1; }));
    service.Button1Click();
    EXPECT_EQ(linkAClosed, 1);
    EXPECT_FALSE(listener.isListening());
    EXPECT_TRUE(state.startEnabled.on());
    EXPECT_FALSE(state.stopEnabled.on());
    EXPECT_FALSE(state.editsLocked.on());
    // The gate's end learns of the close only through the event loop, hence the wait.
    EXPECT_TRUE(loopback::waitUntil([&] { return g->state() == QAbstractSocket::UnconnectedState; }));

    state.edtLocalPort.set("1");  // the watchdog does not read the edit
    // Had this tick read the edit, the listener would have tried port 1 and the old port would
    // stay closed.
    service.tmr1Timer();
    EXPECT_TRUE(accepts(port));
    EXPECT_TRUE(state.startEnabled.on());
}

TEST_F(ServiceControlTest, StopNewPortStartMovesTheListener) {
    service.tmr1Timer();
    service.Button1Click();
    const quint16 other = loopback::freePort();
    state.edtLocalPort.set(QByteArray::number(other));
    // Unlike a watchdog tick, Start takes the port from the edit, so the listener moves and the
    // old port is released.
    EXPECT_TRUE(service.btnConnectClick());
    EXPECT_TRUE(accepts(other));
    EXPECT_FALSE(accepts(port));
    EXPECT_TRUE(state.title.text().contains(QByteArray::number(other)));
}

TEST_F(ServiceControlTest, ABadLocalPortKeepsTheListenerClosedAndIsShownEveryTick) {
    state.edtLocalPort.set("abc");
    service.tmr1Timer();
    service.tmr1Timer();
    EXPECT_FALSE(listener.isListening());
    // Text that is no number fails before the service counts as started, so each tick is a new
    // start with its own dialog: two ticks, two errors.
    EXPECT_FALSE(service.AutoStarted);
    EXPECT_EQ(fake.dialogs.errors, (std::vector<QByteArray>{"'abc' is not a valid integer value",
                                                            "'abc' is not a valid integer value"}));
    EXPECT_FALSE(state.editsLocked.on());
}

TEST_F(ServiceControlTest, ABadRemotePortOpensTheListenerButLeavesTheEditsOpen) {
    state.edtRemotePort.set("12x");
    // The failed Start is not rolled back: the click returns false, yet the listener stays open
    // while the edits remain unlocked for a correction.
    EXPECT_FALSE(service.btnConnectClick());
    EXPECT_TRUE(listener.isListening());
    EXPECT_EQ(fake.dialogs.errors, std::vector<QByteArray>{"'12x' is not a valid integer value"});
    EXPECT_FALSE(state.editsLocked.on());
}

// Matches by prefix, so a caller can leave out the end of a line, such as the system's reason or
// the time.
std::size_t linesStartingWith(const GatewayState& state, const QByteArray& start) {
    const auto& lines = state.mmDebugFrom.lines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const QByteArray& l) { return l.startsWith(start); }));
}

TEST(ServiceControlLocalPort, OutsideTheRangeTheOpenFailsAndEveryAttemptSaysWhy) {
    struct Case {
        const char* text;
        std::size_t linesPerAttempt;  // "error " lines naming the port
        std::size_t dialogsPerAttempt;
    };
    // 0 and 65536 lie just outside the range and, like -1, parse as integers, so they give a line;
    // abc does not parse and gives a dialog. Over three ticks, 65536 makes 3 lines and no dialog,
    // abc no line and 3 dialogs.
    for (const Case& c : {Case{"0", 1, 0}, Case{"65536", 1, 0}, Case{"-1", 1, 0}, Case{"abc", 0, 1}}) {
        SCOPED_TRACE(c.text);
        FakeContext fake;
        GatewayState state{fake.context};
        NoScans scans;
        FrameProcessor processor{processorFaces(state), scans};
        DeviceListener listener{listenerFaces(state), processor};
        ServiceControl service{serviceFaces(state), listener, [] {}};
        state.edtLocalPort.set(c.text);
        service.tmr1Timer();  // Start
        service.tmr1Timer();  // a retry
        service.tmr1Timer();
        EXPECT_FALSE(listener.isListening());
        // The fixed clock stands at 09:05:03 on 7 March, so repeated attempts write identical
        // lines.
        const QByteArray line = "error port " + QByteArray(c.text) + ": outside 1..65535 03-07 09:05:03";
        EXPECT_EQ(linesStartingWith(state, line), 3 * c.linesPerAttempt);
        // Counting every error line as well shows that no attempt added one with other wording.
        EXPECT_EQ(linesStartingWith(state, "error "), 3 * c.linesPerAttempt);
        EXPECT_EQ(fake.dialogs.errors.size(), 3 * c.dialogsPerAttempt);
    }
}

TEST_F(ServiceControlTest, APortInUseIsToldOnceAndAgainAtTheNextStart) {
    auto squatter = std::make_unique<QTcpServer>();
    ASSERT_TRUE(squatter->listen(QHostAddress::AnyIPv4, port));
    const QByteArray line = "error port " + QByteArray::number(port) + ": ";
    service.tmr1Timer();
    service.tmr1Timer();
    service.tmr1Timer();
    EXPECT_EQ(linesStartingWith(state, line), 1u);
    EXPECT_TRUE(state.mmDebugFrom.lines().back().endsWith(" 03-07 09:05:03"));
    // A new Start allows the failure to be told once more; the tick after it stays quiet, which
    // makes 2 lines after five attempts.
    service.btnConnectClick();
    service.tmr1Timer();
    EXPECT_EQ(linesStartingWith(state, line), 2u);
    squatter.reset();
    service.tmr1Timer();
    EXPECT_TRUE(listener.isListening());
    EXPECT_EQ(linesStartingWith(state, "error "), 2u);
}

// A modal box keeps the event loop running, so watchdog ticks arrive while it is open.
TEST(ServiceControlWatchdog, DoesNotStackErrorBoxesWhileOneIsOpen) {
    FixedClock clock;
    ScriptedRandom random;
    ModalDialogs dialogs;
    Context context{clock, random, dialogs, QString()};
    GatewayState state{context};
    NoScans scans;
    FrameProcessor processor{processorFaces(state), scans};
    DeviceListener listener{listenerFaces(state), processor};
    ServiceControl service{serviceFaces(state), listener, [] {}};
    // Runs inside showError(), so both ticks arrive while the outer tick is still waiting for its
    // box. Without a guard in the service, each would open another box and recurse.
    dialogs.whileOpen = [&service] {
        service.tmr1Timer();
        service.tmr1Timer();
    };
    state.edtLocalPort.set("abc");
    service.tmr1Timer();
    EXPECT_EQ(dialogs.shown, 1);
    // The first box has closed, so this tick may show the error again: the guard lasts only as
    // long as the box.
    service.tmr1Timer();
    EXPECT_EQ(dialogs.shown, 2);
}

}  // namespace
