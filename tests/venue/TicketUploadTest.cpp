// The upload's check of offline typed decisions, without a server: the rules
// asked against the store's rows as the batch's earlier decisions left them.
#include "venue/TicketUpload.h"

#include "core/admission/MatchKey.h"

#include <gtest/gtest.h>

namespace {

using Kind = VenueDecision::Kind;

// A typed decision at 10:00 plus `minute` on one fixed day, so the gap between two decisions is
// the difference of their minutes. Only an entry is marked as placed.
VenueDecision typed(Kind kind, const QByteArray& code, int minute, int slot = 0) {
    VenueDecision d = VenueDecision::made(kind, code, slot, "A1B2C3D4", QDateTime(QDate(2026, 12, 19), QTime(10, minute)));
    d.typed = true;
    d.placed = kind == Kind::Entry;
    return d;
}

// A store row with no use yet and no stored decisions, whose first entry is credited to the nonce
// "rival". Braces evaluate from left to right, so the name is read before the type is moved away.
ticketsql::LockedTicket locked(const QByteArray& code, TicketType type) {
    return {{code, type.name, {}, false, {}}, std::move(type), {}, "rival"};
}

// The parameters of kUploadTyped that the check made: lease, rule, first nonce, entries, inside, frees.
struct Written {
    QByteArray lease, rule, first, entries, inside, frees;
};
// Parameter numbers count from 1, as in the SQL text, so p(12) reads params.at(11).
Written writtenOf(const PgStatement& s) {
    EXPECT_EQ(s.sql, ticketsql::kUploadTyped);
    const auto p = [&](size_t i) { return s.params.at(i - 1).bytes; };
    return {p(12), p(13), p(14), p(15), p(19), p(20)};
}

TEST(TicketUpload, EachTypedDecisionIsCheckedAsTheBatchLeftItsTicket) {
    TicketType season;
    season.name = "season";
    season.reentryAfterExit = true;
    TicketType pass;
    pass.name = "pass";
    pass.minMinutesBetween = 30;
    // The order matters, since a decision is judged after those above it. P1 enters again after 10
    // minutes where its type wants 30, GONE gets no row below, R1 is revoked and U1 is not typed.
    const std::deque<VenueDecision> journal = {
        typed(Kind::Entry, "S1", 0),
        typed(Kind::Entry, "S1", 5, 1),  // inside already: the first entry of the batch counts
        typed(Kind::Exit, "S1", 10, 2),
        typed(Kind::Entry, "P1", 0),
        typed(Kind::Entry, "P1", 10),
        typed(Kind::Entry, "GONE", 0),
        typed(Kind::Entry, "R1", 0),
        VenueDecision::made(Kind::Entry, "U1", 0, "A1B2C3D4", QDateTime(QDate(2026, 12, 19), QTime(10, 0))),
    };
    QHash<QByteArray, ticketsql::LockedTicket> rows;
    rows.insert(matchkey::key("S1"), locked("S1", season));
    rows.insert(matchkey::key("P1"), locked("P1", pass));
    ticketsql::LockedTicket revoked = locked("R1", season);
    revoked.ticket.revoked = true;
    rows.insert(matchkey::key("R1"), revoked);

    // The lock asks for one key per typed decision, repeats included, so S1 stands there three
    // times. GONE is asked for although it has no row, and U1 is left out because it is not typed.
    const auto lock = ticketupload::lock(journal, journal.size());
    EXPECT_EQ(lock.params.at(0).bytes, "{" + matchkey::key("S1").toHex() + ',' + matchkey::key("S1").toHex() + ',' +
                                           matchkey::key("S1").toHex() + ',' + matchkey::key("P1").toHex() + ',' +
                                           matchkey::key("P1").toHex() + ',' + matchkey::key("GONE").toHex() + ',' +
                                           matchkey::key("R1").toHex() + "}");
    const auto writes = ticketupload::writes(journal, journal.size(), rows, {"East", "Game0001"});
    // Fatal on a mismatch, because the checks below index the writes by journal position.
    ASSERT_EQ(writes.size(), journal.size());
    // The lease is the gateway's name with a letter for the slot: 0 gives A and 1 gives B. No
    // entry of the batch precedes this one, so its first nonce is still the row's.
    const Written s1 = writtenOf(writes[0]);
    EXPECT_EQ(s1.lease, "East:A");
    EXPECT_EQ(s1.rule, "");
    EXPECT_EQ(s1.first, "rival");
    EXPECT_EQ(s1.inside, "true");
    const Written again = writtenOf(writes[1]);
    EXPECT_EQ(again.rule, "reentry");
    EXPECT_EQ(again.lease, "East:B");
    EXPECT_EQ(again.first, journal[0].nonce);  // the entry it came after
    EXPECT_EQ(again.entries, "2");               // counted all the same: nothing is undone
    const Written out = writtenOf(writes[2]);
    EXPECT_EQ(out.rule, "");
    EXPECT_EQ(out.inside, "false");
    EXPECT_EQ(out.frees, "true");
    EXPECT_EQ(writtenOf(writes[3]).rule, "");
    EXPECT_EQ(writtenOf(writes[4]).rule, "min_minutes_between");
    EXPECT_EQ(writtenOf(writes[5]).rule, "unknown");
    EXPECT_EQ(writtenOf(writes[6]).rule, "revoked");
    // The untyped decision goes out with a different statement, so it cannot pass through
    // writtenOf, which expects kUploadTyped.
    EXPECT_EQ(writes[7].sql, venuesql::kUpload);
}

TEST(TicketUpload, ADecisionTheStoreHasAlreadyChangesNothing) {
    TicketType day;
    day.name = "day";
    day.entriesTotal = 1;
    const std::deque<VenueDecision> journal = {typed(Kind::Entry, "D1", 0)};
    QHash<QByteArray, ticketsql::LockedTicket> rows;
    ticketsql::LockedTicket d1 = locked("D1", day);
    // The row already counts the entry of 10:00, which uses up the total of 1. Only the stored
    // nonce tells that the journal's decision is this same entry; counted again, it would make 2
    // and break the type's limit.
    d1.ticket.use = ticketrules::afterEntry({}, ticketrules::wallClock(QDateTime(QDate(2026, 12, 19), QTime(10, 0))));
    d1.stored = {journal[0].nonce};  // its answer came too late, but it committed
    rows.insert(matchkey::key("D1"), d1);
    const Written w = writtenOf(ticketupload::writes(journal, 1, rows, {"East", "Game0001"}).at(0));
    EXPECT_EQ(w.rule, "");  // not a second entry of its own
    EXPECT_EQ(w.entries, "1");
}

}  // namespace
