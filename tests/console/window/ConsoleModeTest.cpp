/*
 * Drives the shown console through its full and mini modes and checks size, border, regions,
 * dragging and the saved position. Mode changes go through the Mini check box and drags through
 * mouse events sent to the strip, so the window's own handlers do the work. Position tests start
 * from a settings file, close the window and read the file back.
 */
#include "ConsoleFixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

class ConsoleModeTest : public ConsoleFixture {
public:
    // Clicks the box rather than setting its state, so the switch runs as it does for the
    // operator. A box already in the wanted state is left alone, since a click would undo it.
    void setMini(bool on) {
        auto* mini = control<QCheckBox>("chkMini");
        if (mini->isChecked() != on)
            mini->click();
    }

    // A press on the drag strip at (20, 10) with `button`, then the pointer moves to `to`.
    void drag(Qt::MouseButton button, QPoint to) {
        QWidget* strip = control("Panel6");
        const QPoint from(20, 10);
        QMouseEvent press(QEvent::MouseButtonPress, from, strip->mapToGlobal(from), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(strip, &press);
        // The target is turned into screen coordinates before the move is delivered, while the
        // strip still stands where the press found it. As in a real move, no button causes the
        // event but the pressed one is reported as held.
        QMouseEvent move(QEvent::MouseMove, to, strip->mapToGlobal(to), Qt::NoButton, button, Qt::NoModifier);
        QCoreApplication::sendEvent(strip, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, strip->mapToGlobal(to), button, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(strip, &release);
    }
};

struct ModeCase {
    bool mini;
    QSize window;
    bool frameless;
    bool barsShown;
    int gatePanelHeight;
    QSize button;
    // Distance between the left edges of neighbouring gate buttons: 96 + 4 = 100 in mini mode, 192
    // + 4 = 196 in full mode.
    int step;
    const char* captionA;
};

// Full -> mini -> full, from a window the operator had made larger.
TEST_F(ConsoleModeTest, EachModeHasItsSizeBorderRegionsAndButtons) {
    open("[Gate]\r\nGateA=1234ABCD\r\n");
    // Going back to full mode must give the fixed 880 by 640, not this enlarged size.
    window->resize(1000, 700);
    const ModeCase cases[] = {
        {true, {488, 70}, true, false, 70, {96, 64}, 100, "A\nABCD"},
        {false, {880, 640}, false, true, 160, {192, 128}, 196, "Gate A\n1234ABCD"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mini ? "mini" : "full");
        setMini(c.mini);
        EXPECT_EQ(window->size(), c.window);
        EXPECT_EQ(window->windowFlags().testFlag(Qt::FramelessWindowHint), c.frameless);
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Qt hides a window when its flags are changed with setWindowFlags, so a switch of border
        // has to end with the window shown again.
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isMinimized());
        for (const char* region : {"Panel1", "Panel3", "Panel4"})
            EXPECT_EQ(control(region)->isVisible(), c.barsShown) << region;
        EXPECT_EQ(control("Panel5")->height(), c.gatePanelHeight);
        EXPECT_TRUE(control("chkMini")->isVisible());
        const char* names[] = {"btnGateA", "btnGateB", "btnGateC", "btnGateD"};
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_EQ(control(names[slot])->geometry(), QRect(QPoint(60 + slot * c.step, 4), c.button)) << names[slot];
        auto* close = control<QPushButton>("btnClose");
        EXPECT_EQ(close->isVisible(), c.mini);
        const QRect d = control("btnGateD")->geometry();
        // The close button touches gate D's right edge: 60 + 3 * 100 + 96 = 456 in mini mode. Its
        // geometry is kept up to date in full mode too, although it is hidden there.
        EXPECT_EQ(close->geometry(), QRect(d.left() + d.width(), 4, 23, 64));
        EXPECT_EQ(control<QPushButton>("btnGateA")->text(), QString::fromLatin1(c.captionA));
    }
}

TEST_F(ConsoleModeTest, StartsInTheSavedModeAndAWindowBroughtBackStaysShownAcrossASwitch) {
    open("[RemoteSocket]\r\nMiniMode=1\r\n");
    EXPECT_EQ(window->size(), QSize(488, 70));
    window->showMinimized();
    window->N3Click();  // "Show Form"
    setMini(false);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(window->size(), QSize(880, 640));
}

TEST_F(ConsoleModeTest, DeviceTrafficPaneTakesHalfOfWhatTheListLeaves) {
    open();
    for (const int width : {880, 1001, 1300}) {
        window->resize(width, 640);
        // The pane is sized from the outer width, which includes any border the platform adds, so
        // the width is read back instead of reusing the requested one.
        const int outer = window->frameGeometry().width();
        EXPECT_EQ(control("mmDebugFrom")->width(), (outer - 166) / 2) << width;
    }
}

TEST_F(ConsoleModeTest, OnlyALeftDragOfTheMiniStripMovesTheWindow) {
    struct Case {
        bool mini;
        Qt::MouseButton button;
        QPoint moved;
    } cases[] = {
        {true, Qt::LeftButton, {30, 25}},
        {true, Qt::RightButton, {0, 0}},
        {false, Qt::LeftButton, {0, 0}},
    };
    open();
    for (const Case& c : cases) {
        setMini(c.mini);
        // Each case starts from the same place, because a drag that works leaves the window at
        // (330, 225).
        window->move(300, 200);
        drag(c.button, QPoint(50, 35));
        EXPECT_EQ(window->pos(), QPoint(300, 200) + c.moved) << c.mini << " " << c.button;
    }
}

TEST_F(ConsoleModeTest, OpensAtTheDesignPositionUnlessBothSavedCoordinatesAreSet) {
    struct Case {
        const char* ini;
        QPoint at;
    } cases[] = {
        {"[RemoteSocket]\r\nPosX=0\r\nPosY=250\r\n", {315, 111}},
        {"[RemoteSocket]\r\nPosX=40\r\nPosY=250\r\n", {40, 250}},
    };
    for (const Case& c : cases) {
        open(c.ini);
        EXPECT_EQ(window->pos(), c.at) << c.ini;
        // The shift makes the saved numbers differ from the loaded ones: the first case must save
        // 315 + 7 = 322 and 111 + 9 = 120.
        window->move(c.at + QPoint(7, 9));
        window->requestClose();
        const QByteArray ini = readFile("QelmTcpGate.ini");
        EXPECT_TRUE(ini.contains("PosX=" + QByteArray::number(c.at.x() + 7))) << ini.constData();
        EXPECT_TRUE(ini.contains("PosY=" + QByteArray::number(c.at.y() + 9))) << ini.constData();
    }
}

}  // namespace
