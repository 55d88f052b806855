// prune removes earlier days but never what keeps a used code used: per code
// the latest single-use entry and the latest give-back that stand, which an
// import of the same codes on a later day reads. What it removed stays
// removed: an upload or a scan record of an earlier day, sent again or sent
// late, is not taken.
#include "VenueFixture.h"

#include "venue/ScanRecorder.h"
#include "venue/VenueJournal.h"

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

// A gateway's site as a run before left it: journal entries and scan records
// waiting for the store.
void leave(const QString& site, const std::vector<VenueDecision>& journal,
           const std::vector<scansql::ScanRecord>& scans) {
    QDir().mkpath(site + "/Venue");
    QFile j(site + "/Venue/journal.txt");
    QFile r(site + "/Venue/scans.txt");
    ASSERT_TRUE(j.open(QIODevice::WriteOnly) && r.open(QIODevice::WriteOnly));
    for (const VenueDecision& d : journal)
        j.write(VenueJournal::lineOf(d));
    for (const scansql::ScanRecord& s : scans)
        r.write(scansql::lineOf(s));
}

// Runs a gateway over the site until its journal and its scan records are in the store.
void upload(const QByteArray& conninfo, const QString& site, const QDate& day) {
    VenueGateway gw(conninfo, "East", VenueSettings::Offline::Local, site);
    gw.clock.set(QDateTime(day, QTime(10, 0)));
    ScanRecorder recorder({gw.store, gw.gateNo, gw.pane, gw.clock, gw.siteDir});
    recorder.start();
    ASSERT_TRUE(gw.startOnline());
    ASSERT_TRUE(waitUntil([&] { return gw.store.journalWaiting() == 0 && recorder.waiting() == 0; }, 30000));
    recorder.stop();
    gw.store.stop();
}

TEST_F(VenueTest, WhatPruneRemovedIsNotRecordedAgain) {
    const QDate pruned(2026, 12, 15);
    const QDate kept(2026, 12, 16);
    auto made = [](VenueDecision::Kind kind, const QByteArray& code, const QDate& day) {
        return VenueDecision::made(kind, code, 0, "0000000A", QDateTime(day, QTime(9, 0)));
    };
    auto refusal = [](const VenueDecision& scan) {
        scansql::ScanRecord r;
        r.scan = scan;
        r.by = {"East", "Game0001"};
        r.result = 1;
        r.message = "QRCode invalid  ";
        r.decided = "offline";
        return r;
    };
    VenueDecision staff = made(VenueDecision::Kind::Entry, "9STAFF01", pruned);
    staff.staff = true;
    const VenueDecision card = made(VenueDecision::Kind::Card, "2A0B0C0D0E", pruned);
    const scansql::ScanRecord refused = refusal(made(VenueDecision::Kind::Entry, "NOPE0001", pruned));

    // Uploaded on their day, then pruned: a staff entry and a card leave no
    // row that keeps a code used, so nothing of the day stays.
    QTemporaryDir site;
    leave(site.path(), {staff, card}, {refused});
    upload(server_->conninfo(), site.path(), pruned);
    ASSERT_EQ(count("qelm_admission"), "2");
    ASSERT_EQ(count("qelm_scan"), "1");
    ASSERT_EQ(count("qelm_used"), "1");
    tool(server_->conninfo(), {"prune", "--before", kept.toString(Qt::ISODate)});
    ASSERT_EQ(count("qelm_admission") + count("qelm_scan") + count("qelm_used"), "000");

    // Then sent again (a crash between the commit and the file emptied) or
    // late (a gateway offline across the prune), beside the next day's.
    VenueDecision late = made(VenueDecision::Kind::Entry, "9STAFF02", pruned);
    late.staff = true;
    const VenueDecision next = made(VenueDecision::Kind::Card, "2A0B0C0D0E", kept);
    const scansql::ScanRecord nextRefused = refusal(made(VenueDecision::Kind::Entry, "NOPE0002", kept));
    leave(site.path(), {staff, card, late, next}, {refused, refusal(made(VenueDecision::Kind::Exit, "NOPE0003", pruned)),
                                                   nextRefused});
    upload(server_->conninfo(), site.path(), kept);
    // Only the next day's rows: what it removed, prune keeps removed.
    const struct {
        const char* table;
        const char* nonce;
        QByteArray rows;
    } stored[] = {
        {"qelm_admission", "nonce", "2026-12-16 " + next.nonce},
        {"qelm_scan", "nonce", "2026-12-16 " + nextRefused.scan.nonce},
        {"qelm_used", "nonce", ""},
        {"qelm_conflict", "second_nonce", ""},
    };
    for (const auto& t : stored)
        EXPECT_EQ(server_->value(QByteArray("SELECT coalesce(string_agg(day || ' ' || ") + t.nonce +
                                 ", ','), '') FROM " + t.table)
                      .toStdString(),
                  t.rows.toStdString())
            << t.table;
}

// A prune and the scan records at the same moment: the prune waits for a
// record under way, whose rows then go with the day, and a record that comes
// while the prune writes its day waits for it and then takes nothing of the
// day. Each side is held open by hand; pg_locks tells when the other waits.
TEST_F(VenueTest, APruneAndARecordAtOnceLeaveNothingOfTheDay) {
    tool(server_->conninfo(), {"init"});
    const auto batchOf = [](const QByteArray& code) {
        scansql::ScanRecord r;
        r.scan = VenueDecision::made(VenueDecision::Kind::Entry, code, 0, "0000000A",
                                     QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
        r.by = {"East", "Game0001"};
        r.result = 1;
        r.message = "QRCode invalid  ";
        r.decided = "online";
        return scansql::recordsParams({r}, 1);
    };
    const auto waiting = [] {
        return server_->value("SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation"
                              " WHERE c.relname = 'qelm_pruned' AND NOT l.granted") != "0";
    };
    // Runs on `c` and waits for the answer.
    const auto run = [](PgConnection& c, const QByteArray& sql, std::vector<PgValue> params = {}) {
        std::optional<PgRows> rows;
        c.run(sql, std::move(params), 30000, [&](PgRows r) { rows = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return rows.has_value(); }, 30000));
        return rows && rows->result.ok;
    };

    // A record under way: the prune waits for its commit, then removes it too.
    PgConnection record(server_->conninfo(), 0);
    ASSERT_TRUE(run(record, "BEGIN"));
    ASSERT_TRUE(run(record, scansql::kRecordScans, batchOf("UNDERWAY")));
    QProcess prune;
    prune.start(QStringLiteral(QELM_VENUE_BINARY),
                {"--db", QString::fromUtf8(server_->conninfo()), "prune", "--before", "2026-12-16"});
    ASSERT_TRUE(waitUntil(waiting, 30000));
    ASSERT_TRUE(run(record, "COMMIT"));
    ASSERT_TRUE(prune.waitForFinished(120000));
    EXPECT_EQ(prune.exitCode(), 0) << prune.readAllStandardError().constData();
    EXPECT_EQ(count("qelm_scan"), "0");

    // A prune writing its day, by hand: the record that comes meanwhile waits, then takes nothing of it.
    PgConnection pruning(server_->conninfo(), 0);
    ASSERT_TRUE(run(pruning, "BEGIN"));
    ASSERT_TRUE(run(pruning, "LOCK TABLE qelm_pruned IN ACCESS EXCLUSIVE MODE"));
    ASSERT_TRUE(run(pruning, "UPDATE qelm_pruned SET first_kept = '2026-12-17'"));
    std::optional<PgRows> recorded;
    record.run(scansql::kRecordScans, batchOf("MEANWHIL"), 30000, [&](PgRows r) { recorded = std::move(r); });
    ASSERT_TRUE(waitUntil(waiting, 30000));
    EXPECT_FALSE(recorded.has_value());
    ASSERT_TRUE(run(pruning, "COMMIT"));
    ASSERT_TRUE(waitUntil([&] { return recorded.has_value(); }, 30000));
    EXPECT_TRUE(recorded->result.ok) << recorded->result.reason.toStdString();
    EXPECT_EQ(count("qelm_scan"), "0");
}

}  // namespace
