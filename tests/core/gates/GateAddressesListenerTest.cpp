#include "ListenerFixture.h"
#include "support/Frames.h"

#include <algorithm>

using loopback::connectFrom;
using loopback::readAtLeast;
using loopback::waitUntil;
using testframes::gateFrame;

namespace {

// Connects from `source` and waits until the listener has closed the connection.
void connectAndBeClosed(const char* source, quint16 port) {
    QTcpSocket s;
    // Port 0 lets the system choose a free port; only the source address matters. A failed ASSERT
    // leaves this helper alone, not the calling test.
    ASSERT_TRUE(s.bind(QHostAddress(QString::fromLatin1(source)), 0));
    s.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    EXPECT_TRUE(waitUntil([&] { return s.state() == QAbstractSocket::UnconnectedState; }));
    // A port with no listener would also end unconnected. Ruling out a refusal shows that the
    // connection was accepted first and then closed.
    EXPECT_NE(s.error(), QAbstractSocket::ConnectionRefusedError);
}

qsizetype countOf(const std::vector<QByteArray>& lines, const QByteArray& line) {
    return std::count(lines.begin(), lines.end(), line);
}

TEST_F(ListenerTest, GatesFromOtherAddressesAreClosedAtAcceptWithOneLinePerAddressAndMinute) {
    state.AllowedGates = "127.0.0.2, 10.0.0.0/8";
    listener.close();
    ASSERT_TRUE(listener.open());
    const QByteArray refused = "--127.0.0.1 is not an allowed gate address: closed";

    for (int attempt = 0; attempt < 3; ++attempt)
        connectAndBeClosed("127.0.0.1", port);
    // Three attempts within the same minute leave one line, so a peer that keeps retrying cannot
    // flood the pane.
    EXPECT_EQ(countOf(paneFrom(), refused + " 03-07 09:05:03"), 1);
    EXPECT_EQ(listener.connectionCount(), 0);

    // Moves the clock from 09:05:03 to 09:06:03, a full minute, after which the same address is
    // logged again.
    fake.clock.advanceMs(60'000);
    connectAndBeClosed("127.0.0.1", port);
    EXPECT_EQ(countOf(paneFrom(), refused + " 03-07 09:06:03"), 1);

    auto allowed = connectFrom(QHostAddress(QStringLiteral("127.0.0.2")), port);
    ASSERT_TRUE(allowed);
    allowed->write(gateFrame("0000000A", 0x01, 0x32));
    EXPECT_EQ(readAtLeast(*allowed, 64).size(), 64);
    EXPECT_EQ(listener.connectionCount(), 1);
}

TEST_F(ListenerTest, TheListenerBindsToTheListenAddressOnly) {
    state.ListenAddress = "127.0.0.3";
    listener.close();
    ASSERT_TRUE(listener.open());

    QTcpSocket elsewhere;
    elsewhere.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    EXPECT_TRUE(waitUntil([&] { return elsewhere.error() == QAbstractSocket::ConnectionRefusedError; }));

    QTcpSocket there;
    there.connectToHost(QHostAddress(QStringLiteral("127.0.0.3")), port);
    ASSERT_TRUE(waitUntil([&] { return there.state() == QAbstractSocket::ConnectedState; }));
    there.write(gateFrame("0000000A", 0x01, 0x32));
    EXPECT_EQ(readAtLeast(there, 64).size(), 64);
}

TEST_F(ListenerTest, SettingsThatDoNotReadKeepTheListenerClosedAndSaySo) {
    const struct {
        QByteArray listen, allowed;
        QString reason;
    } rows[] = {
        {"10.1", "", QStringLiteral("ListenAddress 10.1 is not an address")},
        {"", "10.0.0.0/8, gates", QStringLiteral("AllowedGates 10.0.0.0/8, gates is not a list of addresses and networks")},
    };
    for (const auto& row : rows) {
        listener.close();
        state.ListenAddress = row.listen;
        state.AllowedGates = row.allowed;
        const Result opened = listener.open();
        EXPECT_FALSE(opened.ok);
        EXPECT_EQ(opened.reason, row.reason);
        EXPECT_FALSE(listener.isListening());
    }
}

}  // namespace
