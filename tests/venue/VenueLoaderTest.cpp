// The shared lists read on the loader's thread: one snapshot, its time limit,
// and what the loop does meanwhile (online decisions go on, the replica's own
// changes survive the takeover, offline decisions wait in order).
#include "VenueFixture.h"

#include "venue/VenueLoader.h"

#include <libpq-fe.h>

#include <QCoreApplication>

#include <vector>

namespace {

using Kind = VenueGateway::Kind;
using Outcome = CodeStore::Outcome;

// A transaction of its own that holds a table, so that a load waits on it.
class TableHold {
public:
    TableHold(const QByteArray& conninfo, const char* table) : conn_(PQconnectdb(conninfo.constData())) {
        EXPECT_EQ(PQstatus(conn_), CONNECTION_OK);
        PQclear(PQexec(conn_, (QByteArray("BEGIN; LOCK TABLE ") + table + " IN ACCESS EXCLUSIVE MODE").constData()));
    }
    ~TableHold() { PQfinish(conn_); }
    void release() { PQclear(PQexec(conn_, "COMMIT")); }

private:
    PGconn* conn_;
};

// Whether a statement that reads `table` waits for a lock.
bool waitsOn(PgServer& server, const char* table) {
    return server.value(QByteArray("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'"
                                   " AND query LIKE '%FROM ") + table + "%'") != "0";
}

QByteArrayList entries(VenueLoader::Lists& lists, CodeList::Prepared VenueLoader::Lists::*which) {
    CodeList list("caption");
    list.adopt(std::move(lists.*which));
    return list.entries();
}

TEST_F(VenueTest, TheLoaderReadsTheCountersAndTheListsFromOneSnapshot) {
    VenueGateway gw(server_->conninfo(), "East");
    ASSERT_TRUE(gw.startOnline());  // makes the schema
    gw.store.stop();
    for (const char* code : {"L1", "L2", "L3"})
        addTo("qelm_valid", code);
    addTo("qelm_card", "C1");
    server_->query("INSERT INTO qelm_used (day, match_key, code, nonce) VALUES ('2026-12-15', 'l9', 'L9', 'n1'),"
                   " ('2026-12-14', 'l8', 'L8', 'n2');"
                   "INSERT INTO qelm_list_change (list, added, code, match_key) VALUES ('valid', true, 'L3', 'l3');"
                   "INSERT INTO qelm_admission (nonce, day, at, gateway, gate, serial, kind, code, match_key, took,"
                   " gave_back) VALUES ('n1', '2026-12-15', now(), 'West', 'A', '1', 'entry', 'L9', 'l9', true, false)");
    const qint64 lastId = server_->value("SELECT max(id) FROM qelm_admission").toLongLong();
    const qint64 listSeq = server_->value("SELECT max(seq) FROM qelm_list_change").toLongLong();

    // The card list held: the load has read the counters and the valid list
    // when an entry elsewhere takes L1 and adds an admission.
    TableHold hold(server_->conninfo(), "qelm_card");
    std::optional<VenueLoader::Loaded> loaded;
    VenueLoader loader(30000);
    loader.load(server_->conninfo(), "2026-12-15", "East", [&](VenueLoader::Loaded l) { loaded = std::move(l); });
    ASSERT_TRUE(waitUntil([&] { return waitsOn(*server_, "qelm_card"); }, 30000));
    server_->query("DELETE FROM qelm_valid WHERE code = 'L1';"
                   "INSERT INTO qelm_admission (nonce, day, at, gateway, gate, serial, kind, code, match_key, took,"
                   " gave_back) VALUES ('n3', '2026-12-15', now(), 'West', 'A', '1', 'entry', 'L1', 'l1', true, false)");
    EXPECT_TRUE(loader.busy());
    hold.release();
    ASSERT_TRUE(waitUntil([&] { return loaded.has_value(); }, 30000));

    ASSERT_TRUE(loaded->result) << loaded->result.reason.toStdString();
    EXPECT_EQ(loaded->counters.generation, 4);
    EXPECT_EQ(loaded->counters.lastId, lastId);  // not the entry made during the load
    EXPECT_EQ(loaded->counters.listSeq, listSeq);
    ASSERT_TRUE(loaded->lists);
    EXPECT_EQ(entries(*loaded->lists, &VenueLoader::Lists::valid),
              QByteArrayList({"Valid QRCode List", "L1", "L2", "L3"}));
    EXPECT_EQ(entries(*loaded->lists, &VenueLoader::Lists::card), QByteArrayList({"Valid Card List", "C1"}));
    EXPECT_EQ(entries(*loaded->lists, &VenueLoader::Lists::used), QByteArrayList({"QRCode Log", "L9"}));
    EXPECT_FALSE(loader.busy());
}

TEST_F(VenueTest, ALoadPastItsTimeLimitFailsAndADroppedOneNeverAnswers) {
    VenueGateway gw(server_->conninfo(), "East");
    ASSERT_TRUE(gw.startOnline());
    gw.store.stop();
    TableHold hold(server_->conninfo(), "qelm_valid");
    std::vector<VenueLoader::Loaded> answers;
    auto keep = [&answers](VenueLoader::Loaded l) { answers.push_back(std::move(l)); };
    VenueLoader hasty(300);
    hasty.load(server_->conninfo(), "2026-12-15", "East", keep);
    ASSERT_TRUE(waitUntil([&] { return !answers.empty(); }, 30000));
    EXPECT_FALSE(answers[0].result);
    EXPECT_EQ(answers[0].result.reason, "the lists did not load within 300 ms");
    EXPECT_FALSE(answers[0].lists);
    EXPECT_FALSE(hasty.busy());
    {
        // Replaced by a later load, then dropped with the loader: neither answers.
        VenueLoader loader(30000);
        loader.load(server_->conninfo(), "2026-12-15", "East", keep);
        loader.load(server_->conninfo(), "2026-12-15", "East", keep);
        ASSERT_TRUE(waitUntil([&] { return waitsOn(*server_, "qelm_valid"); }, 30000));
    }
    hold.release();
    // The threads end on their own, their results thrown away.
    ASSERT_TRUE(waitUntil([&] { return !waitsOn(*server_, "qelm_valid"); }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.size(), 1u);
}

TEST(VenueLoaderRead, KeepsThePasswordOutOfItsReason) {
    for (const QByteArray& conninfo : {QByteArray("host=/nonexistent password=S3cretPw"),
                                      QByteArray("postgresql://gate:S3cretPw@[::1/venue")}) {
        SCOPED_TRACE(conninfo.toStdString());
        const VenueLoader::Loaded loaded = VenueLoader::read(conninfo, "2026-12-15", "East", 1000);
        EXPECT_FALSE(loaded.result);
        EXPECT_FALSE(loaded.result.reason.isEmpty());
        EXPECT_FALSE(loaded.result.reason.contains("S3cretPw")) << loaded.result.reason.toStdString();
    }
}

TEST_F(VenueTest, OnlineDecisionsGoOnDuringALoadAndItsTakeoverKeepsThem) {
    VenueGateway gw(server_->conninfo(), "East");
    ASSERT_TRUE(gw.startOnline());
    for (const char* code : {"K1", "K2"})
        addTo("qelm_valid", code);
    ASSERT_TRUE(waitUntil([&] { return gw.store.contains(CodeStore::List::Valid, "K2"); }));
    int loads = 0;
    QObject::connect(&gw.store, &VenueStore::listsLoaded, [&loads] { ++loads; });

    TableHold hold(server_->conninfo(), "qelm_card");
    gw.store.reload();
    ASSERT_TRUE(waitUntil([&] { return waitsOn(*server_, "qelm_card"); }, 30000));
    // The load's snapshot still has K1 valid; the store decides without it.
    EXPECT_EQ(gw.decide(Kind::Entry, "K1"), Outcome::Admitted);
    EXPECT_EQ(gw.decide(Kind::Entry, "K1"), Outcome::Used);
    EXPECT_EQ(loads, 0);
    hold.release();
    ASSERT_TRUE(waitUntil([&] { return loads > 0; }, 30000));
    EXPECT_FALSE(gw.store.contains(CodeStore::List::Valid, "K1"));
    EXPECT_TRUE(gw.store.contains(CodeStore::List::Used, "K1"));
    EXPECT_TRUE(gw.store.contains(CodeStore::List::Valid, "K2"));
    EXPECT_TRUE(gw.store.online());
}

TEST_F(VenueTest, OfflineDecisionsAskedDuringALoadWaitForItInOrder) {
    VenueGateway gw(server_->conninfo(), "East");
    ASSERT_TRUE(gw.startOnline());
    addTo("qelm_valid", "W1");
    ASSERT_TRUE(waitUntil([&] { return gw.store.contains(CodeStore::List::Valid, "W1"); }));
    ASSERT_TRUE(server_->stopImmediately());
    // Decided offline: until the journal is uploaded, the replica decides.
    EXPECT_EQ(gw.decide(Kind::Entry, "W1"), Outcome::Admitted);
    ASSERT_TRUE(server_->start());
    // W2 is imported while the gateway cannot see it: the load back online brings it.
    addTo("qelm_valid", "W2");
    TableHold hold(server_->conninfo(), "qelm_card");
    ASSERT_TRUE(waitUntil([&] { return waitsOn(*server_, "qelm_card"); }, 30000));

    std::vector<Outcome> outcomes;
    for (const char* code : {"W2", "W2", "W1"})
        gw.ask(Kind::Entry, code, 0, [&outcomes](Outcome o) { outcomes.push_back(o); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(outcomes.empty());  // the load cannot end while the card list is held
    hold.release();
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 3; }, 30000));
    EXPECT_EQ(outcomes, std::vector<Outcome>({Outcome::Admitted, Outcome::Used, Outcome::Used}));
    ASSERT_TRUE(waitUntil([&] { return gw.store.online(); }, 30000));
    EXPECT_EQ(count("qelm_admission WHERE offline"), "2");
}

TEST_F(VenueTest, AnIdleGatewayComesBackOnlineWithTheListsLoadedAgain) {
    VenueGateway gw(server_->conninfo(), "East");
    ASSERT_TRUE(gw.startOnline());
    // An import, taken in as a change.
    server_->query("INSERT INTO qelm_valid (match_key, code) VALUES ('a1', 'A1');"
                   "INSERT INTO qelm_list_change (list, added, code, match_key) VALUES ('valid', true, 'A1', 'a1')");
    ASSERT_TRUE(waitUntil([&] { return gw.store.contains(CodeStore::List::Valid, "A1"); }, 30000));
    ASSERT_TRUE(server_->stopImmediately());
    ASSERT_TRUE(waitUntil([&] { return !gw.store.online(); }, 30000));  // its follow fails
    loopback::spin(2500);  // its probes, a second apart, fail too
    ASSERT_TRUE(server_->start());
    addTo("qelm_valid", "B1");
    ASSERT_TRUE(waitUntil([&] { return gw.store.online(); }, 30000));
    EXPECT_TRUE(gw.store.contains(CodeStore::List::Valid, "B1"));
}

}  // namespace
