// A primary with a synchronous standby that is down: a commit waits for it,
// and when that wait is cancelled the server reports the commit as done with
// a warning. The gate is told only what survives the loss of the primary.
#include "VenueFixture.h"

#include <QFileInfo>

namespace {

using Kind = VenueGateway::Kind;
using Outcome = CodeStore::Outcome;

QByteArray directoryOf(const PgServer& server) { return QFile::encodeName(QFileInfo(server.socketPath()).path()); }

class VenueStandby : public ::testing::TestWithParam<VenueSettings::Offline> {};

TEST_P(VenueStandby, ACommitNotOnTheStandbyIsNotToldAsAnAdmissionTheStandbyLacks) {
    const bool closed = GetParam() == VenueSettings::Offline::Closed;
    PgServer primary;
    ASSERT_TRUE(primary.failure().isEmpty()) << primary.failure().toStdString();
    PgServer standby(PgServer::StandbyOf{primary});
    ASSERT_TRUE(standby.failure().isEmpty()) << standby.failure().toStdString();
    primary.query("ALTER SYSTEM SET synchronous_standby_names = '*'");
    primary.query("SELECT pg_reload_conf()");
    ASSERT_TRUE(waitUntil([&] { return primary.value("SELECT sync_state FROM pg_stat_replication") == "sync"; },
                          30000));

    // Both hosts, the writable one chosen: after a failover the gateway finds the new primary.
    const QByteArray both = "host=" + directoryOf(primary) + "," + directoryOf(standby) +
                            " port=5432,5432 user=postgres dbname=postgres target_session_attrs=read-write";
    VenueGateway gw(both, "East", GetParam());
    ASSERT_TRUE(gw.startOnline());
    primary.query("INSERT INTO qelm_valid (match_key, code) VALUES ('sync0001', 'SYNC0001');"
                  "UPDATE qelm_lists SET generation = generation + 1");
    ASSERT_TRUE(waitUntil([&] { return gw.store.contains(CodeStore::List::Valid, "SYNC0001"); }));
    EXPECT_EQ(gw.decide(Kind::Entry, "NOSUCH01"), Outcome::Invalid);  // the gate's statement prepared

    ASSERT_TRUE(standby.stopImmediately());
    std::optional<Outcome> outcome;
    gw.ask(Kind::Entry, "SYNC0001", 0, [&](Outcome o) { outcome = o; });
    // The commit waits for the standby; someone cancels the wait.
    ASSERT_TRUE(waitUntil([&] { return primary.value("SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'SyncRep'") != "0"; },
                          4000));
    primary.query("SELECT pg_cancel_backend(pid) FROM pg_stat_activity WHERE wait_event = 'SyncRep'");
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 10000));
    EXPECT_EQ(*outcome, closed ? Outcome::Offline : Outcome::Admitted);
    EXPECT_FALSE(gw.store.online());
    EXPECT_EQ(primary.value("SELECT count(*) FROM qelm_admission WHERE code = 'SYNC0001'"), "1");  // only here
    EXPECT_EQ(gw.store.journalWaiting(), 1);

    // The primary is lost; the standby, which never saw the admission, takes over.
    ASSERT_TRUE(primary.stopImmediately());
    ASSERT_TRUE(standby.start());
    ASSERT_TRUE(standby.promote());
    ASSERT_TRUE(waitUntil([&] { return gw.store.online(); }, 60000));
    EXPECT_EQ(gw.store.journalWaiting(), 0);
    if (closed) {
        EXPECT_EQ(standby.value("SELECT count(*) FROM qelm_admission WHERE code = 'SYNC0001'"), "0");
        EXPECT_EQ(gw.decide(Kind::Entry, "SYNC0001"), Outcome::Admitted);
    } else {
        // The gate opened: the admission is in the store that is left.
        EXPECT_EQ(standby.value("SELECT count(*) FROM qelm_admission WHERE code = 'SYNC0001'"), "1");
        EXPECT_EQ(standby.value("SELECT count(*) FROM qelm_used WHERE code = 'SYNC0001'"), "1");
        EXPECT_EQ(gw.decide(Kind::Entry, "SYNC0001"), Outcome::Used);
    }
}

INSTANTIATE_TEST_SUITE_P(BothPolicies, VenueStandby,
                         ::testing::Values(VenueSettings::Offline::Local, VenueSettings::Offline::Closed));

}  // namespace
