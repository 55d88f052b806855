/*
 * Talks to a running listener through loopback sockets and checks what comes back on the wire,
 * what the slot table holds and what the two traffic panes log. A typical test connects with
 * gate(), sends frames built by gateFrame and collects the answers with readAtLeast. The header's
 * serial picks a slot, and that slot's direction shapes the answer. In cloud mode the bytes go to
 * the cloud fake instead and no local reply is made.
 */
#include "core/frames/Crc32.h"
#include "core/frames/DeviceFrame.h"
#include "core/frames/TextForms.h"
#include "core/text/Gbk.h"
#include "ListenerFixture.h"
#include "support/Frames.h"

using loopback::readAtLeast;
using loopback::spin;
using loopback::waitUntil;
using testframes::gateFrame;

namespace {

TEST_F(ListenerTest, TimeRequestGetsOneStampedReplyAndTwoPaneLines) {
    auto g = gate();
    send(*g, gateFrame("0012AB34", 0x01, 0x32, 1, "012AB0FF"));
    const QByteArray reply = readAtLeast(*g, 64);
    ASSERT_EQ(reply.size(), 64);
    EXPECT_TRUE(frame::crcValid(reply));
    // The serials come back swapped: the gate's own 0012AB34 now stands first. The pane line below
    // names the second one, 012AB0FF.
    EXPECT_EQ(reply.mid(4, 8), QByteArray::fromHex("0012AB34012AB0FF"));
    // Fifteen characters from byte 45 end at byte 59, the last byte the CRC covers.
    EXPECT_EQ(reply.mid(45, 15), "03/07 09:05:03 ");
    const auto to = paneTo();
    ASSERT_EQ(to.size(), 2u);
    EXPECT_EQ(to[0], "Reply DevSN012AB0FF,Frame=01, nFrameTypeSub=32");
    EXPECT_EQ(to[1], textforms::hexText(reply));
}

TEST_F(ListenerTest, ReadsShorterThanAFrameAreLoggedButNotAnswered) {
    auto g = gate();
    const QByteArray f = gateFrame("0012AB34", 0x01, 0x00);
    // One byte short of a frame: the header alone is enough to claim slot 0 and start its
    // countdown at 180, but no reply is due.
    send(*g, f.left(63));
    spin(100);
    EXPECT_EQ(g->bytesAvailable(), 0);
    EXPECT_TRUE(paneTo().empty());
    EXPECT_EQ(state.gates.at(0).DevSn, "0012AB34");
    EXPECT_EQ(state.gates.at(0).OnlineCountdown, 180);

    send(*g, f);
    EXPECT_EQ(readAtLeast(*g, 64).size(), 64);
}

TEST_F(ListenerTest, EveryCompleteFrameOfAReadIsAnsweredInOrder) {
    auto g = gate();
    const QByteArray first = gateFrame("0012AB34", 0x01, 0x31);
    const QByteArray second = gateFrame("0012AB34", 0x01, 0x32);
    // 64 + 64 + 36 bytes: two whole frames and a tail, which must not be answered.
    send(*g, first + second + second.left(36));
    const QByteArray replies = readAtLeast(*g, 128);
    spin(100);
    // Adds what is still waiting in the socket, so a third reply would make the sum 192 and fail
    // here.
    ASSERT_EQ(replies.size() + g->bytesAvailable(), 128);
    EXPECT_EQ(frame::byteAt(replies, 27), 0x31);
    EXPECT_EQ(frame::byteAt(replies, 64 + 27), 0x32);
    EXPECT_TRUE(frame::crcValid(replies.left(64)) && frame::crcValid(replies.mid(64)));
    // One read: one set of device lines, the last of them the whole read in hex.
    EXPECT_EQ(paneFrom().back(), "  " + textforms::hexText(first + second + second.left(36)));
    EXPECT_EQ(paneTo().size(), 4u);
}

TEST_F(ListenerTest, UnknownKindsGetAnEchoReply) {
    auto g = gate();
    for (const auto& [type, sub, label] : {std::tuple{0x01, 0x05, "01"}, std::tuple{0x07, 0x00, "07"}}) {
        QByteArray f = gateFrame("0012AB34", static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(sub));
        f[60] = static_cast<char>(f[60] ^ 0xFF);  // a wrong CRC is answered all the same
        send(*g, f);
        const QByteArray reply = readAtLeast(*g, 64);
        ASSERT_EQ(reply.size(), 64);
        // Bytes 28 to 59 return unchanged; the four after them are stamped anew, so the wrong CRC
        // of the request does not come back.
        EXPECT_EQ(reply.mid(28, 32), f.mid(28, 32));
        EXPECT_TRUE(frame::crcValid(reply));
        // Each reply logs its label line and then its hex line, so the label is the last but one.
        EXPECT_TRUE(paneTo()[paneTo().size() - 2].contains(QByteArray(",Frame=") + label));
    }
}

TEST_F(ListenerTest, ScansGoToTheScanDecisionWithTheGatesDirection) {
    state.gates.assign(1, "0000000B");
    state.gates.setExit(1, true);
    auto g = gate();
    send(*g, gateFrame("0000000B", 0x04, 0x1E));
    // An exit gets 0x51 in byte 28; the held scan in ListenerBoundsTest, from a gate not set as an
    // exit, expects 0x50.
    EXPECT_EQ(frame::byteAt(readAtLeast(*g, 64), 28), 0x51);
    EXPECT_EQ(scans.calls, 1);
}

TEST_F(ListenerTest, SlotChoicePrefersTheGatesOwnSlotThenTheFirstFreeOne) {
    state.gates.assign(1, "0000000B");
    state.gates.setExit(1, true);
    state.gates.assign(3, "0000000D");
    auto b = gate();
    auto x = gate();
    auto y = gate();
    // B is already assigned to slot 1 and D to slot 3, which leaves 0 and 2 free. AA therefore
    // takes 0 and CC takes 2.
    send(*b, gateFrame("0000000B", 0x01, 0x00));
    send(*x, gateFrame("000000AA", 0x01, 0x00));
    send(*y, gateFrame("000000CC", 0x01, 0x00));
    EXPECT_EQ(frame::byteAt(readAtLeast(*b, 64), 30), 0x04);  // B's own slot, an exit
    EXPECT_EQ(state.gates.at(0).DevSn, "000000AA");
    EXPECT_EQ(state.gates.at(1).DevSn, "0000000B");
    EXPECT_EQ(state.gates.at(2).DevSn, "000000CC");
    EXPECT_EQ(state.gates.at(3).DevSn, "0000000D");
    // ConnIndex counts connections in the order they were made, not slots: B connected first and
    // has 0, although its slot is 1.
    EXPECT_EQ(state.gates.at(1).ConnIndex, 0);
    EXPECT_EQ(state.gates.at(2).ConnIndex, 2);
    // D is assigned but never connected, so nothing has started its countdown.
    EXPECT_EQ(state.gates.at(3).OnlineCountdown, 0);

    // A fifth gate finds no slot and changes none; it is answered as gate A.
    state.gates.setExit(0, true);
    auto fifth = gate();
    send(*fifth, gateFrame("000000EE", 0x01, 0x00, 7));
    EXPECT_EQ(frame::byteAt(readAtLeast(*fifth, 64), 30), 0x04);
    for (const GateSlot& s : state.gates.all())
        EXPECT_NE(s.DevSn, "000000EE");
    // The fifth frame was built with a 7 and slot 0 still holds 1: the fallback borrows gate A's
    // direction without writing to its slot.
    EXPECT_EQ(state.gates.at(0).HeadType, 1);
}

TEST_F(ListenerTest, HeaderlessReadsKeepTheSlotTheirConnectionHolds) {
    state.gates.assign(2, "0000000C");
    state.gates.setExit(2, true);
    auto c = gate();
    auto stranger = gate();
    send(*c, gateFrame("0000000C", 0x01, 0x31));
    // Takes the first reply off the socket, so that the next read sees only the answer to the
    // frame without a header.
    readAtLeast(*c, 64);
    QByteArray noHeader = gateFrame("0000000C", 0x01, 0x00);
    // Breaks the second header byte, so no serial can be read and only the connection itself can
    // lead to a slot.
    noHeader[1] = 0x00;
    send(*c, noHeader);
    EXPECT_EQ(frame::byteAt(readAtLeast(*c, 64), 30), 0x04);  // gate C's direction
    send(*stranger, noHeader);
    EXPECT_EQ(frame::byteAt(readAtLeast(*stranger, 64), 30), 0x03);  // gate A's direction
}

TEST_F(ListenerTest, SendsFollowTheGatesConnectionNotItsPosition) {
    auto x = gate();
    auto y = gate();
    send(*x, gateFrame("000000AA", 0x01, 0x05));
    send(*y, gateFrame("000000BB", 0x01, 0x05));
    // Both replies are drained first; otherwise the read of "to-y" below would return the start of
    // a reply frame.
    readAtLeast(*x, 64);
    readAtLeast(*y, 64);
    x->close();
    ASSERT_TRUE(waitUntil([&] { return listener.connectionCount() == 1; }));
    // With x gone, y is the only connection left, yet its slot still records position 1. Sending
    // by that number would miss y, so sendToGate has to follow the connection itself.
    EXPECT_EQ(state.gates.at(1).ConnIndex, 1);  // stale position, as recorded
    EXPECT_TRUE(listener.sendToGate(1, "to-y"));
    EXPECT_EQ(readAtLeast(*y, 4), "to-y");
    EXPECT_FALSE(listener.sendToGate(0, "to-x"));
    // The pane holds GBK bytes, so the expected text, which says that no device is connected, is
    // converted from UTF-8 first.
    EXPECT_EQ(paneTo().back(), gbk::fromUtf8("--没有设备连接！"));
}

TEST_F(ListenerTest, ConnectionEventsAreLogged) {
    // Set before connecting, because the accept lines take their time from this clock.
    fake.clock.set(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 7)));
    auto g = gate();
    // Read while connected, since a closed socket no longer knows its local port.
    const QByteArray peerPort = QByteArray::number(g->localPort());
    EXPECT_EQ(paneFrom().at(0), "Connect to 127.0.0.1 " + peerPort + " 12-31 23:59:07");
    EXPECT_EQ(paneFrom().at(1), "Accept 127.0.0.1 " + peerPort + " 12-31 23:59:07");
    EXPECT_EQ(state.LabelFrom.text(), "Rece:127.0.0.1/" + peerPort);
    g->close();
    ASSERT_TRUE(waitUntil([&] { return paneFrom().size() == 3; }));
    EXPECT_EQ(paneFrom().at(2), "Disconnect from 127.0.0.1 " + peerPort + " 12-31 23:59:07");
}

TEST_F(ListenerTest, ReadLinesFollowTheStrAndHexSwitches) {
    auto g = gate();
    // Twenty bytes hold the whole header, so the serial can be logged, but are too few for a
    // frame, so no reply is involved.
    const QByteArray r = gateFrame("0012AB34", 0x01, 0x05).left(20);
    // Connecting has already written lines to this pane; comparison starts after them.
    const std::size_t base = paneFrom().size();
    struct Case {
        bool str, hex;
        std::vector<QByteArray> lines;
    };
    // The time line belongs to the string part: with hex alone it is left out, and the serial line
    // comes first.
    const Case cases[] = {
        {true, true, {"--From device 03-07 09:05:03.250", "  --string", "  " + r, "  --Hex, DevSN=0012AB34", "  " + textforms::hexText(r)}},
        {false, true, {"  --Hex, DevSN=0012AB34", "  " + textforms::hexText(r)}},
        {true, false, {"--From device 03-07 09:05:03.250", "  --string", "  " + r}},
    };
    std::size_t at = base;
    for (const Case& c : cases) {
        state.chkStr.set(c.str);
        state.chkHex.set(c.hex);
        send(*g, r);
        const auto lines = paneFrom();
        EXPECT_EQ(std::vector<QByteArray>(lines.begin() + static_cast<long>(at), lines.end()), c.lines);
        at = lines.size();
    }
    state.chkStr.set(false);
    state.chkHex.set(false);
    // With both switches off no pane line marks the arrival of this read, so the test simply lets
    // the event loop run for 150 ms.
    g->write(r);
    spin(150);
    EXPECT_EQ(paneFrom().size(), at);
    EXPECT_EQ(state.gates.at(0).OnlineCountdown, 180);
}

TEST_F(ListenerTest, CloudModeHandsOnWholeReadsAndWhetherTheGateHoldsASlot) {
    state.chkUseCloud.set(true);
    // Fills all the slots, so that the fifth gate finds neither its own serial nor a free place.
    for (int slot = 0; slot < kGateCount; ++slot)
        state.gates.assign(slot, "FFFFFFF" + QByteArray::number(slot));
    auto d = gate();
    auto fifth = gate();
    const QByteArray two = gateFrame("FFFFFFF3", 0x04, 0x1E) + gateFrame("FFFFFFF3", 0x04, 0x1E);
    send(*d, two);
    send(*fifth, gateFrame("000000EE", 0x01, 0x00));
    ASSERT_EQ(cloud.calls.size(), 2u);
    EXPECT_EQ(cloud.calls[0].slot, 3);
    // Two frames sent together arrive as one call of 128 bytes; cloud mode does not split a read
    // into frames.
    EXPECT_EQ(cloud.calls[0].bytes, two);
    EXPECT_TRUE(cloud.calls[0].holdsSlot);
    // A gate without a slot is also reported as slot 0, so holdsSlot is the only thing that tells
    // it from the real gate A.
    EXPECT_EQ(cloud.calls[1].slot, 0);
    EXPECT_FALSE(cloud.calls[1].holdsSlot);
    EXPECT_TRUE(paneTo().empty());
    EXPECT_EQ(scans.calls, 0);
}

TEST_F(ListenerTest, CloseDropsEveryGateAndOpenListensAgain) {
    auto g = gate();
    listener.close();
    EXPECT_FALSE(listener.isListening());
    EXPECT_EQ(listener.connectionCount(), 0);
    // The listener's count drops at once, but the client learns of the close only when its event
    // loop runs, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return g->state() == QAbstractSocket::UnconnectedState; }));
    ASSERT_TRUE(listener.open());
    EXPECT_TRUE(gate());
}

}  // namespace
