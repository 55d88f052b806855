// Typed tickets decided by the store for real gateways' stores: the refusal
// texts reach the gate's decision, the capacity holds across gateways, exits
// free places, and a revoke or an annul at the tool is seen at every gateway.
// The capacity counts every visitor: the lists' codes and cards too, given
// back at the day's end, and leases give back what a gate lacks.
#include "VenueFixture.h"

#include "venue/TicketSql.h"

#include <QFile>
#include <QProcess>

#include <map>
#include <tuple>

namespace {

using Kind = VenueGateway::Kind;
using Outcome = CodeStore::Outcome;

class TicketGateways : public VenueTest {
protected:
    std::pair<int, QByteArray> tool(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral(QELM_VENUE_BINARY),
                      QStringList{"--db", QString::fromUtf8(server_->conninfo())} + arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitCode(), process.readAllStandardOutput() + process.readAllStandardError()};
    }

    QString file(const QString& name, const QByteArray& content) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        return f.fileName();
    }

    std::unique_ptr<VenueGateway> gateway(const QByteArray& identity) {
        auto gw = std::make_unique<VenueGateway>(server_->conninfo(), "Game0001");
        gw->settings.Gateway = identity;
        // Today at ten: the tool's annul works on its own day.
        gw->clock.set(QDateTime(QDate::currentDate(), QTime(10, 0)));
        return gw;
    }

    // What the gate is told: the outcome, and for a refusal by a rule its
    // text and its name (which the scan's record keeps).
    using Told = std::tuple<std::optional<Outcome>, QByteArray, QByteArray>;
    static Told told(VenueGateway& gw, Kind kind, const QByteArray& code) {
        std::optional<Outcome> outcome;
        QByteArray text;
        QByteArray rule;
        gw.ask(kind, code, 0, [&](Outcome o) {
            outcome = o;
            text = gw.store.refusalText();
            rule = gw.store.refusalRule();
        });
        waitUntil([&] { return outcome.has_value(); }, 30000);
        return {outcome, text, rule};
    }

    // pool + leased + taken, and taken: the first is always the capacity.
    static std::pair<qint64, qint64> places() {
        const auto rows =
            server_->query("SELECT pool + leased + taken, taken FROM (" + QByteArray(ticketsql::kCapacity) + ") c");
        return rows.size() == 1 ? std::pair{rows[0][0].toLongLong(), rows[0][1].toLongLong()} : std::pair{-1LL, -1LL};
    }

    // North and East online at `at`, in a venue of `capacity` places.
    void openVenue(int capacity, const QDateTime& at = QDateTime(QDate::currentDate(), QTime(10, 0))) {
        northGw = gateway("North");
        eastGw = gateway("East");
        for (VenueGateway* gw : {northGw.get(), eastGw.get()}) {
            gw->clock.set(at);
            ASSERT_TRUE(gw->startOnline());
        }
        ASSERT_NO_FATAL_FAILURE(limit(capacity));
    }

    // A venue of `capacity` places with one type, so that the types file may set it.
    void limit(int capacity) {
        const auto set = tool({"types", file("types.json", "{\"capacity\": " + QByteArray::number(capacity) +
                                                               ", \"types\": [{\"name\": \"day\"}]}")});
        ASSERT_EQ(set.first, 0) << set.second.toStdString();
    }

    QTemporaryDir dir;
    std::unique_ptr<VenueGateway> northGw;
    std::unique_ptr<VenueGateway> eastGw;
};

using Told = std::tuple<std::optional<Outcome>, QByteArray, QByteArray>;
const Told kIn{Outcome::Admitted, {}, {}};
const Told kLeft{Outcome::Left, {}, {}};
const Told kFull{Outcome::Refused, "Venue full      ", "capacity"};

// The lists' codes and cards take a place each, staff codes none; an exit
// frees the place of the code's entry today, once.
TEST_F(TicketGateways, VisitorsOfTheListsAreCountedAndStaffPass) {
    ASSERT_NO_FATAL_FAILURE(openVenue(2));
    for (const char* code : {"V1", "V2", "V3", "M1", "S1"})
        addTo("qelm_valid", code);
    addTo("qelm_card", "C1");
    ASSERT_TRUE(waitUntil([&] {
        return northGw->store.contains(CodeStore::List::Card, "C1") && eastGw->store.contains(CodeStore::List::Card, "C1");
    }));
    const struct {
        VenueGateway* at;
        Kind kind;
        const char* code;
        int slot;
        Told told;
        qint64 inside;  // places taken after it
    } steps[] = {
        {northGw.get(), Kind::Entry, "V1", 0, kIn, 1},
        {northGw.get(), Kind::Staff, "S1", 0, kIn, 1},
        {eastGw.get(), Kind::Card, "C1", 1, kIn, 2},
        {northGw.get(), Kind::Entry, "V2", 0, kFull, 2},
        {eastGw.get(), Kind::Staff, "S1", 2, kIn, 2},
        {northGw.get(), Kind::Card, "C1", 0, kFull, 2},
        {eastGw.get(), Kind::Exit, "V1", 3, kLeft, 1},
        {northGw.get(), Kind::Exit, "V1", 3, kLeft, 1},  // out again: no second place
        {eastGw.get(), Kind::Exit, "S1", 3, kLeft, 1},   // staff held none
        {eastGw.get(), Kind::Entry, "M1", 0, kIn, 2},
        {northGw.get(), Kind::Entry, "V2", 1, kFull, 2},
        {northGw.get(), Kind::MultiExit, "M1", 3, kLeft, 1},
        {northGw.get(), Kind::Entry, "V2", 1, kIn, 2},
        {eastGw.get(), Kind::Entry, "M1", 0, kFull, 2},
        {eastGw.get(), Kind::Entry, "V1", 0, {Outcome::Used, {}, {}}, 2},
        {eastGw.get(), Kind::Entry, "NOPE", 0, {Outcome::Invalid, {}, {}}, 2},
        {eastGw.get(), Kind::Exit, "V3", 0, {Outcome::NoEntry, {}, {}}, 2},
        {northGw.get(), Kind::Exit, "V2", 2, kLeft, 1},
        {eastGw.get(), Kind::Entry, "M1", 0, kIn, 2},
    };
    int n = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(++n) + ": " + s.code);
        // The gateway's copy of the lists follows the other's admissions.
        ASSERT_TRUE(waitUntil([&] {
            return northGw->store.contains(CodeStore::List::Used, "V1") == eastGw->store.contains(CodeStore::List::Used, "V1") &&
                   northGw->store.contains(CodeStore::List::Valid, "M1") == eastGw->store.contains(CodeStore::List::Valid, "M1");
        }));
        std::optional<Outcome> outcome;
        QByteArray text;
        QByteArray rule;
        s.at->ask(s.kind, s.code, s.slot, [&](Outcome o) {
            outcome = o;
            text = s.at->store.refusalText();
            rule = s.at->store.refusalRule();
        });
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 30000));
        EXPECT_EQ(Told(outcome, text, rule), s.told);
        EXPECT_EQ(places(), std::pair(2LL, s.inside));
    }
    const auto status = tool({"status"});
    EXPECT_TRUE(status.second.contains("\"places\":{\"capacity\":2,\"inside\":2,\"free\":0,"))
        << status.second.toStdString();
    // The monitor's free places, as the store counts them every few seconds.
    EXPECT_TRUE(waitUntil([&] { return northGw->store.freePlaces() == 0; }, 15000));
    // The limit lifted, entries take no place.
    ASSERT_NO_FATAL_FAILURE(limit(0));
    EXPECT_EQ(northGw->decide(Kind::Entry, "V3"), Outcome::Admitted);
    EXPECT_EQ(northGw->decide(Kind::Card, "C1"), Outcome::Admitted);
    EXPECT_EQ(count("qelm_admission WHERE placed AND kind <> 'exit'"), "2");
    EXPECT_TRUE(waitUntil([&] { return northGw->store.freePlaces() == -1; }, 15000));
}

// The places of those still inside when the day ends go back once, however
// many gateways see the new day at once.
TEST_F(TicketGateways, TheDaysEndGivesBackThePlacesOfThoseStillInside) {
    const QDate day(2026, 12, 19);
    ASSERT_NO_FATAL_FAILURE(openVenue(10, QDateTime(day, QTime(23, 0))));
    for (const char* code : {"D1", "D2", "D3", "D4"})
        addTo("qelm_valid", code);
    addTo("qelm_card", "C1");
    ASSERT_TRUE(waitUntil([&] { return eastGw->store.contains(CodeStore::List::Card, "C1"); }));
    EXPECT_EQ(northGw->decide(Kind::Entry, "D1"), Outcome::Admitted);
    EXPECT_EQ(northGw->decide(Kind::Entry, "D2"), Outcome::Admitted);
    EXPECT_EQ(eastGw->decide(Kind::Entry, "D3"), Outcome::Admitted);
    EXPECT_EQ(eastGw->decide(Kind::Card, "C1"), Outcome::Admitted);
    EXPECT_EQ(eastGw->decide(Kind::Exit, "D2"), Outcome::Left);
    EXPECT_EQ(places(), std::pair(10LL, 3LL));

    // Both gateways see the new day at once: one of them gives the three places back.
    const QDate next = day.addDays(1);
    for (VenueGateway* gw : {northGw.get(), eastGw.get()})
        gw->clock.set(QDateTime(next, QTime(0, 0, 5)));
    const QByteArray said = "--Venue: 3 places of visitors inside at the day's end given back";
    ASSERT_TRUE(waitUntil([&] { return northGw->paneHas(said) || eastGw->paneHas(said); }, 30000));
    EXPECT_NE(northGw->paneHas(said), eastGw->paneHas(said));
    EXPECT_EQ(places(), std::pair(10LL, 0LL));
    EXPECT_EQ(server_->value("SELECT given_back FROM qelm_capacity"), next.toString(Qt::ISODate).toLatin1());
    // The used list restarts too; the day's first visitors take places again.
    EXPECT_EQ(eastGw->decide(Kind::Exit, "D1"), Outcome::NoEntry);
    EXPECT_EQ(eastGw->decide(Kind::Card, "C1"), Outcome::Admitted);
    EXPECT_EQ(places(), std::pair(10LL, 1LL));

    // Two statements of the day after at once: the one that waited for the
    // other's day mark gives back nothing.
    const QByteArray after = next.addDays(1).toString(Qt::ISODate).toLatin1();
    PgConnection first(server_->conninfo(), 0);
    PgConnection second(server_->conninfo(), 0);
    std::vector<PgRows> answers;
    first.runTransaction({{ticketsql::kGiveBack, {PgValue::text(after)}}, {"SELECT 0 AS places FROM pg_sleep(0.3)", {}}}, 30000,
                         [&](PgRows r) { answers.push_back(std::move(r)); });
    second.run(ticketsql::kGiveBack, {PgValue::text(after)}, 30000, [&](PgRows r) { answers.push_back(std::move(r)); });
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }, 30000));
    std::vector<qint64> given;
    for (const PgRows& a : answers) {
        ASSERT_TRUE(a.result) << a.result.reason.toStdString();
        given.push_back(a.rows.at(0).at(0).toLongLong());  // the first statement's, in the transaction
    }
    std::sort(given.begin(), given.end());
    EXPECT_EQ(given, (std::vector<qint64>{0, 1}));
    EXPECT_EQ(places(), std::pair(10LL, 0LL));
}

// The same code at two gateways' eight gates at once, in a venue that holds
// fewer than the codes: each admitted once, never one over, and every exit of
// one inside frees its place.
TEST_F(TicketGateways, TheListsCodesAtTwoGatewaysAtOnceStopAtTheCapacity) {
    constexpr qint64 kPlaces = 25;
    constexpr int kCodes = 60;
    ASSERT_NO_FATAL_FAILURE(openVenue(kPlaces));
    QByteArray rows;
    for (int i = 0; i < kCodes; ++i)
        rows += QByteArray(rows.isEmpty() ? "" : ",") + "(convert_to('l" + QByteArray::number(i) +
                "', 'UTF8'), convert_to('L" + QByteArray::number(i) + "', 'UTF8'))";
    server_->query("INSERT INTO qelm_valid (match_key, code) VALUES " + rows +
                   "; UPDATE qelm_lists SET generation = generation + 1");
    ASSERT_TRUE(waitUntil([&] {
        return northGw->store.contains(CodeStore::List::Valid, "L59") && eastGw->store.contains(CodeStore::List::Valid, "L59");
    }));
    std::map<Outcome, int> outcomes;
    int answered = 0;
    for (int i = 0; i < kCodes; ++i)
        for (VenueGateway* gw : {northGw.get(), eastGw.get()})
            gw->ask(Kind::Entry, "L" + QByteArray::number(i), i % 4, [&](Outcome o) {
                ++outcomes[o];
                ++answered;
            });
    ASSERT_TRUE(waitUntil([&] { return answered == 2 * kCodes; }, 60000));
    EXPECT_EQ(outcomes[Outcome::Admitted], kPlaces);
    EXPECT_EQ(outcomes[Outcome::Refused] + outcomes[Outcome::Used], 2 * kCodes - kPlaces);
    EXPECT_EQ(count("qelm_admission WHERE placed"), QByteArray::number(kPlaces));
    EXPECT_EQ(places(), std::pair(kPlaces, kPlaces));
    for (int i = 0; i < kCodes; ++i)
        northGw->ask(Kind::Exit, "L" + QByteArray::number(i), 3, [&](Outcome o) { ++outcomes[o]; });
    ASSERT_TRUE(waitUntil([&] { return outcomes[Outcome::Left] + outcomes[Outcome::NoEntry] == kCodes; }, 60000));
    EXPECT_EQ(outcomes[Outcome::Left], kPlaces);
    EXPECT_EQ(places(), std::pair(kPlaces, 0LL));
}

// A gate whose lease is empty while the pool is too finds a place once the
// gateway that holds places in its leases gives back what is above its share.
TEST_F(TicketGateways, LeasesGiveBackWhatAGateLacks) {
    ASSERT_NO_FATAL_FAILURE(openVenue(10));
    addTo("qelm_valid", "E1");
    ASSERT_TRUE(waitUntil([&] { return eastGw->store.contains(CodeStore::List::Valid, "E1"); }));
    // Every free place in a lease of North's gate A, as after a rush there.
    server_->query("UPDATE qelm_capacity SET pool = 0; INSERT INTO qelm_lease VALUES ('North:A', 10, 0)");
    Told told;
    ASSERT_TRUE(waitUntil(
        [&] {
            told = this->told(*eastGw, Kind::Entry, "E1");
            return told != kFull;
        },
        30000));
    EXPECT_EQ(told, kIn);
    EXPECT_EQ(places(), std::pair(10LL, 1LL));
    // North kept its share; the lease of another gateway is never taken from.
    const auto leases = server_->query("SELECT gateway, places FROM qelm_lease ORDER BY gateway");
    ASSERT_EQ(leases.size(), 2u);
    EXPECT_EQ(leases[1][0], "North:A");
    EXPECT_EQ(leases[1][1], "5");
}

// annul works on any day: the place its entry holds is freed, once.
TEST_F(TicketGateways, AnnulOnAnotherDayFreesThePlaceItsEntryHolds) {
    ASSERT_NO_FATAL_FAILURE(openVenue(5, QDateTime(QDate(2026, 12, 19), QTime(10, 0))));
    for (const char* code : {"A1", "A2"})
        addTo("qelm_valid", code);
    ASSERT_TRUE(waitUntil([&] { return northGw->store.contains(CodeStore::List::Valid, "A2"); }));
    EXPECT_EQ(northGw->decide(Kind::Entry, "A1"), Outcome::Admitted);
    EXPECT_EQ(northGw->decide(Kind::Entry, "A2"), Outcome::Admitted);
    EXPECT_EQ(northGw->decide(Kind::Exit, "A2"), Outcome::Left);
    EXPECT_EQ(places(), std::pair(5LL, 1LL));
    const struct {
        QStringList arguments;
        int exitCode;
        QByteArray says;
        qint64 inside;
    } cases[] = {
        {{"annul", "A1"}, 1, "no admission of A1 on " + QDate::currentDate().toString(Qt::ISODate).toLatin1(), 1},
        {{"annul", "A1", "--day", "2026-12-19"}, 0, "\"place_freed\":true", 0},
        {{"annul", "A2", "--day", "2026-12-19"}, 0, "\"place_freed\":false", 0},  // it left: the exit freed it
        {{"annul", "A1", "--day", "2026-12-19"}, 1, "no admission of A1 on 2026-12-19", 0},
        {{"annul", "A1", "--day", "19.12.2026"}, 2, "--day wants a date as YYYY-MM-DD", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto run = tool(c.arguments);
        EXPECT_EQ(run.first, c.exitCode);
        EXPECT_TRUE(run.second.contains(c.says)) << run.second.toStdString();
        EXPECT_EQ(places(), std::pair(5LL, c.inside));
    }
    // Annulled, the ticket enters again.
    ASSERT_TRUE(waitUntil([&] { return northGw->store.contains(CodeStore::List::Valid, "A1"); }));
    EXPECT_EQ(northGw->decide(Kind::Entry, "A1"), Outcome::Admitted);
    EXPECT_EQ(places(), std::pair(5LL, 1LL));
}

TEST_F(TicketGateways, RulesAndCapacityAtTwoGateways) {
    auto north = gateway("North");
    auto east = gateway("East");
    ASSERT_TRUE(north->startOnline());
    ASSERT_TRUE(east->startOnline());
    ASSERT_EQ(tool({"types", file("types.json", R"({"capacity": 2, "types": [
        {"name": "season", "reentry": "after_exit"}, {"name": "vip", "gates": ["East"]}]})")})
                  .first,
              0);
    const QByteArray tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate).toLatin1();
    const auto imported = tool({"import", "--tickets",
                                file("tickets.csv", "code,type,valid_from,valid_until\nS1,season,,\nS2,season,,\n"
                                                    "S3,season,,\nV1,vip,,\nL1,season," + tomorrow + ",\n")});
    ASSERT_EQ(imported.first, 0) << imported.second.toStdString();
    const Told in{Outcome::Admitted, {}, {}};
    const auto refused = [](const char* text, const char* rule) { return Told{Outcome::Refused, text, rule}; };
    EXPECT_EQ(told(*north, Kind::Entry, "S1"), in);
    EXPECT_EQ(told(*east, Kind::Entry, "s1"), refused("Already inside  ", "reentry"));
    EXPECT_EQ(told(*north, Kind::Entry, "V1"), refused("Wrong entrance  ", "gates"));
    EXPECT_EQ(told(*north, Kind::Entry, "L1"), refused("Not valid yet   ", "not_valid_yet"));
    EXPECT_EQ(told(*east, Kind::Entry, "V1"), in);
    EXPECT_EQ(told(*north, Kind::Entry, "S2"), refused("Venue full      ", "capacity"));
    EXPECT_EQ(told(*north, Kind::Entry, "NOPE"), (Told{Outcome::Invalid, {}, {}}));
    EXPECT_EQ(told(*east, Kind::Exit, "S1"), (Told{Outcome::Left, {}, {}}));
    EXPECT_EQ(told(*east, Kind::Exit, "S2"), (Told{Outcome::NoEntry, {}, {}}));
    EXPECT_EQ(told(*north, Kind::Entry, "S2"), in);
    const auto places = [] {
        return server_->query("SELECT pool + leased + taken, taken FROM (" + QByteArray(ticketsql::kCapacity) + ") c");
    };
    EXPECT_EQ(places(), (std::vector<std::vector<QByteArray>>{{"2", "2"}}));  // capacity, and all taken

    // The tool's annul frees S2's place and lets it in again, at the other gateway.
    const auto annulled = tool({"annul", "S2"});
    ASSERT_EQ(annulled.first, 0) << annulled.second.toStdString();
    EXPECT_TRUE(annulled.second.contains("\"gateway\":\"North\",\"place_freed\":true")) << annulled.second.toStdString();
    EXPECT_EQ(told(*east, Kind::Entry, "S2"), in);
    // Revoked, a ticket is invalid everywhere at once.
    ASSERT_EQ(tool({"revoke", "S3"}).first, 0);
    EXPECT_EQ(told(*north, Kind::Entry, "S3"), (Told{Outcome::Invalid, {}, {}}));
}

// Two gateways scan at once, their four gates each, up to the capacity: never
// one over, and after the exits every place is free again.
TEST_F(TicketGateways, TwoGatewaysAtOnceStopAtTheCapacity) {
    constexpr int kCapacity = 30;
    constexpr int kCodes = 80;
    auto north = gateway("North");
    auto east = gateway("East");
    ASSERT_TRUE(north->startOnline());
    ASSERT_TRUE(east->startOnline());
    ASSERT_EQ(tool({"types", file("types.json", R"({"capacity": 30, "types": [{"name": "day", "entries_total": 1}]})")})
                  .first,
              0);
    QByteArray csv = "code,type,valid_from,valid_until\n";
    for (int i = 0; i < kCodes; ++i)
        csv += "R" + QByteArray::number(i) + ",day,,\n";
    ASSERT_EQ(tool({"import", "--tickets", file("tickets.csv", csv)}).first, 0);
    std::map<Outcome, int> outcomes;
    int answered = 0;
    for (VenueGateway* gw : {north.get(), east.get()})
        for (int i = 0; i < kCodes; ++i)
            gw->ask(Kind::Entry, "R" + QByteArray::number(i), i % 4, [&](Outcome o) {
                ++outcomes[o];
                ++answered;
            });
    ASSERT_TRUE(waitUntil([&] { return answered == 2 * kCodes; }, 60000));
    EXPECT_EQ(outcomes[Outcome::Admitted], kCapacity);
    EXPECT_EQ(outcomes[Outcome::Admitted] + outcomes[Outcome::Refused] + outcomes[Outcome::Used], 2 * kCodes);
    const auto places = [] {
        return server_->query("SELECT pool + leased + taken, taken FROM (" + QByteArray(ticketsql::kCapacity) + ") c");
    };
    EXPECT_EQ(places(), (std::vector<std::vector<QByteArray>>{{"30", "30"}}));
    int left = 0;
    for (int i = 0; i < kCodes; ++i)
        left += std::get<0>(told(*east, Kind::Exit, "R" + QByteArray::number(i))) == Outcome::Left ? 1 : 0;
    EXPECT_EQ(left, kCapacity);
    EXPECT_EQ(places(), (std::vector<std::vector<QByteArray>>{{"30", "0"}}));
}

}  // namespace
