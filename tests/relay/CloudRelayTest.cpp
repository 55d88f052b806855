/*
 * Drives the cloud relay over real loopback sockets, with gates on one side and a CloudServer on
 * the other, and follows the bytes both ways together with the lines in the two traffic panes. A
 * gate's frame opens the link of that gate's slot, and its bytes wait while the link connects.
 * Each test therefore sets up the server and its address before it sends. A stalled server holds
 * connects back until resume(), which lets the tests look at a link halfway.
 */
#include "core/frames/TextForms.h"
#include "core/gates/PaneBudget.h"
#include "RelayFixture.h"
#include "support/Frames.h"

#include <cerrno>

using loopback::readAtLeast;
using loopback::spin;
using loopback::waitUntil;
using testframes::gateFrame;

namespace {

// The clock's time as it ends the connect, disconnect and error lines. It matches only while a
// test leaves the clock alone.
const QByteArray kNow = " 03-07 09:05:03";

TEST_F(RelayTest, EachGateTravelsOnItsOwnLinkBothWays) {
    ASSERT_TRUE(serve());
    const QByteArray fa = gateFrame("0000000A", 0x04, 0x1E);
    const QByteArray fb = gateFrame("0000000B", 0x04, 0x1E);
    const QByteArray fc = gateFrame("0000000C", 0x04, 0x1E);
    auto a = gate();
    auto b = gate();
    auto c = gate();
    send(*a, fa);
    send(*b, fb);
    send(*c, fc);
    // The links are told apart by the bytes they received, so the test does not depend on the
    // order in which the server accepts three connects.
    CloudServer::Link* la = server.linkCarrying(fa);
    CloudServer::Link* lb = server.linkCarrying(fb);
    CloudServer::Link* lc = server.linkCarrying(fc);
    ASSERT_TRUE(la && lb && lc);
    EXPECT_EQ(server.links.size(), 3u);
    EXPECT_EQ(count(paneFrom(), notConnectedLine()), 3u);
    const QByteArray cloudPort = QByteArray::number(server.port());
    EXPECT_EQ(count(paneTo(), "Connect to 127.0.0.1 " + cloudPort + kNow), 3u);
    EXPECT_EQ(state.LabelTo.text(), "Send:127.0.0.1/" + cloudPort);

    // Connected links carry later frames straight away, each on its own.
    const QByteArray fb2 = gateFrame("0000000B", 0x04, 0x0E);
    send(*b, fb2);
    ASSERT_EQ(server.linkCarrying(fb + fb2), lb);
    EXPECT_EQ(count(paneFrom(), notConnectedLine()), 3u);

    // The cloud's bytes on link C reach gate C alone, unchanged, in one piece.
    const QByteArray reply = gateFrame("0000000C", 0x04, 0x1E) + QByteArray("\x00tail", 5);
    state.mmDebugTo.clear();
    lc->socket->write(reply);
    EXPECT_EQ(readAtLeast(*c, reply.size()), reply);
    // Gives a stray copy time to arrive at gates A and B before they are checked.
    spin(50);
    EXPECT_EQ(a->bytesAvailable() + b->bytesAvailable(), 0);
    EXPECT_EQ(paneTo(), (std::vector<QByteArray>{"--From Cloud 03-07 09:05:03.250", reply, "  --Hex",
                                                 "  " + textforms::hexText(reply)}));

    // Without the Str and Hex lines a delivered cloud read adds nothing.
    state.chkStr.set(false);
    state.chkHex.set(false);
    la->socket->write("to-a");
    EXPECT_EQ(readAtLeast(*a, 4), "to-a");
    EXPECT_EQ(paneTo().size(), 4u);
}

// Stalled connects complete when the system retries the dropped connection
// request, a second or more after the first; the bound must not end them first.
constexpr int kPatientBoundMs = 30000;
// Shorter than the bound by 10 s: if resume() follows the connect within that time, a wait that
// fails does so before the relay gives the connect up.
constexpr int kRetryWaitMs = 20000;

TEST_F(RelayTest, FramesWaitInOrderWhileTheLinkConnects) {
    useRelay(kPatientBoundMs);
    ASSERT_TRUE(server.listenStalled());
    pointAt(server.port());
    int attempts = 0;
    // The comparison adds 1 on entering ConnectingState and 0 for any other state, so attempts
    // counts connects. The second and third frames must join the first connect, not start their
    // own.
    QObject::connect(&relay->link(0), &QAbstractSocket::stateChanged, [&](QAbstractSocket::SocketState s) {
        attempts += s == QAbstractSocket::ConnectingState;
    });
    auto a = gate();
    QByteArray sent;
    for (std::uint8_t sub = 1; sub <= 3; ++sub) {
        const QByteArray f = gateFrame("0000000A", 0x04, sub);
        send(*a, f);
        sent += f;
    }
    EXPECT_EQ(count(paneFrom(), notConnectedLine()), 3u);
    EXPECT_EQ(relay->link(0).state(), QAbstractSocket::ConnectingState);
    server.resume();
    // All three frames must arrive on one link in the order they were sent.
    ASSERT_TRUE(server.linkCarrying(sent, kRetryWaitMs));
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(count(paneTo(), "Connect to 127.0.0.1 " + QByteArray::number(server.port()) + kNow), 1u);
}

TEST_F(RelayTest, TheQueueKeepsTheNewestBytesWithinItsBound) {
    useRelay(kPatientBoundMs);
    ASSERT_TRUE(server.listenStalled());
    pointAt(server.port());
    auto a = gate();
    QByteArray sent;
    constexpr int kChunk = 2000;  // its hex line stays within the pane's line cap
    // Stops only when more than the bound plus 4000 bytes were sent, so more than two chunks'
    // worth must have been dropped.
    for (int chunk = 0; sent.size() <= CloudRelay::kQueueBound + 2 * kChunk; ++chunk) {
        QByteArray bytes = gateFrame("0000000A", 0x04, 0x1E);
        bytes.resize(kChunk);
        // Bytes added by resize() have no set value, so they are filled here. Neighbouring chunks
        // differ: at i = 64, chunk 0 holds 64 and chunk 1 holds 71.
        for (int i = 64; i < kChunk; ++i)
            bytes[i] = static_cast<char>((chunk * 7 + i) % 251);
        // A second apart, so that every read keeps its pane lines.
        fake.clock.advanceMs(PaneBudget::kSecondMs);
        send(*a, bytes);
        sent += bytes;
    }
    const QByteArray lastHexLine = "  " + textforms::hexText(sent.right(64));
    // A read need not match a chunk, so only the end of the last hex line is compared, without its
    // indent. Once it shows the last 64 bytes, the relay has handled everything sent and the
    // server may resume.
    ASSERT_TRUE(waitUntil([&] { return paneFrom().back().endsWith(lastHexLine.mid(2)); }));
    const auto from = paneFrom();
    EXPECT_TRUE(std::any_of(from.begin(), from.end(), [](const QByteArray& l) {
        return l.startsWith("  --Cloud link A still connecting, oldest ") && l.endsWith(" bytes dropped");
    }));
    server.resume();
    ASSERT_TRUE(waitUntil([&] { return !server.links.empty() && server.links.back().got.endsWith(sent.right(kChunk)); },
                          kRetryWaitMs));
    spin(50);
    const QByteArray got = server.links.back().got;
    EXPECT_LE(got.size(), CloudRelay::kQueueBound);
    EXPECT_GT(got.size(), CloudRelay::kQueueBound - 2 * kChunk);  // whole reads left, each at most two writes
    // What arrived is an unbroken tail of what was sent: nothing is missing from its middle, and
    // only the oldest bytes went.
    EXPECT_EQ(got, sent.right(got.size()));
}

TEST_F(RelayTest, ARefusedConnectDropsTheKeptBytesAndTheNextFrameTriesAgain) {
    // Nothing listens on this port yet, so the first connect is refused; the server takes the same
    // port later.
    const quint16 cloudPort = loopback::freePort();
    pointAt(cloudPort);
    auto a = gate();
    send(*a, gateFrame("0000000A", 0x04, 0x01));
    ASSERT_TRUE(waitUntil([&] { return !paneTo().empty(); }));
    EXPECT_EQ(paneTo(), std::vector<QByteArray>{"error  " + QByteArray::number(ECONNREFUSED) + kNow});
    EXPECT_EQ(relay->link(0).state(), QAbstractSocket::UnconnectedState);

    ASSERT_TRUE(server.listen(cloudPort));
    const QByteArray second = gateFrame("0000000A", 0x04, 0x02);
    send(*a, second);
    ASSERT_TRUE(server.linkCarrying(second));
    spin(50);
    // The second frame alone: the first was dropped with the refused connect and is not sent late.
    EXPECT_EQ(server.links.front().got, second);
    EXPECT_EQ(count(paneFrom(), notConnectedLine()), 2u);
}

TEST_F(RelayTest, AConnectThatTakesTooLongCountsAsFailed) {
    // The stalled server does not complete the connect, so the 300 ms bound ends it, long before
    // the system would retry its request.
    useRelay(300);
    ASSERT_TRUE(server.listenStalled());
    pointAt(server.port());
    auto a = gate();
    send(*a, gateFrame("0000000A", 0x04, 0x01));
    ASSERT_TRUE(waitUntil([&] { return !paneTo().empty(); }));
    EXPECT_EQ(paneTo(), std::vector<QByteArray>{"error  " + QByteArray::number(ETIMEDOUT) + kNow});
    EXPECT_EQ(relay->link(0).state(), QAbstractSocket::UnconnectedState);

    server.resume();
    const QByteArray second = gateFrame("0000000A", 0x04, 0x02);
    send(*a, second);
    ASSERT_TRUE(server.linkCarrying(second));
    spin(50);
    EXPECT_EQ(server.busyLinks(), 1u);
}

TEST_F(RelayTest, AGateWithoutASlotIsNotRelayed) {
    ASSERT_TRUE(serve());
    // Fills all four slots without any gate connecting, so that the device below finds none free.
    state.gates.assign(0, "0000000A");
    state.gates.assign(1, "0000000B");
    state.gates.assign(2, "0000000C");
    state.gates.assign(3, "0000000D");
    auto fifth = gate();
    send(*fifth, gateFrame("000000EE", 0x04, 0x1E));
    send(*fifth, "no header");
    const std::string noSlot = "--No gate slot for this device, not relayed";
    // One line for each of the two sends: bytes without a header are turned away like the frame
    // before them.
    EXPECT_EQ(count(paneFrom(), QByteArray::fromStdString(noSlot)), 2u);
    EXPECT_EQ(count(paneFrom(), notConnectedLine()), 0u);
    spin(50);
    EXPECT_TRUE(server.links.empty());
    EXPECT_EQ(relay->link(0).state(), QAbstractSocket::UnconnectedState);

    // Header-less bytes from a gate that holds a slot travel on that slot's link.
    auto c = gate();
    // The slot follows the serial, not the order of connecting: 0000000C was given index 2 above,
    // so link 2 must open.
    const QByteArray fc = gateFrame("0000000C", 0x04, 0x1E);
    send(*c, fc);
    ASSERT_TRUE(server.linkCarrying(fc));
    send(*c, "no header");
    EXPECT_TRUE(server.linkCarrying(fc + "no header"));
    EXPECT_EQ(relay->link(2).state(), QAbstractSocket::ConnectedState);
}

TEST_F(RelayTest, CloudBytesForAGateThatLeftGoNowhere) {
    ASSERT_TRUE(serve());
    auto x = relayedGate("000000AA");
    auto y = relayedGate("000000BB");
    ASSERT_TRUE(x.link && y.link);
    x.gate->close();
    // The gate must be gone from the listener before the cloud writes, or its bytes could still be
    // delivered.
    ASSERT_TRUE(waitUntil([&] { return listener.connectionCount() == 1; }));
    // Gate Y now sits where gate X was in the connection list.
    state.mmDebugTo.clear();
    x.link->socket->write("for-x");
    ASSERT_TRUE(waitUntil([&] { return !paneTo().empty() && paneTo().back() == noGateLine(); }));
    // The four lines of any cloud read with Str and Hex on, then the line saying that there is no
    // gate for it.
    EXPECT_EQ(paneTo().size(), 5u);
    spin(50);
    EXPECT_EQ(y.gate->bytesAvailable(), 0);
}

TEST_F(RelayTest, CloudBytesStillReachTheGatesAfterUseCloudIsSwitchedOff) {
    ASSERT_TRUE(serve());
    auto a = relayedGate("0000000A");
    ASSERT_TRUE(a.link);
    state.chkUseCloud.set(false);
    a.link->socket->write("from-cloud");
    EXPECT_EQ(readAtLeast(*a.gate, 10), "from-cloud");
    // New gate frames are answered here and no longer go to the cloud.
    send(*a.gate, gateFrame("0000000A", 0x01, 0x32));
    EXPECT_EQ(readAtLeast(*a.gate, 64).size(), 64);
    spin(50);
    // Still only the frame that opened the link; the 0x32 frame was answered here and did not
    // follow it.
    EXPECT_EQ(a.link->got, gateFrame("0000000A", 0x01, 0x00));
    EXPECT_EQ(relay->link(0).state(), QAbstractSocket::ConnectedState);
}

TEST_F(RelayTest, APortTextThatIsNotANumberLosesTheFramesQuietly) {
    ASSERT_TRUE(server.listen());
    // The text must be a number as a whole: its leading 23 is not taken as the port.
    state.edtRemotePort.set("23x");
    auto a = gate();
    send(*a, gateFrame("0000000A", 0x04, 0x01));
    send(*a, gateFrame("0000000A", 0x04, 0x02));
    EXPECT_EQ(count(paneFrom(), notConnectedLine()), 2u);
    spin(50);
    // Neither a connect nor an error line: no connect was tried, and only the other pane tells of
    // the frames.
    EXPECT_TRUE(paneTo().empty());
    EXPECT_EQ(relay->link(0).state(), QAbstractSocket::UnconnectedState);

    pointAt(server.port());
    const QByteArray third = gateFrame("0000000A", 0x04, 0x03);
    send(*a, third);
    EXPECT_TRUE(server.linkCarrying(third));
}

TEST_F(RelayTest, TheServerTextMayBeAHostNameOrEmpty) {
    // localhost may resolve to an IPv4 or an IPv6 address, and Any listens on both.
    ASSERT_TRUE(server.listen(0, QHostAddress::Any));
    pointAt(server.port());
    state.edtServer.set("localhost");
    auto a = gate();
    const QByteArray fa = gateFrame("0000000A", 0x04, 0x1E);
    send(*a, fa);
    EXPECT_TRUE(server.linkCarrying(fa));

    state.edtServer.set("");
    auto b = gate();
    send(*b, gateFrame("0000000B", 0x04, 0x1E));
    ASSERT_TRUE(waitUntil([&] { return paneTo().back().startsWith("error "); }));
    // An empty server text ends as an unreachable host, reported in the same form as a refused
    // connect.
    EXPECT_EQ(paneTo().back(), "error  " + QByteArray::number(EHOSTUNREACH) + kNow);
    EXPECT_EQ(relay->link(1).state(), QAbstractSocket::UnconnectedState);
}

TEST_F(RelayTest, StopClosesLinkAOnlyAndTheCloudCanCloseALink) {
    ASSERT_TRUE(serve());
    auto a = relayedGate("0000000A");
    auto b = relayedGate("0000000B");
    ASSERT_TRUE(a.link && b.link);
    const QByteArray cloudPort = QByteArray::number(server.port());
    state.mmDebugTo.clear();
    relay->closeLink(0);
    // Checked without waiting: closeLink() writes its line before it returns. The cloud's own
    // close below needs turns of the loop first.
    EXPECT_EQ(paneTo(), std::vector<QByteArray>{"Disconnect from 127.0.0.1 " + cloudPort + kNow});
    EXPECT_EQ(relay->link(0).state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(relay->link(1).state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(waitUntil([&] { return a.link->socket->state() == QAbstractSocket::UnconnectedState; }));

    // The cloud ends link B; the next frame of gate B opens it again.
    b.link->socket->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return paneTo().size() == 2; }));
    EXPECT_EQ(paneTo()[1], "Disconnect from 127.0.0.1 " + cloudPort + kNow);
    const QByteArray fb = gateFrame("0000000B", 0x04, 0x1E);
    send(*b.gate, fb);
    EXPECT_TRUE(server.linkCarrying(fb));
    // The server's list keeps closed links: A's, B's first and B's second make three.
    EXPECT_EQ(server.links.size(), 3u);
}

// The check looks at characters, not at form. An empty text and ".." pass because no character in
// them offends, while a single space or letter is enough to fail.
TEST(IsNumericAddress, DigitsAndPointsOnly) {
    for (const char* text : {"192.168.1.10", "1.2.3", "", "..", "0"})
        EXPECT_TRUE(IsNumericAddress(text)) << text;
    for (const char* text : {"cloud.example", "10.0.0.1 ", "10-0-0-1", "1.2.3.x", " 1"})
        EXPECT_FALSE(IsNumericAddress(text)) << text;
}

}  // namespace
