// prune removes earlier days but never what keeps a used code used: per code
// the latest single-use entry and the latest give-back that stand.
#include "VenueFixture.h"

#include <QProcess>

namespace {

// What an import asks of the admissions before it makes a code valid again:
// an entry that took the code, not annulled, after its latest give-back.
QByteArray usedUp(const QByteArray& code) {
    return "SELECT coalesce((SELECT took FROM qelm_admission WHERE match_key = '\\x" + matchkey::key(code).toHex() +
           "' AND NOT annulled AND (took OR gave_back) ORDER BY id DESC LIMIT 1), false)";
}

TEST_F(VenueTest, PruneKeepsUsedUpCodesUsed) {
    VenueGateway gw(server_->conninfo(), "East");
    ASSERT_TRUE(gw.startOnline());
    using K = VenueGateway::Kind;
    // code, what it does on the day pruned later, and whether it is used up after it.
    const struct {
        QByteArray code;
        std::vector<K> steps;
        bool used;
    } cases[] = {
        {"ONCE0001", {K::Entry}, true},
        {"ONCE0002", {K::Entry, K::Exit}, true},
        {"MULTI001", {K::Entry, K::MultiExit}, false},
        {"MULTI002", {K::Entry, K::MultiExit, K::Entry}, true},
        {"NEVER001", {}, false},
    };
    for (const auto& c : cases)
        addTo("qelm_valid", c.code);
    ASSERT_TRUE(waitUntil([&] { return gw.store.contains(CodeStore::List::Valid, "NEVER001"); }, 10000));
    for (const auto& c : cases)
        for (const K step : c.steps)
            ASSERT_TRUE(gw.decide(step, c.code).has_value());
    server_->query("INSERT INTO qelm_scan (nonce, day, at, gateway, gate_no, gate, serial, kind, code, match_key,"
                   " result, message, decided) SELECT 'n' || i, DATE '2026-12-15', now(), 'East', 'East', 'A', '', 'entry',"
                   " 'X', 'x', 1, 'QRCode invalid  ', 'online' FROM generate_series(1, 25000) i");
    std::map<QByteArray, QByteArray> before;
    for (const auto& c : cases) {
        before[c.code] = server_->value(usedUp(c.code));
        EXPECT_EQ(before[c.code], c.used ? "t" : "f") << c.code.constData();
    }
    QProcess tool;
    tool.start(QStringLiteral(QELM_VENUE_BINARY), {"--db", QString::fromUtf8(server_->conninfo()), "prune", "--before",
                                                   "2026-12-20"});
    ASSERT_TRUE(tool.waitForFinished(120000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
    EXPECT_EQ(count("qelm_scan"), "0");
    for (const auto& c : cases)
        EXPECT_EQ(server_->value(usedUp(c.code)), before[c.code]) << c.code.constData();
    // Only what the rule needs stays: ONCE0001, ONCE0002, and the take and the give-back of each MULTI code.
    EXPECT_EQ(count("qelm_admission"), "6") << tool.readAllStandardOutput().constData();
}

}  // namespace
