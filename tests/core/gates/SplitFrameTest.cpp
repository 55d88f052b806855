/*
 * Cuts 64-byte gate frames at various places and checks what the listener joins, answers or drops.
 * Each send waits until the pane has logged the read, which keeps two parts from arriving as one.
 * Replies are told apart by byte 27, which repeats the code given to gateFrame. Where no reply is
 * due, the tests wait a while and then expect an empty socket.
 */
#include "core/frames/DeviceFrame.h"
#include "core/frames/TextForms.h"
#include "ListenerFixture.h"
#include "support/Frames.h"

using loopback::readAtLeast;
using loopback::spin;
using testframes::gateFrame;

namespace {

// Every reply that has come so far, once the gateway has had time to send more.
QByteArray allReplies(QTcpSocket& g, qsizetype expected) {
    QByteArray replies = readAtLeast(g, expected);
    spin(100);
    return replies + g.readAll();
}

TEST_F(ListenerTest, AFrameSplitAcrossTwoReadsIsAnsweredOnceWithPaneLinesPerRead) {
    auto g = gate();
    const QByteArray f = gateFrame("0012AB34", 0x01, 0x31);
    send(*g, f.left(20));
    spin(50);
    EXPECT_EQ(g->bytesAvailable(), 0);
    send(*g, f.mid(20));

    const QByteArray replies = allReplies(*g, 64);
    ASSERT_EQ(replies.size(), 64);
    EXPECT_EQ(frame::byteAt(replies, 27), 0x31);
    // The serial's four bytes come back at offset 4, followed by four zero bytes.
    EXPECT_EQ(replies.mid(4, 8), QByteArray::fromHex("0012AB3400000000"));
    const auto from = paneFrom();
    EXPECT_EQ(std::count(from.begin(), from.end(), "  " + textforms::hexText(f.left(20))), 1);
    EXPECT_EQ(std::count(from.begin(), from.end(), "  " + textforms::hexText(f.mid(20))), 1);
}

TEST_F(ListenerTest, SplitFramesAmongWholeOnesAreAllAnsweredInOrder) {
    auto g = gate();
    const QByteArray a = gateFrame("0012AB34", 0x01, 0x31);
    const QByteArray b = gateFrame("0012AB34", 0x01, 0x32);
    const QByteArray c = gateFrame("0012AB34", 0x01, 0x00);
    send(*g, a + b.left(10));
    // This read both completes b with its last 54 bytes and leaves 63 bytes of c, so a single byte
    // is still to come.
    send(*g, b.mid(10) + c.left(63));
    send(*g, c.mid(63));

    const QByteArray replies = allReplies(*g, 3 * 64);
    ASSERT_EQ(replies.size(), 3 * 64);
    EXPECT_EQ(frame::byteAt(replies, 27), 0x31);
    EXPECT_EQ(frame::byteAt(replies, 64 + 27), 0x32);
    EXPECT_EQ(frame::byteAt(replies, 128 + 27), 0x00);
}

TEST_F(ListenerTest, AKeptPartIsDroppedWhenTheNextReadComesMoreThanASecondLater) {
    auto onTime = gate();
    auto late = gate();
    struct Case {
        QTcpSocket* g;
        qint64 laterMs;
        qsizetype replies;
    };
    // The limit is inclusive: a rest that comes after 1000 ms completes the frame, while after
    // 1001 ms the 34 bytes stand alone and get no answer.
    for (const Case c : {Case{onTime.get(), 1000, 64}, Case{late.get(), 1001, 0}}) {
        SCOPED_TRACE(c.laterMs);
        const QByteArray f = gateFrame("0012AB34", 0x01, 0x31);
        send(*c.g, f.left(30));
        fake.clock.advanceMs(c.laterMs);
        send(*c.g, f.mid(30));
        spin(150);
        EXPECT_EQ(c.g->readAll().size(), c.replies);
    }
}

TEST_F(ListenerTest, AReadThatBeginsAFrameDropsTheKeptPart) {
    auto g = gate();
    const QByteArray cut = gateFrame("0012AB34", 0x01, 0x31).left(40);
    const QByteArray whole = gateFrame("0012AB34", 0x01, 0x32);
    send(*g, cut);
    // Joined to the 40 kept bytes, this frame would be misaligned; the single reply with 0x32
    // shows that it was read from its own start.
    send(*g, whole);
    const QByteArray replies = allReplies(*g, 64);
    ASSERT_EQ(replies.size(), 64);
    EXPECT_EQ(frame::byteAt(replies, 27), 0x32);
}

TEST_F(ListenerTest, OnlyBytesThatBeginAFrameAreKept) {
    auto g = gate();
    const QByteArray f = gateFrame("0012AB34", 0x01, 0x31);
    // 20 stray bytes after a whole frame are not the start of one.
    send(*g, f + QByteArray(20, 'x'));
    EXPECT_EQ(allReplies(*g, 64).size(), 64);
    // These 44 bytes would make up 64 with the 20 stray ones, so silence shows that the stray
    // bytes were not kept.
    send(*g, f.mid(20));
    spin(150);
    EXPECT_EQ(g->readAll().size(), 0);
}

TEST_F(ListenerTest, CloudModeRelaysEachReadAsItCame) {
    state.chkUseCloud.set(true);
    auto g = gate();
    const QByteArray f = gateFrame("0012AB34", 0x01, 0x31);
    send(*g, f.left(20));
    send(*g, f.mid(20));
    ASSERT_EQ(cloud.calls.size(), 2u);
    EXPECT_EQ(cloud.calls[0].bytes, f.left(20));
    EXPECT_EQ(cloud.calls[1].bytes, f.mid(20));
    // No reply line in the pane: in this mode the gateway does not answer the gate itself.
    EXPECT_TRUE(paneTo().empty());
}

}  // namespace
