// The store out of reach: the two policies, the journal and its upload, the
// conflicts it finds, a start without the store, and the password kept out
// of the panes.
#include "VenueFixture.h"

#include <libpq-fe.h>

namespace {

using Kind = VenueGateway::Kind;
using Outcome = CodeStore::Outcome;

// Under the local policy a lost server does not stop the gate. Decisions fall back to the
// gateway's copy, those that let a code in or out are journaled, and the journal is uploaded on
// reconnection.
TEST_F(VenueTest, LocalPolicyDecidesOnTheCopyAndUploadsTheJournalWithItsConflicts) {
    VenueGateway gw(server_->conninfo(), "East");
    ASSERT_TRUE(gw.startOnline());
    for (const char* code : {"X1", "X2", "X3"})
        addTo("qelm_valid", code);
    // X3 went in last, so its arrival is taken to mean that X1 and X2 are in the copy too. The
    // copy must be filled before the server stops, as it is all that is left to decide on.
    ASSERT_TRUE(waitUntil([&] { return gw.store.contains(CodeStore::List::Valid, "X3"); }));

    ASSERT_TRUE(server_->stopImmediately());
    EXPECT_EQ(gw.decide(Kind::Entry, "X1"), Outcome::Admitted);
    EXPECT_FALSE(gw.store.online());
    EXPECT_TRUE(gw.paneHas("--Venue store offline"));
    // The admission just made has to show in the copy at once, or one code would open the gate
    // twice during an outage.
    EXPECT_EQ(gw.decide(Kind::Entry, "X1"), Outcome::Used);
    EXPECT_EQ(gw.decide(Kind::Entry, "X2", 1), Outcome::Admitted);
    EXPECT_EQ(gw.decide(Kind::Exit, "X2", 1), Outcome::Left);
    EXPECT_EQ(gw.decide(Kind::Entry, "NOPE"), Outcome::Invalid);
    // X1 in, X2 in and X2 out make three records. The repeated X1 and the unknown NOPE were
    // refused and leave none.
    EXPECT_EQ(gw.store.journalWaiting(), 3);
    EXPECT_EQ(gw.journal().count('\n'), 3);  // on the disk before the gate heard

    ASSERT_TRUE(server_->start());
    // Another gateway let X2 in while this one could not tell it.
    server_->query("INSERT INTO qelm_used (day, match_key, code, nonce) VALUES ('2026-12-15', 'x2', 'X2', 'rival')");
    ASSERT_TRUE(waitUntil([&] { return gw.store.online(); }, 30000));

    // No further wait stands here, so online() may turn true only once the upload is complete and
    // the journal file emptied.
    EXPECT_EQ(gw.store.journalWaiting(), 0);
    EXPECT_EQ(gw.journal(), QByteArray());
    EXPECT_EQ(count("qelm_admission WHERE offline"), "3");
    EXPECT_EQ(count("qelm_valid WHERE code IN ('X1', 'X2')"), "0");
    // X2's used row already carries the nonce 'rival', so the uploaded admission clashes with it
    // and is recorded as the second one. X1 has no such row and goes up without a conflict.
    EXPECT_EQ(gw.store.conflicts(), 1);
    EXPECT_EQ(server_->value("SELECT first_nonce || ' ' || encode(code, 'escape') FROM qelm_conflict"), "rival X2");
    EXPECT_TRUE(gw.paneHas("--Venue conflict: X2"));
    EXPECT_TRUE(gw.paneHas("--Venue store online"));
    // Online again: the store decides.
    EXPECT_EQ(gw.decide(Kind::Entry, "X3"), Outcome::Admitted);
    // The three uploaded rows are marked offline, so the one row without the mark is X3's, decided
    // by the store itself.
    EXPECT_EQ(count("qelm_admission WHERE NOT offline"), "1");
}

TEST_F(VenueTest, ClosedPolicyRefusesEverythingWhileTheStoreIsDown) {
    VenueGateway gw(server_->conninfo(), "East", VenueSettings::Offline::Closed);
    ASSERT_TRUE(gw.startOnline());
    addTo("qelm_valid", "C1");
    addTo("qelm_card", "2A01B3C4D5");
    ASSERT_TRUE(waitUntil([&] { return gw.store.contains(CodeStore::List::Card, "2A01B3C4D5"); }));

    ASSERT_TRUE(server_->stopImmediately());
    for (const Kind kind : {Kind::Entry, Kind::Exit, Kind::Card, Kind::Staff})
        EXPECT_EQ(gw.decide(kind, kind == Kind::Card ? "2A01B3C4D5" : "C1"), Outcome::Offline);
    // Nothing is journaled but the first scan, in doubt should it have reached
    // the server before it went.
    EXPECT_LE(gw.store.journalWaiting(), 1);
    // Down for several probes before it comes back.
    waitUntil([] { return false; }, 3500);

    ASSERT_TRUE(server_->start());
    ASSERT_TRUE(waitUntil([&] { return gw.store.online(); }, 30000));
    EXPECT_EQ(gw.decide(Kind::Entry, "C1"), Outcome::Admitted);
}

TEST_F(VenueTest, AStartWhileTheStoreIsDownDecidesOnTheCopyOnDisk) {
    // Declared outside the inner block so that the directory outlives the first gateway and the
    // second finds its files there.
    QTemporaryDir site;
    {
        VenueGateway before(server_->conninfo(), "East", VenueSettings::Offline::Local, site.path());
        ASSERT_TRUE(before.startOnline());
        addTo("qelm_valid", "R1");
        addTo("qelm_valid", "R2");
        ASSERT_TRUE(waitUntil([&] { return before.store.contains(CodeStore::List::Valid, "R2"); }));
        // R2 is spent while online. That has to reach the files in the site directory, because the
        // next gateway has no other way to learn of it.
        EXPECT_EQ(before.decide(Kind::Entry, "R2"), Outcome::Admitted);
        before.store.stop();
    }
    ASSERT_TRUE(server_->stopImmediately());

    VenueGateway after(server_->conninfo(), "East", VenueSettings::Offline::Local, site.path());
    // Plain start() is used because startOnline() expects a connection, and here there is no
    // server to connect to.
    after.store.start();
    ASSERT_TRUE(waitUntil([&] { return after.paneHas("--Venue store offline"); }, 30000));
    EXPECT_EQ(after.decide(Kind::Entry, "R2"), Outcome::Used);
    EXPECT_EQ(after.decide(Kind::Entry, "R1"), Outcome::Admitted);

    ASSERT_TRUE(server_->start());
    ASSERT_TRUE(waitUntil([&] { return after.store.online(); }, 30000));
    EXPECT_EQ(count("qelm_admission WHERE code = 'R1' AND offline"), "1");
    // R2 left the list when it was admitted online, R1 when the journal was uploaded, so nothing
    // remains.
    EXPECT_EQ(count("qelm_valid"), "0");
}

TEST_F(VenueTest, AStatementPastItsTimeLimitIsDecidedOnTheCopyAndNeverCommitsLater) {
    VenueGateway gw(server_->conninfo(), "East");
    // The limit has to be set before the start. It is kept short because the decision below waits
    // it out in full.
    gw.settings.StoreTimeoutMs = 300;
    ASSERT_TRUE(gw.startOnline());
    addTo("qelm_valid", "SLOW1");
    ASSERT_TRUE(waitUntil([&] { return gw.store.contains(CodeStore::List::Valid, "SLOW1"); }));

    // A transaction elsewhere holds the list, so the entry's statement waits.
    PGconn* holder = PQconnectdb(server_->conninfo().constData());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    // This lock mode blocks even plain reads of the table, and it lasts until the COMMIT below,
    // after the decision has been made.
    PQclear(PQexec(holder, "BEGIN; LOCK TABLE qelm_valid IN ACCESS EXCLUSIVE MODE"));
    EXPECT_EQ(gw.decide(Kind::Entry, "SLOW1"), Outcome::Admitted);
    EXPECT_FALSE(gw.store.online());
    // Releasing the lock is the critical moment: an entry statement still queued on the server
    // would run now and add a second row, one not marked offline.
    PQclear(PQexec(holder, "COMMIT"));
    PQfinish(holder);

    ASSERT_TRUE(waitUntil([&] { return gw.store.online(); }, 30000));
    // Only the journal's upload recorded it: the statement given up never committed.
    EXPECT_EQ(count("qelm_admission WHERE code = 'SLOW1'"), "1");
    EXPECT_EQ(count("qelm_admission WHERE code = 'SLOW1' AND offline"), "1");
}

TEST_F(VenueTest, ThePasswordNeverReachesThePanes) {
    // A string that does not parse: libpq's message quotes it whole.
    VenueGateway gw("postgresql://gate:S3cretPw@[::1/venue", "East");
    gw.store.start();
    // The panes are checked only after the failure has been reported, since empty panes would pass
    // without proving anything.
    ASSERT_TRUE(waitUntil([&] { return gw.paneHas("--Venue store offline"); }, 30000));
    for (const QByteArray& line : gw.pane.lines())
        EXPECT_FALSE(line.contains("S3cretPw")) << line.toStdString();
    EXPECT_TRUE(gw.paneHas("********"));  // the string was quoted, and masked
}

}  // namespace

TEST_F(VenueTest, AnOfflineEntryOfACodeTakenOnAnEarlierDayIsAConflict) {
    VenueGateway east(server_->conninfo(), "East");
    ASSERT_TRUE(east.startOnline());
    for (const char* code : {"Y1", "Y2", "Y3"})
        addTo("qelm_valid", code);
    ASSERT_TRUE(waitUntil([&] { return east.store.contains(CodeStore::List::Valid, "Y3"); }));
    EXPECT_EQ(east.decide(Kind::Entry, "Y1"), Outcome::Admitted);
    EXPECT_EQ(east.decide(Kind::Entry, "Y2"), Outcome::Admitted);
    addTo("qelm_valid", "Y2");  // brought back on purpose
    east.store.stop();

    // West's copy on disk still holds all three: it was made before East's entries.
    QTemporaryDir site;
    ASSERT_TRUE(QDir().mkpath(site.path() + "/Venue"));
    QFile copy(site.path() + "/Venue/valid.txt");
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("Valid QRCode List\r\nY1\r\nY2\r\nY3\r\n");
    copy.close();
    ASSERT_TRUE(server_->stopImmediately());
    VenueGateway west(server_->conninfo(), "West", VenueSettings::Offline::Local, site.path());
    west.clock.set(QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
    west.store.start();
    for (const char* code : {"Y1", "Y2", "Y3"})
        EXPECT_EQ(west.decide(Kind::Entry, code), Outcome::Admitted) << code;

    ASSERT_TRUE(server_->start());
    ASSERT_TRUE(waitUntil([&] { return west.store.online(); }, 30000));
    EXPECT_EQ(west.store.conflicts(), 1);
    EXPECT_EQ(server_->value("SELECT encode(c.code, 'escape') || ' ' || a.gate_no FROM qelm_conflict c"
                             " JOIN qelm_admission a ON a.nonce = c.first_nonce"),
              "Y1 East");
    EXPECT_EQ(count("qelm_conflict WHERE day = '2026-12-16'"), "1");
    EXPECT_TRUE(west.paneHas("--Venue conflict: Y1"));
    EXPECT_EQ(count("qelm_valid"), "0");
}
