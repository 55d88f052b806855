/*
 * Checks the four gate buttons against the gate table and against a gate connected over a loopback
 * socket. Serials come from the settings file; a gate goes online either by a claim made straight
 * on the table or by a real frame sent to the listener. Clicks then travel from button to socket,
 * where the test reads the 64-byte frames, while table changes travel back to captions, colours
 * and check boxes. A button has to be online, and so enabled, before mouse input reaches it.
 */
#include "ConsoleFixture.h"

#include "core/frames/DeviceFrame.h"
#include "support/Frames.h"
#include "support/Loopback.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace {

// The index is the slot in the gate table, so the order must stay A to D.
const char* const kButtons[] = {"btnGateA", "btnGateB", "btnGateC", "btnGateD"};

class GateButtonsTest : public ConsoleFixture {
public:
    QPushButton* button(int slot) { return control<QPushButton>(kButtons[slot]); }

    QStringList captions() {
        QStringList texts;
        for (int slot = 0; slot < 4; ++slot)
            texts << button(slot)->text();
        return texts;
    }

    // A frame from gate `serial` as the listener reports it to the table.
    void bringOnline(const QByteArray& serial) { gateway->state.gates.claim(serial, 0, 0); }

    // Starts the listener and connects gate `serial`, which sends one parameters request.
    std::unique_ptr<QTcpSocket> connectGate(const char* serial) {
        // The port goes into the state before the start, because the listener opens on the value
        // it finds there.
        const quint16 port = loopback::freePort();
        gateway->state.edtLocalPort.set(QByteArray::number(port));
        gateway->service.btnConnectClick();
        auto gate = loopback::connectTo(port);
        // A failed connection comes back as null and is passed on; the callers assert on it before
        // they read.
        if (gate)
            gate->write(testframes::gateFrame(serial, 1, 0));
        return gate;
    }
};

TEST_F(GateButtonsTest, CaptionsAtEachMoment) {
    // Gate C has an eight-character serial and the exit direction, so its row shows both the
    // shortening to the last four characters in mini mode (ABCD) and the word Exit at start-up.
    const QByteArray serials = "[Gate]\r\nGateA=10000001\r\nGateC=1234ABCD\r\nGateCExit=1\r\n";
    struct Case {
        const char* moment;
        bool startMini;
        std::function<void(GateButtonsTest&)> act;
        QStringList expected;
    } cases[] = {
        {"start-up, full", false, {}, {"Enter A\n10000001", "Enter B\n", "Exit C\n1234ABCD", "Enter D\n"}},
        {"start-up, mini", true, {}, {"A\n0001", "B\n", "C\nABCD", "D\n"}},
        {"Mini switched on", false, [](GateButtonsTest& t) { t.control<QCheckBox>("chkMini")->click(); },
         {"A\n0001", "B\n", "C\nABCD", "D\n"}},
        {"Mini switched off", true, [](GateButtonsTest& t) { t.control<QCheckBox>("chkMini")->click(); },
         {"Gate A\n10000001", "Gate B\n", "Gate C\n1234ABCD", "Gate D\n"}},
        {"middle button released over C", false,
         [](GateButtonsTest& t) {
             // An offline gate's button is disabled, and a disabled widget does not handle mouse
             // events, so the gate must be online before the release.
             t.bringOnline("1234ABCD");
             QTest::mouseRelease(t.button(2), Qt::MiddleButton);
         },
         {"Gate A\n10000001", "Gate B\n", "Gate C\n1234ABCD", "Gate D\n"}},
    };
    // The wording depends on what last wrote the captions: start-up in full mode says Enter or
    // Exit, while leaving mini mode or a middle release writes Gate, even for the exit gate C.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        open((c.startMini ? QByteArray("[RemoteSocket]\r\nMiniMode=1\r\n") : QByteArray()) + serials);
        // The start-up rows hold an empty function, and calling one would throw.
        if (c.act)
            c.act(*this);
        EXPECT_EQ(captions(), c.expected);
        // The accessible name is the caption on one line, for example "Exit C 1234ABCD".
        EXPECT_EQ(button(2)->accessibleName(), QString(c.expected[2]).replace('\n', ' '));
    }
}

TEST_F(GateButtonsTest, ExitSwitchRelabelsItsButtonAndTurnsTheNextReply) {
    open("[Gate]\r\nGateA=10000001\r\n");
    auto gate = connectGate("10000001");
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(loopback::readAtLeast(*gate, 64).at(30), char(0x03));  // entry
    // Kept to show that the switch rewrites one caption and leaves the other three as they were.
    const QStringList before = captions();

    control<QCheckBox>("chkGateAExit")->click();

    EXPECT_EQ(gateway->state.gates.at(0).IsExit, 1);
    EXPECT_EQ(captions(), QStringList({"Exit A\n10000001", before[1], before[2], before[3]}));
    // The direction travels in the reply, so the gate has to ask again before the change can be
    // seen on its side.
    gate->write(testframes::gateFrame("10000001", 1, 0));
    EXPECT_EQ(loopback::readAtLeast(*gate, 64).at(30), char(0x04));  // exit
}

TEST_F(GateButtonsTest, KeepLatchesTheButtonAndResendsTheOpenCommand) {
    open("[RemoteSocket]\r\nKeep=1\r\n[Gate]\r\nGateA=10000001\r\n");
    auto gate = connectGate("10000001");
    ASSERT_NE(gate, nullptr);
    // The reply must be taken off the socket first, or the next read would return it in place of
    // the open command.
    loopback::readAtLeast(*gate, 64);  // the parameters reply
    ASSERT_TRUE(button(0)->isEnabled());
    tick();  // 1

    QTest::mouseClick(button(0), Qt::LeftButton);
    EXPECT_TRUE(button(0)->isChecked());
    QByteArray push = loopback::readAtLeast(*gate, 64);
    ASSERT_EQ(push.size(), 64);
    EXPECT_EQ(push.at(frame::kFrameType), 0x04);
    EXPECT_EQ(push.at(frame::kFrameTypeSub), 0x1E);

    tick();  // 2
    tick();  // 3: the latched gate gets the command again
    // Equality with the 64-byte push shows that the repeat is the same frame byte for byte, and
    // that the read returned just one.
    EXPECT_EQ(loopback::readAtLeast(*gate, 64), push);

    QTest::mouseClick(button(0), Qt::LeftButton);  // released, with one more command
    EXPECT_FALSE(button(0)->isChecked());
    EXPECT_EQ(loopback::readAtLeast(*gate, 64), push);
}

TEST_F(GateButtonsTest, WithoutKeepAButtonNeverLatches) {
    open("[Gate]\r\nGateA=10000001\r\n");
    bringOnline("10000001");
    QTest::mouseClick(button(0), Qt::LeftButton);
    EXPECT_FALSE(button(0)->isCheckable());
    EXPECT_FALSE(button(0)->isChecked());
    // The gate is online in the table but has no socket here, so the push is checked by its line
    // in the traffic pane.
    EXPECT_EQ(gateway->state.mmDebugTo.lines().front(), "Push to DevSN=10000001");
}

TEST_F(GateButtonsTest, RightButtonReleaseOverCExchangesBAndC) {
    open("[Gate]\r\nGateB=10000002\r\nGateC=10000003\r\nGateCExit=1\r\n");
    bringOnline("10000002");
    // Ten ticks bring the first gate from 180 to 170, so the two countdowns differ and the
    // exchange can be seen to carry them along with the serials.
    for (int i = 0; i < 10; ++i)
        tick();
    bringOnline("10000003");

    // A release with no press before it does not count as a click, and a push button clicks on the
    // left button only, so no open command may follow.
    QTest::mouseRelease(button(2), Qt::RightButton);

    EXPECT_EQ(gateway->state.gates.at(1).DevSn, "10000003");
    EXPECT_EQ(gateway->state.gates.at(2).DevSn, "10000002");
    EXPECT_EQ(gateway->state.gates.at(1).OnlineCountdown, 180);
    EXPECT_EQ(gateway->state.gates.at(2).OnlineCountdown, 170);
    EXPECT_EQ(gateway->state.gates.at(2).IsExit, 1);
    EXPECT_EQ(button(1)->text(), "Gate B\n10000003");
    EXPECT_EQ(button(2)->text(), "Gate C\n10000002");
    EXPECT_EQ(button(1)->toolTip(), "10000003");
    EXPECT_TRUE(control<QCheckBox>("chkGateCExit")->isChecked());  // the direction stays with the button
    EXPECT_TRUE(gateway->state.mmDebugTo.lines().empty());  // no click, nothing sent
}

// No gate timer runs in these tests: a button that changed without a tick
// changed because the gate table said so.
TEST_F(GateButtonsTest, ButtonsFollowTheGateTableWithoutATick) {
    open("[Gate]\r\nGateD=1000000D\r\n");
    QPushButton* d = button(3);
    // Online shows in three ways that must agree: the button is enabled, it is green, and its
    // description for assistive tools says so.
    const auto shownOnline = [d] {
        return d->isEnabled() && d->palette().color(QPalette::Button) == QColor(0, 128, 0) &&
               d->accessibleDescription() == "online";
    };
    const auto shownOffline = [d] {
        return !d->isEnabled() && d->palette().color(QPalette::Button) != QColor(0, 128, 0) &&
               d->accessibleDescription() == "offline";
    };
    ASSERT_TRUE(shownOffline());

    bringOnline("1000000D");
    EXPECT_TRUE(shownOnline());
    EXPECT_FALSE(button(0)->isEnabled());

    // The table is changed here, not the check box, which has to follow by itself.
    gateway->state.gates.setExit(3, true);
    EXPECT_TRUE(control<QCheckBox>("chkGateDExit")->isChecked());

    // The last second of the countdown: offline at the tick that ends it.
    for (int i = 0; i < GateTable::kOnlineSeconds - 1; ++i)
        gateway->state.gates.tick();
    // One second is still left at this point, and a gate counts as online until the countdown
    // reaches zero.
    EXPECT_TRUE(shownOnline());
    gateway->state.gates.tick();
    EXPECT_TRUE(shownOffline());
}

// A gate that connects shows online in the same turn of the loop as its first frame.
TEST_F(GateButtonsTest, AGateThatConnectsIsShownOnlineWithItsFirstReply) {
    open("[Gate]\r\nGateA=10000001\r\n");
    ASSERT_FALSE(button(0)->isEnabled());
    auto gate = connectGate("10000001");
    ASSERT_NE(gate, nullptr);
    // Waiting for the whole reply runs the event loop until the frame has been handled; the button
    // is then checked at once, with no tick in between.
    ASSERT_EQ(loopback::readAtLeast(*gate, 64).size(), 64);
    EXPECT_TRUE(button(0)->isEnabled());
    EXPECT_EQ(button(0)->accessibleDescription(), "online");
}

}  // namespace
