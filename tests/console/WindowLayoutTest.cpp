/*
 * Checks the window arithmetic on its own, then what a close writes to the settings file. The
 * first tests call the layout functions and the drag state directly. The last one runs a whole
 * gateway on a settings file in a temporary folder and reads that file back after a close request.
 */
#include "console/Gateway.h"
#include "console/WindowLayout.h"
#include "support/FakeContext.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(WindowLayout, TrafficPaneWidthRoundsTowardZero) {
    struct Case {
        // The width is (outer - 166) / 2 in integer division: 881 gives 715 / 2 = 357, and 163
        // gives -3 / 2 = -1, where rounding down would give -2.
        int outer, width;
    } cases[] = {{880, 357}, {881, 357}, {1001, 417}, {166, 0}, {163, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(layout::debugFromWidth(c.outer), c.width) << c.outer;
}

TEST(WindowLayout, CloseButtonSitsRightOfGateDInBothModes) {
    EXPECT_EQ(layout::closeButtonRect(true), QRect(60 + 3 * 100 + 96, 4, 23, 64));
    EXPECT_EQ(layout::closeButtonRect(false), QRect(60 + 3 * 196 + 192, 4, 23, 64));
}

TEST(WindowLayout, StripPointTwentyTenFollowsALeftDragInMiniModeOnly) {
    struct Case {
        Qt::MouseButton pressed;
        bool mini;
        std::optional<QPoint> target;
    } cases[] = {
        {Qt::LeftButton, true, QPoint(100 + 45 - 20, 50 + 3 - 10)},
        {Qt::RightButton, true, std::nullopt},
        {Qt::LeftButton, false, std::nullopt},
    };
    for (const Case& c : cases) {
        StripDrag drag;
        drag.press(c.pressed);
        // The target is the window position plus the pointer minus the grip point (20, 10), here
        // (125, 43).
        EXPECT_EQ(drag.move(QPoint(100, 50), QPoint(45, 3), c.mini), c.target);
        drag.release();
        EXPECT_FALSE(drag.PanelDragging());
        EXPECT_EQ(drag.move(QPoint(100, 50), QPoint(45, 3), c.mini), std::nullopt);
    }
}

// Without a display the window is never shown, yet the save writes where it would be.
TEST(WindowLayout, AHeadlessRunSavesTheDesignPositionUnlessBothCoordinatesWereSaved) {
    struct Case {
        const char* saved;
        const char* written;
    } cases[] = {
        {"PosX=0\r\nPosY=250\r\n", "PosX=315\r\nPosY=111\r\n"},
        {"PosX=640\r\nPosY=-20\r\n", "PosX=640\r\nPosY=-20\r\n"},
    };
    // A saved 0 counts as not set, so PosX=0 discards PosY=250 as well, while a negative -20 is
    // kept.
    for (const Case& c : cases) {
        FakeContext fake;
        {
            // The block ends before the gateway is created, so the file is closed and its content
            // flushed by the time the settings are read.
            QFile ini(fake.path("QelmTcpGate.ini"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(QByteArray("[RemoteSocket]\r\n") + c.saved);
        }
        Gateway gateway(fake.context);
        gateway.FormCreate();
        gateway.closeRequest();
        QFile ini(fake.path("QelmTcpGate.ini"));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        EXPECT_TRUE(ini.readAll().contains(c.written)) << c.saved;
    }
}

}  // namespace
