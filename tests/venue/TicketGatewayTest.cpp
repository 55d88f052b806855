// Typed tickets decided by the store for real gateways' stores: the refusal
// texts reach the gate's decision, the capacity holds across gateways, exits
// free places, and a revoke or an annul at the tool is seen at every gateway.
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

    QTemporaryDir dir;
};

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
