// What a gate reads on its display when the venue's store decides, or cannot:
// the closed policy's refusal, which the validation service must not
// overrule, and the administrator, who opens whatever the store says.
#include "VenueFixture.h"

#include "core/admission/ScanFixture.h"

namespace {

// The scan frames of the list decision's tests.
struct Frames : ScanTest {
    using ScanTest::qrFrame;
};

TEST_F(VenueTest, AClosedStoreRefusesAtTheGateButTheAdministratorOpens) {
    VenueGateway gw(server_->conninfo(), "East", VenueSettings::Offline::Closed);
    FakeContext fake;
    GatewayState rules(fake.context);
    rules.AdminCode = "ADMIN000000001";
    rules.chkUseAPI.set(true);
    RecordingValidator validator;
    validator.accept = true;
    ScanAdmission admission(rules, gw.store, validator);
    ASSERT_TRUE(gw.startOnline());
    addTo("qelm_valid", "TICKET00000001");

    auto scan = [&](const QByteArray& code) {
        std::optional<QByteArray> reply;
        const QByteArray received = Frames::qrFrame(code);
        admission.HandleScan(received, frame::replySkeleton(received), 0, 0, "0A0B0C0D", frame::kSubQrScan, gw.pane,
                             nullptr,
                             [&reply](const QByteArray& r, std::uint8_t) { reply = r; });
        waitUntil([&] { return reply.has_value(); }, 30000);
        return reply.value_or(QByteArray());
    };

    ASSERT_TRUE(server_->stopImmediately());
    const QByteArray refused = scan("TICKET00000001");
    ASSERT_EQ(refused.size(), frame::kSize);
    EXPECT_EQ(refused[28], 1);
    EXPECT_EQ(refused.mid(44, 16), "Store offline   ");
    EXPECT_TRUE(validator.calls.empty());

    const QByteArray admin = scan("ADMIN000000001");
    EXPECT_EQ(admin[28], 0);
    EXPECT_EQ(admin.mid(44, 16), "Hello, admin    ");
    ASSERT_TRUE(server_->start());
}

// The scan told to its observers (the record among them) names the ticket
// rule that refused it; a refusal the service confirms keeps it, an opening
// by the service or the administrator has none.
TEST_F(VenueTest, AScanKeepsTheRuleThatRefusedItUnlessItOpened) {
    VenueGateway gw(server_->conninfo(), "East");
    FakeContext fake;
    GatewayState rules(fake.context);
    rules.AdminCode = "ADMIN000000001";
    rules.chkUseAPI.set(true);
    RecordingValidator validator;
    ScanAdmission admission(rules, gw.store, validator);
    struct Notes : ScanObserver {
        std::vector<ScanNote> seen;
        void scanDecided(const ScanNote& note) override { seen.push_back(note); }
    } notes;
    admission.addObserver(notes);
    ASSERT_TRUE(gw.startOnline());
    server_->query("INSERT INTO qelm_ticket_type (name, reentry_after_exit, weekdays, gates)"
                   " VALUES ('vip', false, 0, '{North}');"
                   "INSERT INTO qelm_ticket (match_key, code, type) VALUES (" +
                   hexBytes(matchkey::key("VIP00000000001")) + ", " + hexBytes("VIP00000000001") + ", 'vip')");
    const struct {
        const char* name;
        QByteArray code;
        bool serviceOpens;
        int result;
        QByteArray message;
        QByteArray rule;
    } cases[] = {
        {"the rule refuses, the service too", "VIP00000000001", false, 244, "API ERROR", "gates"},
        {"the rule refuses, the service opens", "VIP00000000001", true, 0, "API ERROR", ""},
        {"no rule: the lists refuse", "NOSUCH00000001", false, 244, "API ERROR", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        validator.accept = c.serviceOpens;
        notes.seen.clear();
        const QByteArray received = Frames::qrFrame(c.code);
        bool replied = false;
        admission.HandleScan(received, frame::replySkeleton(received), 0, 0, "0A0B0C0D", frame::kSubQrScan, gw.pane,
                             nullptr, [&replied](const QByteArray&, std::uint8_t) { replied = true; });
        ASSERT_TRUE(waitUntil([&] { return replied; }, 30000));
        ASSERT_EQ(notes.seen.size(), 1u);
        const ScanNote& n = notes.seen.front();
        EXPECT_EQ(n.result, c.result);
        EXPECT_TRUE(n.message.startsWith(c.message)) << n.message.constData();
        EXPECT_EQ(n.rule, c.rule);
        EXPECT_TRUE(n.service);
    }
}

TEST_F(VenueTest, ARunPastMidnightStartsTheNewDayAtMidnight) {
    VenueGateway gw(server_->conninfo(), "East");
    gw.clock.set(QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59)));
    ASSERT_TRUE(gw.startOnline());
    addTo("qelm_valid", "9STAFF");
    ASSERT_TRUE(waitUntil([&] { return gw.store.contains(CodeStore::List::Valid, "9STAFF"); }));

    EXPECT_EQ(gw.decide(VenueGateway::Kind::Staff, "9STAFF"), CodeStore::Outcome::Admitted);
    EXPECT_TRUE(gw.store.contains(CodeStore::List::Used, "9STAFF"));
    gw.clock.set(QDateTime(QDate(2026, 12, 16), QTime(0, 0, 1)));
    // Nobody has entered yet on the new day; yesterday's entry may not leave today.
    EXPECT_EQ(gw.decide(VenueGateway::Kind::Exit, "9STAFF"), CodeStore::Outcome::NoEntry);
    EXPECT_FALSE(gw.store.contains(CodeStore::List::Used, "9STAFF"));
    EXPECT_EQ(gw.decide(VenueGateway::Kind::Staff, "9STAFF"), CodeStore::Outcome::Admitted);
    EXPECT_EQ(server_->value("SELECT string_agg(day::text, ',' ORDER BY day) FROM qelm_used"), "2026-12-15,2026-12-16");
    // The site's log follows the day too.
    EXPECT_TRUE(QFile::exists(gw.siteDir + "/Log/log_261216.txt"));
}

}  // namespace
