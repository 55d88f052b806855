// prune removes earlier days but never what keeps a used code used: per code
// the latest single-use entry and the latest give-back that stand, which an
// import of the same codes on a later day reads.
#include "VenueFixture.h"

#include <QFile>
#include <QProcess>

namespace {

// qelm-venue with `arguments` after --db; returns what it printed.
QByteArray tool(const QByteArray& conninfo, const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(QELM_VENUE_BINARY), QStringList{"--db", QString::fromUtf8(conninfo)} + arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return process.readAllStandardOutput();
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
    // More scans than one batch removes.
    server_->query("INSERT INTO qelm_scan (nonce, day, at, gateway, gate_no, gate, serial, kind, code, match_key,"
                   " result, message, decided) SELECT 'n' || i, DATE '2026-12-15', now(), 'East', 'East', 'A', '',"
                   " 'entry', 'X', 'x', 1, 'QRCode invalid  ', 'online' FROM generate_series(1, 25000) i");

    const QByteArray pruned = tool(server_->conninfo(), {"prune", "--before", "2026-12-20"});
    EXPECT_EQ(count("qelm_scan"), "0");
    // Only what the rule needs stays: ONCE0001's and ONCE0002's entries, and
    // the take and the give-back of each MULTI code.
    EXPECT_EQ(count("qelm_admission"), "6") << pruned.constData();

    // The import of every code again, the lists emptied, makes valid only what was not used up.
    QTemporaryDir dir;
    QFile list(dir.filePath("gate_qrcode.txt"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    for (const auto& c : cases)
        list.write(c.code + "\r\n");
    list.close();
    server_->query("DELETE FROM qelm_valid");
    const QByteArray said = tool(server_->conninfo(), {"import", "--qr", list.fileName()});
    for (const auto& c : cases)
        EXPECT_EQ(server_->value("SELECT count(*) FROM qelm_valid WHERE code = '" + c.code + "'"), c.used ? "0" : "1")
            << c.code.constData() << ": " << said.constData();
}

}  // namespace
