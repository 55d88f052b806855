/*
 * Checks the two parts of a validation request that need no network: requestTime(), which turns a
 * clock reading into whole seconds as text, and requestBody(), which builds the JSON around it.
 */
#include "core/admission/ValidationBody.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

std::string text(const QByteArray& bytes) { return bytes.toStdString(); }

// 2026-03-07 09:05:03 read as UTC is 1772874303 s after 1970 (an odd second).
const QDate kDate(2026, 3, 7);

struct TimeCase {
    QTime time;
    const char* expected;
};

TEST(ValidationBody, TimeRoundsToTheNearestSecondWithHalvesToEven) {
    // A half goes to the even second: 3.500 lies between ...303 and ...304 and gives ...304, while
    // 4.500 lies between ...304 and ...305 and also gives ...304.
    const TimeCase cases[] = {
        {QTime(9, 5, 3, 0), "1772874303"},   {QTime(9, 5, 3, 250), "1772874303"},
        {QTime(9, 5, 3, 499), "1772874303"}, {QTime(9, 5, 3, 500), "1772874304"},  // odd second: up
        {QTime(9, 5, 3, 501), "1772874304"}, {QTime(9, 5, 4, 500), "1772874304"},  // even second: stays
        {QTime(9, 5, 4, 501), "1772874305"}, {QTime(9, 5, 3, 999), "1772874304"},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.time.toString("hh:mm:ss.zzz").toStdString());
        EXPECT_EQ(text(validation::requestTime(QDateTime(kDate, c.time, QTimeZone::utc()))), c.expected);
    }
}

TEST(ValidationBody, TimeIsTheWallClockWhateverTheZone) {
    const QTime wallClock(9, 5, 3, 250);
    // These are different instants with the same clock face. Converting to UTC first would turn
    // the +8 h reading into 1772845503, which is 28800 less.
    const QDateTime readings[] = {
        QDateTime(kDate, wallClock, QTimeZone::utc()),
        QDateTime(kDate, wallClock, QTimeZone(8 * 3600)),
        QDateTime(kDate, wallClock, QTimeZone(-5 * 3600)),
        QDateTime(kDate, wallClock, Qt::LocalTime),
    };
    for (const QDateTime& reading : readings) {
        SCOPED_TRACE(reading.toString(Qt::ISODateWithMs).toStdString());
        EXPECT_EQ(text(validation::requestTime(reading)), "1772874303");
    }
}

TEST(ValidationBody, MembersInNameOrderWithoutBlanks) {
    // The names run alphabetically from event to xid, and the exact length shows that no blank or
    // line end was added.
    const QByteArray body = validation::requestBody("Game0001", "1A2B3C4D", "12345678901234", "1772874303", 4711);
    EXPECT_EQ(text(body), R"({"event":"checkvalid","mach_no":"Game0001","mach_sn":"1A2B3C4D",)"
                          R"("qrcode":"12345678901234","time":"1772874303","xid":4711})");
    EXPECT_EQ(body.size(), 121);
}

TEST(ValidationBody, XidIsABareSignedNumber) {
    // Zero and negative ids are written as given; drawing an id is not the body's task.
    EXPECT_TRUE(validation::requestBody("", "", "", "0", 0).endsWith(R"("time":"0","xid":0})"));
    EXPECT_TRUE(validation::requestBody("", "", "", "0", 99999).endsWith(R"("xid":99999})"));
    EXPECT_TRUE(validation::requestBody("", "", "", "0", -7).endsWith(R"("xid":-7})"));
}

}  // namespace
