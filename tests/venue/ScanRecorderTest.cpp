// Refusals go on record after their reply, in batches on the store's link;
// made while the store is offline they wait in Venue/scans.txt, also across a
// restart, and the store takes each once.
#include "VenueFixture.h"

#include "venue/ScanRecorder.h"

#include <QFile>

namespace {

ScanNote refusal(const QByteArray& code, bool offline) {
    ScanNote n;
    n.slot = 1;
    n.code = code;
    n.result = 1;
    n.message = "QRCode invalid  ";
    n.serial = "0000000B";
    n.offline = offline;
    return n;
}

struct Recording {
    VenueGateway& gw;
    ScanRecorder recorder{{gw.store, gw.gateNo, gw.pane, gw.clock, gw.siteDir}};
    explicit Recording(VenueGateway& g) : gw(g) { recorder.start(); }
    ~Recording() { recorder.stop(); }
};

TEST_F(VenueTest, OfflineRefusalsWaitOnDiskAcrossARestartAndAreRecordedOnce) {
    QTemporaryDir site;
    {
        VenueGateway gw(server_->conninfo(), "East", VenueSettings::Offline::Local, site.path());
        ASSERT_TRUE(gw.startOnline());
        Recording r(gw);
        r.recorder.scanDecided(refusal("ONLINE01", false));
        ScanNote admitted = refusal("ADMITTED", false);
        admitted.result = 0;
        admitted.stored = true;  // the store holds its admission already
        r.recorder.scanDecided(admitted);
        ASSERT_TRUE(waitUntil([&] { return count("qelm_scan") == "1"; }, 10000));
        // The record's commits wait for no disk: this one is made to last the crash.
        server_->query("CHECKPOINT");

        ASSERT_TRUE(server_->stopImmediately());
        r.recorder.scanDecided(refusal("OFFLINE1", true));
        r.recorder.scanDecided(refusal("offline2", true));
        ASSERT_TRUE(waitUntil([&] { return QFile(site.path() + "/Venue/scans.txt").size() > 0; }, 10000));
        // The run ends before the store is back.
    }
    ASSERT_TRUE(server_->start());
    VenueGateway gw(server_->conninfo(), "East", VenueSettings::Offline::Local, site.path());
    ASSERT_TRUE(gw.startOnline());
    Recording r(gw);
    ASSERT_TRUE(waitUntil([&] { return r.recorder.waiting() == 0; }, 15000));
    EXPECT_EQ(count("qelm_scan"), "3");
    EXPECT_EQ(server_->value("SELECT string_agg(convert_from(code, 'UTF8') || ' ' || decided || ' ' || gate || ' ' ||"
                             " serial || ' ' || result, ', ' ORDER BY id) FROM qelm_scan"),
              "ONLINE01 online B 0000000B 1, OFFLINE1 offline B 0000000B 1, offline2 offline B 0000000B 1");
    EXPECT_EQ(QFile(site.path() + "/Venue/scans.txt").size(), 0);
    r.recorder.stop();

    // A record sent again, as after a crash between the commit and the file
    // emptied, changes nothing.
    scansql::ScanRecord again;
    again.scan.nonce = server_->value("SELECT nonce FROM qelm_scan WHERE decided = 'offline' LIMIT 1");
    again.scan.at = "2026-12-15T10:00:00.000+01:00";
    again.scan.day = "2026-12-15";
    again.scan.code = "OFFLINE1";
    again.decided = "offline";
    QFile file(site.path() + "/Venue/scans.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(scansql::lineOf(again));
    file.close();
    Recording next(gw);
    EXPECT_EQ(next.recorder.waiting(), 1u);
    ASSERT_TRUE(waitUntil([&] { return next.recorder.waiting() == 0; }, 15000));
    EXPECT_EQ(count("qelm_scan"), "3");
}

TEST_F(VenueTest, ARecordsTextsReachTheStoreAsTheyWere) {
    VenueGateway gw(server_->conninfo(), "East");
    ASSERT_TRUE(gw.startOnline());
    // What an array literal quotes or escapes, and 8-bit bytes that are no UTF-8.
    scansql::ScanRecord r;
    r.scan = VenueDecision::made(VenueDecision::Kind::Exit, "Q\"R,{1}\\\xb1\xb1x", -1, "0000\"0B",
                                 gw.clock.now());
    r.by = {"Nord \"1\" \\ {a,b}", "Gate, \xe5\x8c\x97"};
    r.result = 2;
    r.message = QByteArray("\x00\"\\\xff,}", 6);
    r.decided = "offline";
    r.rule = "no \"re-entry\"";
    scansql::ScanRecord plain = r;
    plain.scan = VenueDecision::made(VenueDecision::Kind::Card, "CARD0001", 3, "A1", gw.clock.now());
    std::optional<PgRows> answer;
    gw.store.link()->runTransaction(scansql::recordBatch({r, plain}, 2), 5000,
                                    [&](PgRows rows) { answer = std::move(rows); });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 10000));
    ASSERT_TRUE(answer->result) << answer->result.reason.toStdString();
    const QByteArray fields = "encode(code, 'hex') || ' ' || encode(match_key, 'hex') || ' ' || kind || ' ' ||"
                              " gate || ' ' || serial || ' ' || gateway || ' ' || gate_no || ' ' || result || ' ' ||"
                              " encode(message, 'hex') || ' ' || decided || ' ' || rule || ' ' || day || ' ' ||"
                              " (extract(epoch FROM at) * 1000)::bigint";
    const QByteArray at = QByteArray::number(gw.clock.now().toMSecsSinceEpoch());
    const auto expected = [&at](const scansql::ScanRecord& s, const QByteArray& gate) {
        return s.scan.code.toHex() + ' ' + matchkey::key(s.scan.code).toHex() + ' ' +
               VenueDecision::kindName(s.scan.kind) + ' ' + gate + ' ' + s.scan.serial + ' ' + s.by.identity + ' ' +
               s.by.gateNo + ' ' + QByteArray::number(s.result) + ' ' + s.message.toHex() + ' ' + s.decided + ' ' +
               s.rule + ' ' + s.scan.day + ' ' + at;
    };
    EXPECT_EQ(server_->value("SELECT " + fields + " FROM qelm_scan WHERE kind = 'exit'"), expected(r, ""));
    EXPECT_EQ(server_->value("SELECT " + fields + " FROM qelm_scan WHERE kind = 'card'"), expected(plain, "D"));
}

TEST_F(VenueTest, ARecordFileThatCannotBeWrittenIsSaidOnce) {
    VenueGateway gw(server_->conninfo(), "East", VenueSettings::Offline::Closed);
    // The store never comes: the records would go to the file, where a directory stands.
    gw.settings.Database = "host=/nonexistent";
    QDir(gw.siteDir).mkpath("Venue/scans.txt");
    gw.store.start();
    Recording r(gw);
    for (const char* code : {"REFUSED1", "REFUSED2"}) {
        r.recorder.scanDecided(refusal(code, true));
        r.recorder.send();
    }
    int said = 0;
    for (const QByteArray& line : gw.pane.lines())
        said += line.startsWith("--Venue scan record not written: ") ? 1 : 0;
    EXPECT_EQ(said, 1);
    EXPECT_EQ(r.recorder.waiting(), 2u);
}

}  // namespace
