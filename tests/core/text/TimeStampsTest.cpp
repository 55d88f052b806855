/*
 * Formats an early and a late moment in each stamp style and compares the exact text.
 */
#include "core/text/TimeStamps.h"

#include <gtest/gtest.h>

namespace {

TEST(TimeStamps, FixedWidthFieldsWithTheirSeparators) {
    // One-digit fields show the zero padding: 6 ms becomes .006 and 2009 becomes 09.
    const QDateTime early(QDate(2009, 1, 2), QTime(3, 4, 5, 6));
    const QDateTime late(QDate(2026, 12, 31), QTime(23, 59, 59, 999));
    EXPECT_EQ(stamps::paneTime(early), " 01-02 03:04:05");
    EXPECT_EQ(stamps::paneTimeMs(early), " 01-02 03:04:05.006");
    EXPECT_EQ(stamps::gateClock(early), "01/02 03:04:05 ");
    EXPECT_EQ(stamps::logDate(early), "090102");
    EXPECT_EQ(stamps::paneTimeMs(late), " 12-31 23:59:59.999");
    EXPECT_EQ(stamps::logDate(late), "261231");
}

}  // namespace
