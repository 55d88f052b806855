// The tickets' copy as the disk holds it, and the journal lines that carry a
// typed decision, read back; lines of earlier runs still read.
#include "venue/TicketReplica.h"
#include "venue/VenueJournal.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QDateTime wall(const char* text) {
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    return QDateTime(t.date(), t.time(), Qt::UTC);
}

// Picks values that a line-based text could lose: a tab inside a code, a zero byte as a gate, a
// non-ASCII type name and a colon in a gate's name. Tickets are keyed by the lower-case form of
// their code, so "V\t1" is found under "v\t1".
TicketReplica::Copy sample() {
    TicketReplica::Copy copy;
    copy.types.capacity = 40;
    TicketType vip;
    vip.name = "vip \xe2\x98\x85";
    vip.entriesPerDay = 2;
    vip.reentryAfterExit = true;
    // Hours are minutes since midnight: 1320 to 120. The end lies before the start, so the window
    // runs over midnight.
    vip.hoursFrom = 22 * 60;
    vip.hoursUntil = 2 * 60;
    vip.weekdays = 0b1100000;
    vip.gates = {"East", "West:B"};
    copy.types.types.push_back(vip);
    // The window has a start and no end; nullopt leaves that side open.
    TicketReplica::Ticket t{QByteArray("V\t1", 3), vip.name, {wall("2026-12-19T00:00:00"), std::nullopt}, false, {}};
    // The use comes from the rule itself, so the ticket has one entry, is inside, and has 10:30 as
    // its last entry.
    t.use = ticketrules::afterEntry(t.use, wall("2026-12-19T10:30:00"));
    copy.tickets.insert("v\t1", t);
    copy.tickets.insert("r1", {"R1", vip.name, {}, true, {}});
    copy.leases = {{'A', 7}, {'\0', 3}};
    copy.seq = 1234;
    copy.journalMark = "n-77";
    return copy;
}

TEST(TicketReplica, TheDisksTextReadsBackWhole) {
    // Starts at -1, so that the 0 expected below must have been written by parse().
    int skipped = -1;
    const TicketReplica::Copy back = TicketReplica::parse(TicketReplica::text(sample()), skipped);
    EXPECT_EQ(skipped, 0);
    // The tickets in the order of their hash: compared as sets of lines.
    const auto lines = [](const TicketReplica::Copy& copy) {
        QByteArrayList l = TicketReplica::text(copy).split('\n');
        std::sort(l.begin(), l.end());
        return l;
    };
    // Comparing text with text covers each field that text() writes; the checks after it look at
    // single values through the replica, which would catch a field that text() drops.
    EXPECT_EQ(lines(back), lines(sample()));
    TicketReplica replica;
    replica.takeOver(back);
    const TicketReplica::Ticket* v = replica.find("v\t1");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->use.entries, 1);
    EXPECT_TRUE(v->use.inside);
    EXPECT_EQ(v->use.lastEntry, wall("2026-12-19T10:30:00"));
    EXPECT_EQ(replica.lease('A'), 7);
    EXPECT_EQ(replica.lease('\0'), 3);
    EXPECT_EQ(replica.copy().types.types.at(0).gates, (QByteArrayList{"East", "West:B"}));
    EXPECT_EQ(replica.copy().journalMark, "n-77");
}

TEST(TicketReplica, DamagedLinesAreSkippedAndTheRestKept) {
    QByteArray text = TicketReplica::text(sample());
    // One line is spoiled in place and three are added: with the word for a number, a ticket cut
    // short, an unknown keyword and a type cut short, four are skipped.
    text.replace("lease\tA\t7", "lease\tA\tseven");
    text.append("ticket\t41\r\nsomething else\r\ntype\tzz\r\n");
    int skipped = 0;
    const TicketReplica::Copy back = TicketReplica::parse(text, skipped);
    EXPECT_EQ(skipped, 4);
    EXPECT_EQ(back.tickets.size(), 2);
    // The spoiled lease is absent from the map, not present with 0 places.
    EXPECT_EQ(back.leases.count('A'), 0u);
}

TEST(TicketReplica, APlaceComesFromTheLeaseOnlyUnderACapacity) {
    TicketReplica replica;
    replica.takeOver(sample());
    EXPECT_TRUE(replica.placeFree('A'));
    EXPECT_FALSE(replica.placeFree('B'));  // no lease at that gate
    // The sample leases 7 places to gate 'A': seven takes succeed and leave none for an eighth.
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(replica.takePlace('A'));
    EXPECT_FALSE(replica.placeFree('A'));
    TicketReplica::Copy unlimited = sample();
    // Capacity 0 means no limit. A place is then free even at a gate without a lease, yet
    // takePlace() is false because nothing is counted down.
    unlimited.types.capacity = 0;
    replica.takeOver(unlimited);
    EXPECT_TRUE(replica.placeFree('B'));
    EXPECT_FALSE(replica.takePlace('B'));
    // Revoked, a ticket is no longer ruled.
    EXPECT_EQ(replica.entry("R1", wall("2026-12-19T23:00:00"), {"East", 'A'}).verdict,
              TicketReplica::Verdict::Revoked);
    EXPECT_EQ(replica.entry("NOPE", wall("2026-12-19T23:00:00"), {"East", 'A'}).verdict,
              TicketReplica::Verdict::NotTicket);
}

TEST(TicketReplica, AChangeTakesTheStoresUseOnlyWhenItHoldsFewerEntries) {
    TicketReplica replica;
    replica.takeOver(sample());
    // A copy of the ticket, so the edits below reach the replica only through changed().
    TicketReplica::Ticket changed = *replica.find("v\t1");
    changed.revoked = true;
    changed.use = {};
    changed.use.entries = 3;
    // The store's use has 3 entries and the replica's has 1, so the replica keeps its own use but
    // still takes the revocation.
    replica.changed(changed, 2000);
    EXPECT_TRUE(replica.find("v\t1")->revoked);
    EXPECT_EQ(replica.find("v\t1")->use.entries, 1);  // the admissions followed keep it
    changed.use.entries = 0;  // an annulment took the entry back
    // 0 entries is fewer than 1, so this use is taken. The older number 1999 does not hold the
    // change back, and seq stays at the highest seen, 2000.
    replica.changed(changed, 1999);
    EXPECT_EQ(replica.find("v\t1")->use.entries, 0);
    EXPECT_EQ(replica.copy().seq, 2000);
}

TEST(TicketReplica, JournalLinesCarryTypedAndPlacedAndOldLinesRead) {
    VenueDecision d = VenueDecision::made(VenueDecision::Kind::Entry, "S1", 1, "A1B2C3D4",
                                          QDateTime(QDate(2026, 12, 19), QTime(10, 0)));
    d.typed = true;
    d.placed = true;
    // The line ends in one digit per flag. The last two of the six are the ones set here, for
    // typed and placed.
    const QByteArray line = VenueJournal::lineOf(d);
    EXPECT_TRUE(line.endsWith("\t000011\n")) << line.toStdString();
    const auto back = VenueJournal::parse(line);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->typed);
    EXPECT_TRUE(back->placed);
    QByteArray old = line;
    // An earlier line has four flags. The third is took, and the two flags it lacks read as false.
    old.replace("\t000011\n", "\t0010\n");
    const auto earlier = VenueJournal::parse(old);
    ASSERT_TRUE(earlier);
    EXPECT_TRUE(earlier->took);
    EXPECT_FALSE(earlier->typed);
    EXPECT_FALSE(earlier->placed);
    // Five flags fit neither the four of old lines nor the six of new ones, so the whole line is
    // refused.
    old.replace("\t0010\n", "\t00100\n");
    EXPECT_FALSE(VenueJournal::parse(old));
}

}  // namespace
