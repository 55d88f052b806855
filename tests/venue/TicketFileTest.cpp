/*
 * Feeds CSV text to ticketfile::parse and checks either the rows or the error it hands back. One
 * accepted file mixes quoting, line ends and empty fields, and a table of refused files fixes each
 * message word for word. Line numbers matter in both, since a quoted field may span lines.
 */
#include "venue/TicketFile.h"

#include <gtest/gtest.h>

namespace {

// Times in the file name no zone and are held as UTC, so expected values must be too: QDateTime
// compares instants, not clock readings.
QDateTime wall(int y, int m, int d, int h = 0, int min = 0, int s = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC);
}

TEST(TicketFile, ReadsRecordsWithQuotesAndBounds) {
    QString error;
    const auto rows = ticketfile::parse("code,type,valid_from,valid_until\r\n"
                                        "A1,day,2026-12-15,2026-12-15\r\n"
                                        "\"B,2\",\"season\",,2027-06-30T18:00\n"
                                        "\"C\"\"3\nx\",,2026-12-15 14:00:30,\n"
                                        "D4,,,",
                                        error);
    ASSERT_TRUE(rows) << error.toStdString();
    ASSERT_EQ(rows->size(), 4u);
    const TicketRow& a = (*rows)[0];
    EXPECT_EQ(a.code, "A1");
    EXPECT_EQ(a.type, "day");
    EXPECT_EQ(a.validFrom, wall(2026, 12, 15));
    // The end is exclusive, so the same date in both columns makes a full day and still passes the
    // check that valid_until comes after valid_from.
    EXPECT_EQ(a.validUntil, wall(2026, 12, 16));  // a date is valid to its end
    EXPECT_EQ(a.line, 2);
    EXPECT_EQ((*rows)[1].code, "B,2");
    EXPECT_FALSE((*rows)[1].validFrom);
    EXPECT_EQ((*rows)[1].validUntil, wall(2027, 6, 30, 18, 0));
    // A doubled quote inside quotes stands for one, and the line break stays in the code.
    EXPECT_EQ((*rows)[2].code, "C\"3\nx");
    EXPECT_TRUE((*rows)[2].type.isEmpty());
    EXPECT_EQ((*rows)[2].validFrom, wall(2026, 12, 15, 14, 0, 30));
    EXPECT_EQ((*rows)[3].line, 6);  // the quoted line break counts
    EXPECT_FALSE((*rows)[3].validUntil);
}

// The first bad record refuses the file, named by its line.
TEST(TicketFile, RefusesABadLineByItsNumber) {
    const struct {
        const char* file;
        const char* error;
    } cases[] = {
        {"", "line 1: wants the header code,type,valid_from,valid_until"},
        {"code,type,valid_from\nA,,", "line 1: wants the header code,type,valid_from,valid_until"},
        {"code,type,valid_from,valid_until\nA,,,\nB,,\n", "line 3: 3 fields, wants 4"},
        {"code,type,valid_from,valid_until\nA,,,\n,day,,\n", "line 3: no code"},
        {"code,type,valid_from,valid_until\nA,,2026-02-30,\n",
         "line 2: bad time \"2026-02-30\" (a local date YYYY-MM-DD or date-time YYYY-MM-DDTHH:MM[:SS])"},
        {"code,type,valid_from,valid_until\nA,,2026-02-03T10:00+01:00,\n",
         "line 2: bad time \"2026-02-03T10:00+01:00\" (a local date YYYY-MM-DD or date-time YYYY-MM-DDTHH:MM[:SS])"},
        {"code,type,valid_from,valid_until\nA,,2026-02-03T10:00,2026-02-03T10:00\n",
         "line 2: valid_until is not after valid_from"},
        {"code,type,valid_from,valid_until\nA,,,\n\"B\nb\",,,\na,,,\n", "line 5: the code is on line 2 already"},
        {"code,type,valid_from,valid_until\nA,\"day\"x,,\n", "line 2: text after a closing quote"},
        {"code,type,valid_from,valid_until\nA\"1,,,\n", "line 2: a quote inside a field that is not quoted"},
        {"code,type,valid_from,valid_until\n\"A,,,\n", "line 2: a quote that is never closed"},
    };
    for (const auto& c : cases) {
        // A fresh string for each case keeps an earlier message from passing for this one.
        QString error;
        EXPECT_FALSE(ticketfile::parse(c.file, error)) << c.file;
        EXPECT_EQ(error.toStdString(), c.error) << c.file;
    }
}

}  // namespace
