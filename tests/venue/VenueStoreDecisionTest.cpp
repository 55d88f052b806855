// The scan decisions against the shared store: the same table as with the
// list files, and each ordinary code admitted once however many gateways
// scan it at the same moment.
#include "VenueFixture.h"

namespace {

using Kind = VenueGateway::Kind;
using Outcome = CodeStore::Outcome;

struct Step {
    Kind kind;
    QByteArray code;
    Outcome expected;
};

TEST_F(VenueTest, DecisionsFollowTheListRules) {
    VenueGateway gw(server_->conninfo(), "Game0001");
    ASSERT_TRUE(gw.startOnline()) << gw.pane.lines().back().toStdString();
    addTo("qelm_valid", "ORD001");
    addTo("qelm_valid", "MUL001");
    addTo("qelm_valid", "9STAFF");
    addTo("qelm_valid", "abcdef1234");
    addTo("qelm_card", "2A01B3C4D5");

    const Step steps[] = {
        {Kind::Entry, "ORD001", Outcome::Admitted},
        {Kind::Entry, "ORD001", Outcome::Used},
        {Kind::Exit, "ORD001", Outcome::Left},
        {Kind::Exit, "ORD001", Outcome::Left},  // leaves as often as it likes; stays used
        {Kind::Entry, "ORD001", Outcome::Used},
        {Kind::Entry, "NOPE01", Outcome::Invalid},
        {Kind::Exit, "NOPE01", Outcome::NoEntry},
        {Kind::Entry, "MUL001", Outcome::Admitted},
        {Kind::MultiExit, "MUL001", Outcome::Left},
        {Kind::Entry, "MUL001", Outcome::Admitted},  // given back by its exit
        {Kind::Staff, "9STAFF", Outcome::Admitted},
        {Kind::Staff, "9STAFF", Outcome::Admitted},
        {Kind::Staff, "9NOTLISTED", Outcome::Invalid},
        // Letter case and 0x00 bytes carry no weight.
        {Kind::Entry, QByteArray("ABCDEF1234\0\0\0\0", 14), Outcome::Admitted},
        {Kind::Entry, "abcdef1234", Outcome::Used},
        {Kind::Card, "2A01B3C4D5", Outcome::Admitted},
        {Kind::Card, "2A01B3C4D5", Outcome::Admitted},
        {Kind::Card, "2FFFFFFFFF", Outcome::Invalid},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.code.toStdString());
        const auto outcome = gw.decide(step.kind, step.code);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(*outcome, step.expected);
    }

    // The store holds what the gates were told, and the replica follows it.
    EXPECT_EQ(count("qelm_valid WHERE code = 'ORD001'"), "0");
    EXPECT_EQ(count("qelm_valid WHERE code = '9STAFF'"), "1");
    EXPECT_EQ(count("qelm_used WHERE day = '2026-12-15'"), "4");  // ORD001, MUL001, 9STAFF, ABCDEF1234
    EXPECT_EQ(server_->value("SELECT code FROM qelm_used WHERE match_key = 'abcdef1234'"), "\\x41424344454631323334");
    EXPECT_EQ(count("qelm_admission WHERE kind = 'entry'"), "6");
    EXPECT_EQ(count("qelm_admission WHERE kind = 'exit'"), "3");
    EXPECT_EQ(count("qelm_admission WHERE kind = 'card'"), "2");
    EXPECT_EQ(count("qelm_admission WHERE gateway = '" + gw.store.identity() +
                    "' AND gate_no = 'Game0001' AND gate = 'A' AND serial = 'A1B2C3D4'"),
              "11");
    EXPECT_TRUE(waitUntil([&] { return gw.store.contains(CodeStore::List::Valid, "9STAFF"); }));
    EXPECT_FALSE(gw.store.contains(CodeStore::List::Valid, "ORD001"));
    EXPECT_TRUE(gw.store.contains(CodeStore::List::Used, "ORD001"));

    // Every admission is in the site's daily log too.
    QFile log(gw.siteDir + "/Log/log_261215.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    EXPECT_EQ(logged.count("ORD001\r\n"), 1);
    EXPECT_EQ(logged.count("2A01B3C4D5\r\n"), 2);
}

TEST_F(VenueTest, TwoGatewaysScanningOneCodeAtOnceAdmitItOnce) {
    VenueGateway east(server_->conninfo(), "East");
    VenueGateway west(server_->conninfo(), "West");
    ASSERT_TRUE(east.startOnline());
    ASSERT_TRUE(west.startOnline());
    constexpr int kCodes = 200;
    for (int i = 0; i < kCodes; ++i)
        addTo("qelm_valid", "T" + QByteArray::number(100000 + i));

    int admitted = 0;
    int used = 0;
    int answered = 0;
    auto tally = [&](Outcome o) {
        ++answered;
        admitted += o == Outcome::Admitted;
        used += o == Outcome::Used;
    };
    // Each code asked at both gateways, on all four gates, before any answer comes.
    for (int i = 0; i < kCodes; ++i) {
        const QByteArray code = "T" + QByteArray::number(100000 + i);
        east.ask(Kind::Entry, code, i % 4, tally);
        west.ask(Kind::Entry, code, (i + 1) % 4, tally);
    }
    ASSERT_TRUE(waitUntil([&] { return answered == 2 * kCodes; }, 60000)) << answered;
    EXPECT_EQ(admitted, kCodes);
    EXPECT_EQ(used, kCodes);
    EXPECT_EQ(count("qelm_admission"), QByteArray::number(kCodes));
    EXPECT_EQ(count("qelm_valid"), "0");
    EXPECT_EQ(east.store.online() && west.store.online(), true);
}

TEST_F(VenueTest, AMultiEntryCodeEntersAtOneGatewayAndLeavesAtAnother) {
    VenueGateway east(server_->conninfo(), "East");
    VenueGateway west(server_->conninfo(), "West");
    ASSERT_TRUE(east.startOnline());
    ASSERT_TRUE(west.startOnline());
    addTo("qelm_valid", "M77");

    EXPECT_EQ(east.decide(Kind::Entry, "M77"), Outcome::Admitted);
    // The other gateway's copy follows within a second.
    EXPECT_TRUE(waitUntil([&] { return west.store.contains(CodeStore::List::Used, "M77"); }, 5000));
    EXPECT_FALSE(west.store.contains(CodeStore::List::Valid, "M77"));
    EXPECT_EQ(west.decide(Kind::MultiExit, "M77"), Outcome::Left);
    EXPECT_EQ(count("qelm_valid WHERE code = 'M77'"), "1");
    EXPECT_TRUE(waitUntil([&] { return east.store.contains(CodeStore::List::Valid, "M77"); }, 5000));
    EXPECT_EQ(east.decide(Kind::Entry, "M77", 2), Outcome::Admitted);
    EXPECT_EQ(west.decide(Kind::Entry, "M77", 1), Outcome::Used);
    // Two entries and one exit at the venue: one person inside, as both count it.
    EXPECT_TRUE(waitUntil([&] { return east.store.inside() == 1 && west.store.inside() == 1; }, 15000))
        << east.store.inside() << " " << west.store.inside();
}

TEST_F(VenueTest, GatewaysStartingTogetherMakeTheSchemaOnce) {
    std::vector<std::unique_ptr<VenueGateway>> gateways;
    for (int i = 0; i < 4; ++i)
        gateways.push_back(std::make_unique<VenueGateway>(server_->conninfo(), "G" + QByteArray::number(i)));
    for (auto& gw : gateways)
        gw->store.start();
    EXPECT_TRUE(waitUntil(
        [&] {
            return std::all_of(gateways.begin(), gateways.end(), [](const auto& gw) { return gw->store.online(); });
        },
        30000));
    EXPECT_EQ(server_->value("SELECT version FROM qelm_schema"), QByteArray::number(venuesql::kSchemaVersion));
    EXPECT_EQ(count("qelm_schema"), "1");
}

}  // namespace
