// Typed tickets and the capacity while the store cannot be reached: the rule
// table decided on the copy a gateway keeps on its disk (each scan after a
// restart with the store down where the gateway changes), the upload that
// names the rule a decision broke, and the leases that bound what an offline
// gateway admits.
#include "TicketRuleCases.h"
#include "VenueFixture.h"

#include "support/FaultProxy.h"
#include "venue/TicketFile.h"
#include "venue/TicketSql.h"
#include "venue/TicketRules.h"

#include <map>

namespace {

using Kind = VenueGateway::Kind;
using Outcome = CodeStore::Outcome;

class TicketOffline : public VenueTest {
protected:
    // A gateway known in the store as `identity`, on `site` (its own when empty).
    std::unique_ptr<VenueGateway> gateway(const QByteArray& conninfo, const QByteArray& identity,
                                          const QString& site = {}) {
        auto gw = std::make_unique<VenueGateway>(conninfo, "Game0001", VenueSettings::Offline::Local, site);
        gw->settings.Gateway = identity;
        gw->clock.set(QDateTime(QDate::currentDate(), QTime(10, 0)));
        return gw;
    }

    // The types file and the tickets of `csv` in the store.
    void load(const QByteArray& types, const QByteArray& csv) {
        ASSERT_EQ(venueTool({"init"}).first, 0);
        const auto typed = venueTool({"types", fileIn(dir, "types.json", types)});
        ASSERT_EQ(typed.first, 0) << typed.second.toStdString();
        const auto imported = venueTool(
            {"import", "--tickets", fileIn(dir, "tickets.csv", "code,type,valid_from,valid_until\n" + csv)});
        ASSERT_EQ(imported.first, 0) << imported.second.toStdString();
    }

    // What the gate is told: the 16 bytes of its reply.
    static QByteArray told(VenueGateway& gw, Kind kind, const QByteArray& code, int slot = 0) {
        std::optional<Outcome> outcome;
        QByteArray refusal;
        gw.ask(kind, code, slot, [&](Outcome o) {
            outcome = o;
            refusal = gw.store.refusalText();
        });
        waitUntil([&] { return outcome.has_value(); }, 30000);
        switch (outcome.value_or(Outcome::Offline)) {
        case Outcome::Admitted:
            return ruletable::kIn;
        case Outcome::Left:
            return ruletable::kBye;
        case Outcome::NoEntry:
            return ruletable::kNoEntry;
        case Outcome::Used:
            return "QRCode have used";
        case Outcome::Invalid:
            return "QRCode invalid  ";
        case Outcome::Refused:
            return refusal;
        case Outcome::Offline:
            break;
        }
        return "Store offline   ";
    }

    static std::vector<std::vector<QByteArray>> places() {
        return server_->query("SELECT capacity, pool + leased + taken, taken FROM (" +
                              QByteArray(ticketsql::kCapacity) + ") c");
    }

    // The places of the lease of `gate` in the copy `gw` keeps on its disk; -1 when none.
    static qint64 leaseOnDisk(const VenueGateway& gw, char gate) {
        QFile file(gw.siteDir + "/Venue/tickets.txt");
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("lease\t" + QByteArray(1, gate) + '\t'))
                return line.trimmed().split('\t').value(2).toLongLong();
        return -1;
    }

    QTemporaryDir dir;
};

TEST_F(TicketOffline, TheTableGivesTheSameAnswersOfflineFromTheCopyOnDisk) {
    for (const ruletable::Case& c : ruletable::cases()) {
        SCOPED_TRACE(c.name);
        // The capacity's places are a lease of gate A here, all of them. An
        // exit gives its place back to the pool, not to the lease: offline,
        // the entries after one have answers of their own (the leases' test).
        const bool placed = QByteArray(c.name) == "capacity";
        server_->query("DROP SCHEMA public CASCADE; CREATE SCHEMA public;");
        QByteArray csv;
        for (const ruletable::Ticket& t : c.tickets)
            csv += QByteArray(t.code) + ',' + t.type + ',' + t.validFrom + ',' + t.validUntil + '\n';
        ASSERT_NO_FATAL_FAILURE(load(c.types, csv));
        if (placed)
            server_->query("INSERT INTO qelm_lease (gateway, places, taken) SELECT 'North:A', pool, 0 FROM qelm_capacity;"
                           "UPDATE qelm_capacity SET pool = 0");
        QTemporaryDir site;
        {
            auto copied = gateway(server_->conninfo(), "North", site.path());
            ASSERT_TRUE(copied->startOnline());
            copied->store.stop();
        }
        ASSERT_TRUE(server_->stopImmediately());
        // One gateway at a time on the site: a scan at another one is a start
        // of that one with the store down, from the copy the last one left.
        std::unique_ptr<VenueGateway> gw;
        int step = 0;
        bool exited = false;
        for (const ruletable::Scan& s : c.scans) {
            ++step;
            if (placed && exited && !s.exit)
                break;
            exited = exited || s.exit;
            if (!gw || gw->settings.Gateway != s.identity) {
                if (gw)
                    gw->store.stop();
                gw = gateway(server_->conninfo(), s.identity, site.path());
                gw->store.start();
                ASSERT_TRUE(waitUntil([&] { return gw->paneHas("--Venue store offline"); }, 30000));
            }
            const QDateTime at = *ticketfile::timeOf(s.at, false);
            gw->clock.set(QDateTime(at.date(), at.time()));
            EXPECT_EQ(told(*gw, s.exit ? Kind::Exit : Kind::Entry, s.code, s.gate - 'A').toStdString(), s.told)
                << "scan " << step << ": " << s.code << " at " << s.identity;
        }
        gw->store.stop();
        ASSERT_TRUE(server_->start());
    }
}

// North stays online; East is cut off. Both let the day ticket in: East's
// upload records its entry all the same, as a conflict of the rule it broke.
TEST_F(TicketOffline, AnUploadNamesTheRuleTheStoreWouldHaveRefusedBy) {
    ASSERT_NO_FATAL_FAILURE(load(R"({"types": [{"name": "season", "reentry": "after_exit"},
                                               {"name": "day", "entries_total": 1}]})",
                                 "S1,season,,\nP1,season,,\nD1,day,,\n"));
    FaultProxy proxy(server_->socketPath());
    auto north = gateway(server_->conninfo(), "North");
    auto east = gateway(proxy.conninfo(), "East");
    ASSERT_TRUE(north->startOnline());
    ASSERT_TRUE(east->startOnline());

    proxy.refuse(true);
    EXPECT_EQ(told(*north, Kind::Entry, "D1"), ruletable::kIn);
    EXPECT_EQ(told(*east, Kind::Entry, "D1"), ruletable::kIn);  // its copy could not know
    EXPECT_FALSE(east->store.online());
    EXPECT_EQ(told(*east, Kind::Entry, "S1"), ruletable::kIn);
    EXPECT_EQ(told(*east, Kind::Entry, "S1", 1), "Already inside  ");
    EXPECT_EQ(told(*east, Kind::Entry, "P1"), ruletable::kIn);
    EXPECT_EQ(told(*east, Kind::Exit, "P1", 2), ruletable::kBye);
    EXPECT_EQ(east->store.journalWaiting(), 4);

    proxy.refuse(false);
    ASSERT_TRUE(waitUntil([&] { return east->store.online(); }, 30000));
    EXPECT_EQ(east->store.journalWaiting(), 0);
    EXPECT_EQ(count("qelm_admission WHERE offline"), "4");
    EXPECT_EQ(east->store.conflicts(), 1);
    EXPECT_EQ(server_->query("SELECT encode(c.code, 'escape'), c.rule, a.gateway FROM qelm_conflict c"
                             " JOIN qelm_admission a ON a.nonce = c.first_nonce"),
              (std::vector<std::vector<QByteArray>>{{"D1", "entries_total", "North"}}));
    EXPECT_TRUE(east->paneHas("--Venue conflict: D1 entered at gate A while the store was offline: QRCode have used"));
    EXPECT_TRUE(east->toldOf("venue conflict: D1 entered at gateway East gate A while the store was offline"));
    // The uses the store keeps are the ones East made.
    EXPECT_EQ(server_->query("SELECT encode(code, 'escape'), entries, inside FROM qelm_ticket ORDER BY code"),
              (std::vector<std::vector<QByteArray>>{{"D1", "2", "t"}, {"P1", "1", "f"}, {"S1", "1", "t"}}));
    // Online again, the store decides by the uses East uploaded.
    EXPECT_EQ(told(*east, Kind::Entry, "S1"), "Already inside  ");
    EXPECT_EQ(told(*north, Kind::Entry, "P1"), ruletable::kIn);
}

// Two gateways at once up to the capacity, never one over; then East, cut
// off, admits what its lease holds and no more, while North goes on online.
TEST_F(TicketOffline, AnOfflineGatewayAdmitsOnlyWhatItsLeaseHolds) {
    constexpr int kCapacity = 30;
    constexpr int kRush = 80;
    constexpr int kLater = 60;
    QByteArray csv = "U1,,,\nSTAFF01,,,\n";
    for (int i = 0; i < kRush; ++i)
        csv += "R" + QByteArray::number(i) + ",day,,\n";
    for (int i = 0; i < kLater; ++i)
        csv += "E" + QByteArray::number(i) + ",day,,\n";
    ASSERT_NO_FATAL_FAILURE(load(R"({"capacity": 30, "types": [{"name": "day", "entries_total": 1}]})", csv));
    FaultProxy proxy(server_->socketPath());
    auto north = gateway(server_->conninfo(), "North");
    auto east = gateway(proxy.conninfo(), "East");
    ASSERT_TRUE(north->startOnline());
    ASSERT_TRUE(east->startOnline());

    std::map<Outcome, int> outcomes;
    int answered = 0;
    for (VenueGateway* gw : {north.get(), east.get()})
        for (int i = 0; i < kRush; ++i)
            gw->ask(Kind::Entry, "R" + QByteArray::number(i), i % 4, [&](Outcome o) {
                ++outcomes[o];
                ++answered;
            });
    ASSERT_TRUE(waitUntil([&] { return answered == 2 * kRush; }, 60000));
    EXPECT_EQ(outcomes[Outcome::Admitted], kCapacity);
    for (int i = 0; i < kRush; ++i)
        told(*north, Kind::Exit, "R" + QByteArray::number(i), 1);
    EXPECT_EQ(places(), (std::vector<std::vector<QByteArray>>{{"30", "30", "0"}}));

    // An entry at East's gate A leases it places from the pool.
    EXPECT_EQ(told(*east, Kind::Entry, "E0"), ruletable::kIn);
    // Its copy learns the lease from the top-up's answer, or within a few
    // seconds from the store, and writes it to the disk; with the pool low
    // the gateway trims its leases to a fair share meanwhile.
    const auto leaseInStore = [&] {
        return server_->value("SELECT places FROM qelm_lease WHERE gateway = 'East:A'").toLongLong();
    };
    ASSERT_TRUE(waitUntil([&] { return leaseInStore() > 0 && leaseOnDisk(*east, 'A') == leaseInStore(); }, 30000));

    proxy.refuse(true);
    // Cut off, East's leases change no more: only East tops up or trims them.
    const qint64 lease = leaseInStore();
    int admitted = 0;
    int next = 1;
    QByteArray last;
    while (next < kLater / 2 && (last = told(*east, Kind::Entry, "E" + QByteArray::number(next))) == ruletable::kIn) {
        ++admitted;
        ++next;
    }
    EXPECT_FALSE(east->store.online());
    EXPECT_EQ(last, "Venue full      ");
    EXPECT_EQ(admitted, lease);
    // Untyped visitors take places too; staff codes never do.
    EXPECT_EQ(told(*east, Kind::Entry, "U1"), "Venue full      ");
    EXPECT_EQ(told(*east, Kind::Staff, "STAFF01"), ruletable::kIn);
    // An exit gives its place back to the pool, not to the lease.
    EXPECT_EQ(told(*east, Kind::Exit, "E1", 1), ruletable::kBye);
    EXPECT_EQ(told(*east, Kind::Entry, "E" + QByteArray::number(next + 1)), "Venue full      ");
    // North, online meanwhile, fills what the pool and its leases hold.
    int northIn = 0;
    for (int i = kLater / 2; i < kLater; ++i)
        northIn += told(*north, Kind::Entry, "E" + QByteArray::number(i)) == ruletable::kIn ? 1 : 0;
    // Inside: the 1 + lease East let in, less the one that left, and North's.
    EXPECT_LE(1 + admitted - 1 + northIn, kCapacity);

    proxy.refuse(false);
    ASSERT_TRUE(waitUntil([&] { return east->store.online(); }, 30000));
    EXPECT_EQ(east->store.conflicts(), 0);
    EXPECT_EQ(places(), (std::vector<std::vector<QByteArray>>{{"30", "30", QByteArray::number(admitted + northIn)}}));
    EXPECT_LE(server_->value("SELECT count(*) FILTER (WHERE kind = 'entry' AND code <> 'STAFF01')"
                             " - count(*) FILTER (WHERE kind = 'exit') FROM qelm_admission WHERE NOT annulled"
                             " AND code NOT LIKE 'R%'")
                  .toLongLong(),
              kCapacity);
}

// A place taken offline that the store no longer has for the gateway (its
// lease emptied by a types file, the pool filled since) is a conflict of rule
// capacity, for a typed ticket and an untyped code alike; the numbers still
// add up.
TEST_F(TicketOffline, APlaceNeitherTheLeaseNorThePoolHoldsIsAConflict) {
    const QByteArray types = R"({"capacity": 4, "types": [{"name": "day", "entries_total": 1}]})";
    ASSERT_NO_FATAL_FAILURE(load(types, "U1,,,\nT1,day,,\nT2,day,,\nN1,day,,\nN2,day,,\nN3,day,,\nN4,day,,\n"));
    server_->query("UPDATE qelm_capacity SET pool = pool - 2; INSERT INTO qelm_lease VALUES ('East:A', 2, 0)");
    FaultProxy proxy(server_->socketPath());
    auto north = gateway(server_->conninfo(), "North");
    auto east = gateway(proxy.conninfo(), "East");
    ASSERT_TRUE(north->startOnline());
    ASSERT_TRUE(east->startOnline());
    ASSERT_TRUE(waitUntil([&] { return leaseOnDisk(*east, 'A') == 2; }, 30000));

    proxy.refuse(true);
    EXPECT_EQ(told(*east, Kind::Entry, "U1"), ruletable::kIn);
    EXPECT_EQ(told(*east, Kind::Entry, "T1"), ruletable::kIn);
    EXPECT_EQ(told(*east, Kind::Entry, "T2"), "Venue full      ");
    ASSERT_EQ(venueTool({"types", fileIn(dir, "types.json", types)}).first, 0);
    for (const char* code : {"N1", "N2", "N3", "N4"})
        EXPECT_EQ(told(*north, Kind::Entry, code), ruletable::kIn) << code;

    proxy.refuse(false);
    ASSERT_TRUE(waitUntil([&] { return east->store.online(); }, 30000));
    EXPECT_EQ(east->store.conflicts(), 2);
    EXPECT_EQ(server_->query("SELECT encode(code, 'escape'), rule FROM qelm_conflict ORDER BY code"),
              (std::vector<std::vector<QByteArray>>{{"T1", "capacity"}, {"U1", "capacity"}}));
    EXPECT_TRUE(east->paneHas("--Venue conflict: U1 entered at gate A while the store was offline: Venue full"));
    EXPECT_EQ(places(), (std::vector<std::vector<QByteArray>>{{"4", "4", "4"}}));
    EXPECT_EQ(count("qelm_lease WHERE places < 0"), "0");
}

// The copy on disk survives a damaged line, and decides after a restart.
TEST_F(TicketOffline, ADamagedLineOfTheCopyIsSkipped) {
    ASSERT_NO_FATAL_FAILURE(load(R"({"types": [{"name": "vip", "gates": ["East"]}]})", "V1,vip,,\nV2,vip,,\n"));
    QTemporaryDir site;
    {
        auto before = gateway(server_->conninfo(), "East", site.path());
        ASSERT_TRUE(before->startOnline());
        before->store.stop();
    }
    QFile copy(site.path() + "/Venue/tickets.txt");
    ASSERT_TRUE(copy.open(QIODevice::Append));
    copy.write("ticket\tnot hex\r\n");
    copy.close();
    ASSERT_TRUE(server_->stopImmediately());
    auto after = gateway(server_->conninfo(), "East", site.path());
    after->store.start();
    ASSERT_TRUE(waitUntil([&] { return after->paneHas("--Venue store offline"); }, 30000));
    EXPECT_TRUE(after->paneHas("tickets.txt: 1 damaged line skipped"));
    EXPECT_EQ(told(*after, Kind::Entry, "V1"), ruletable::kIn);
    EXPECT_EQ(told(*after, Kind::Entry, "NOPE"), "QRCode invalid  ");
    ASSERT_TRUE(server_->start());
}

}  // namespace
