/*
 * Compares SystemClock with Qt's own local time in three time zones, by instant, by UTC offset and
 * by wall-clock fields.
 */
#include "core/state/SystemContext.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemClock, GivesTheLocalWallClockAndTheRightInstant) {
    for (const char* zone : {"UTC0", "CST-8", "EST5EDT,M3.2.0,M11.1.0"}) {
        qputenv("TZ", zone);
        // The C library takes up a changed TZ here; "CST-8" means eight hours ahead of UTC, as
        // POSIX counts westward.
        tzset();
        const QDateTime reference = QDateTime::currentDateTime();
        const QDateTime now = SystemClock().now();
        EXPECT_LE(std::abs(now.toMSecsSinceEpoch() - reference.toMSecsSinceEpoch()), 2000) << zone;
        EXPECT_EQ(now.offsetFromUtc(), reference.offsetFromUtc()) << zone;
        // The same wall-clock fields as the reference, read as plain fields.
        const QDateTime nowFields(now.date(), now.time(), Qt::UTC);
        const QDateTime referenceFields(reference.date(), reference.time(), Qt::UTC);
        EXPECT_LE(std::abs(nowFields.msecsTo(referenceFields)), 2000) << zone;
    }
    qunsetenv("TZ");
    tzset();
}

}  // namespace
