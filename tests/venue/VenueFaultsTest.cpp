// The promise under the faults of a real venue: gateways that look alike, a
// store whose answers come too late, a journal that cannot be written or was
// cut by a crash. No ticket twice, no told admission lost, no refused ticket
// burned.
#include "VenueFixture.h"

#include "support/FaultProxy.h"
#include "support/FileSizeCap.h"

namespace {

using Kind = VenueGateway::Kind;
using Outcome = CodeStore::Outcome;

TEST_F(VenueTest, TwoGatewaysWithTheDefaultGateNoFollowEachOtherAndAreTold) {
    VenueGateway east(server_->conninfo(), "Game0001");
    VenueGateway west(server_->conninfo(), "Game0001");
    ASSERT_TRUE(east.startOnline());
    ASSERT_TRUE(west.startOnline());
    EXPECT_NE(east.store.identity(), west.store.identity());
    addTo("qelm_valid", "TWIN0001");
    ASSERT_TRUE(waitUntil([&] { return west.store.contains(CodeStore::List::Valid, "TWIN0001"); }));

    EXPECT_EQ(east.decide(Kind::Entry, "TWIN0001"), Outcome::Admitted);
    // The other gateway follows it, whatever GateNo both show.
    ASSERT_TRUE(waitUntil([&] { return west.store.contains(CodeStore::List::Used, "TWIN0001"); }, 15000));
    EXPECT_TRUE(waitUntil(
        [&] { return east.toldOf("shows the same GateNo Game0001") && west.toldOf("shows the same GateNo Game0001"); },
        15000));
    EXPECT_TRUE(east.paneHas("--Venue: gateway " + west.store.identity() + " shows the same GateNo Game0001"));
    EXPECT_EQ(count("qelm_gateway WHERE gate_no = 'Game0001'"), "2");

    ASSERT_TRUE(server_->stopImmediately());
    EXPECT_EQ(west.decide(Kind::Entry, "TWIN0001"), Outcome::Used);
    ASSERT_TRUE(server_->start());
}

TEST_F(VenueTest, AnIdentityKeptInTheSiteHoldsAcrossRunsAndTheSettingOverridesIt) {
    QTemporaryDir site;
    QByteArray first;
    {
        VenueGateway gw(server_->conninfo(), "Game0001", VenueSettings::Offline::Local, site.path());
        ASSERT_TRUE(gw.startOnline());
        first = gw.store.identity();
    }
    VenueGateway again(server_->conninfo(), "Game0001", VenueSettings::Offline::Local, site.path());
    ASSERT_TRUE(again.startOnline());
    EXPECT_EQ(again.store.identity(), first);
    VenueGateway named(server_->conninfo(), "Game0001", VenueSettings::Offline::Local, site.path());
    named.settings.Gateway = "north-gate";
    ASSERT_TRUE(named.startOnline());
    EXPECT_EQ(named.store.identity(), "north-gate");
    EXPECT_EQ(server_->value("SELECT string_agg(name, ' ' ORDER BY name) FROM qelm_gateway"),
              first < "north-gate" ? first + " north-gate" : "north-gate " + first);
}

// A statement that commits while its answer comes later than StoreTimeoutMs.
class VenueLateAnswers : public VenueTest, public ::testing::WithParamInterface<VenueSettings::Offline> {};

TEST_P(VenueLateAnswers, NeverBurnATicketAndKeepEveryAdmissionTheGateWasToldOf) {
    const bool closed = GetParam() == VenueSettings::Offline::Closed;
    FaultProxy proxy(server_->socketPath());
    VenueGateway gw(proxy.conninfo(), "East", GetParam());
    gw.settings.StoreTimeoutMs = 1000;
    ASSERT_TRUE(gw.startOnline());
    addTo("qelm_valid", "WARM0001");
    addTo("qelm_valid", "LATE0001");
    ASSERT_TRUE(waitUntil([&] { return gw.store.contains(CodeStore::List::Valid, "LATE0001"); }));

    // The gate's connection has its statement prepared: the next scan runs it at once.
    EXPECT_EQ(gw.decide(Kind::Entry, "WARM0001"), Outcome::Admitted);

    proxy.delayAnswers(2500);
    EXPECT_EQ(gw.decide(Kind::Entry, "LATE0001"), closed ? Outcome::Offline : Outcome::Admitted);
    EXPECT_FALSE(gw.store.online());
    // The store committed it all the same.
    EXPECT_EQ(count("qelm_admission WHERE code = 'LATE0001' AND NOT annulled"), "1");
    EXPECT_EQ(gw.store.journalWaiting(), 1);

    proxy.delayAnswers(0);
    ASSERT_TRUE(waitUntil([&] { return gw.store.online(); }, 30000));
    EXPECT_EQ(gw.store.journalWaiting(), 0);
    EXPECT_EQ(gw.journal(), QByteArray());
    EXPECT_EQ(count("qelm_admission WHERE code = 'LATE0001'"), "1");
    EXPECT_EQ(count("qelm_conflict"), "0");
    if (closed) {
        // Refused at the gate, so annulled in the store: valid again, its row kept and marked.
        EXPECT_EQ(count("qelm_admission WHERE code = 'LATE0001' AND annulled"), "1");
        EXPECT_EQ(count("qelm_used WHERE code = 'LATE0001'"), "0");
        EXPECT_TRUE(gw.toldOf("annulled"));
        EXPECT_EQ(gw.decide(Kind::Entry, "LATE0001"), Outcome::Admitted);
    } else {
        // Opened at the gate: the store keeps it, and the ticket is used.
        EXPECT_EQ(count("qelm_used WHERE code = 'LATE0001'"), "1");
        EXPECT_EQ(gw.decide(Kind::Entry, "LATE0001"), Outcome::Used);
    }
}

INSTANTIATE_TEST_SUITE_P(BothPolicies, VenueLateAnswers,
                         ::testing::Values(VenueSettings::Offline::Local, VenueSettings::Offline::Closed));

TEST_F(VenueTest, AnAdmissionTheJournalCannotHoldIsRefused) {
    VenueGateway gw(server_->conninfo(), "East");
    ASSERT_TRUE(gw.startOnline());
    addTo("qelm_valid", "FULL0001");
    addTo("qelm_valid", "FULL0002");
    ASSERT_TRUE(waitUntil([&] { return gw.store.contains(CodeStore::List::Valid, "FULL0002"); }));
    ASSERT_TRUE(server_->stopImmediately());
    EXPECT_EQ(gw.decide(Kind::Entry, "FULL0001"), Outcome::Admitted);
    const QByteArray before = gw.journal();
    ASSERT_FALSE(before.isEmpty());
    {
        // Room for part of the next line only: a full disk.
        FileSizeCap full(static_cast<rlim_t>(QFileInfo(gw.siteDir + "/Venue/journal.txt").size() + 10));
        EXPECT_EQ(gw.decide(Kind::Entry, "FULL0002"), Outcome::Offline);
    }
    EXPECT_EQ(gw.journal(), before);  // not a torn line to glue the next one to
    EXPECT_TRUE(gw.store.contains(CodeStore::List::Valid, "FULL0002"));
    EXPECT_TRUE(gw.toldOf("venue journal not written, so gate A refuses FULL0002"));
    EXPECT_TRUE(gw.paneHas("--Venue journal not written"));

    EXPECT_EQ(gw.decide(Kind::Entry, "FULL0002"), Outcome::Admitted);
    ASSERT_TRUE(server_->start());
    ASSERT_TRUE(waitUntil([&] { return gw.store.online(); }, 30000));
    EXPECT_EQ(count("qelm_admission WHERE offline AND NOT annulled"), "2");
}

TEST_F(VenueTest, ADamagedJournalTailIsCutAndTheNextEntryUploaded) {
    QTemporaryDir site;
    VenueDecision first;
    {
        VenueGateway before(server_->conninfo(), "East", VenueSettings::Offline::Local, site.path());
        ASSERT_TRUE(before.startOnline());
        addTo("qelm_valid", "TORN0001");
        addTo("qelm_valid", "TORN0002");
        ASSERT_TRUE(waitUntil([&] { return before.store.contains(CodeStore::List::Valid, "TORN0002"); }));
        before.store.stop();
    }
    ASSERT_TRUE(server_->stopImmediately());
    first.nonce = "torn-1";
    first.at = "2026-12-15T09:00:00.000+01:00";
    first.day = "2026-12-15";
    first.code = "TORN0001";
    first.gate = 'A';
    first.serial = "A1B2C3D4";
    first.took = true;
    const QByteArray whole = VenueJournal::lineOf(first);
    {
        QFile journal(site.path() + "/Venue/journal.txt");
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        journal.write(whole + "torn-2\t2026-12-15T09:01");  // a crash in the middle of the second write
    }

    VenueGateway after(server_->conninfo(), "East", VenueSettings::Offline::Local, site.path());
    after.store.start();
    EXPECT_TRUE(after.paneHas("--Venue journal: a damaged last line cut off"));
    EXPECT_EQ(after.store.journalWaiting(), 1);
    // The copy on disk learnt of the journal's admission.
    EXPECT_EQ(after.decide(Kind::Entry, "TORN0001"), Outcome::Used);
    EXPECT_EQ(after.decide(Kind::Entry, "TORN0002"), Outcome::Admitted);
    const QByteArray text = after.journal();
    EXPECT_TRUE(text.startsWith(whole));
    EXPECT_EQ(text.count('\n'), 2);
    ASSERT_TRUE(VenueJournal::parse(text.mid(whole.size())));

    ASSERT_TRUE(server_->start());
    ASSERT_TRUE(waitUntil([&] { return after.store.online(); }, 30000));
    EXPECT_EQ(count("qelm_admission WHERE offline"), "2");
    EXPECT_EQ(count("qelm_valid WHERE code IN ('TORN0001', 'TORN0002')"), "0");
}

}  // namespace
