// The scan record's file lines and the venue page's answers, without a server.
#include "venue/ScanSql.h"

#include "PgRowsOf.h"

#include <gtest/gtest.h>

namespace {

// Every text field is filled and the gate is set, so a field that lineOf or parse drops shows up
// as a difference; the tests then blank or spoil single fields of it.
scansql::ScanRecord record() {
    scansql::ScanRecord r;
    r.scan.nonce = "5c1e-1";
    r.scan.at = "2026-12-15T10:00:00.000+01:00";
    r.scan.day = "2026-12-15";
    r.scan.kind = VenueDecision::Kind::Exit;
    r.scan.code = QByteArray("A\tB\nC\r\x01\xb6\xab", 8);  // 8-bit text with what would split a line
    r.scan.gate = 'C';
    r.scan.serial = "0000000C";
    r.by = {"East", "Game0001"};
    r.result = 1;
    r.message = QByteArray("No Enter Found! ", 16);
    r.decided = "offline";
    r.rule = "Wrong entrance";
    return r;
}

TEST(ScanSql, ARecordComesBackFromItsLineWhole) {
    const scansql::ScanRecord r = record();
    const QByteArray line = scansql::lineOf(r);
    // The code holds a raw tab and newline, yet the line has just its closing newline: text is
    // written in hex, so lines can be split at newlines and fields at tabs.
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_TRUE(line.endsWith('\n'));
    const auto back = scansql::parse(line);
    ASSERT_TRUE(back);
    // Writing the parsed record again also covers the fields not compared one by one below.
    EXPECT_EQ(scansql::lineOf(*back), line);
    EXPECT_EQ(back->scan.code, r.scan.code);
    EXPECT_EQ(back->scan.gate, 'C');
    EXPECT_EQ(back->by.identity, "East");
    EXPECT_EQ(back->decided, "offline");
    EXPECT_EQ(back->rule, "Wrong entrance");
    // No slot and no rule: empty fields, the last one too.
    scansql::ScanRecord plain = r;
    // With the rule empty too, the line ends in a tab and its newline, so a parser that trims the
    // tab away would come out one field short.
    plain.scan.gate = '\0';
    plain.rule.clear();
    const auto plainBack = scansql::parse(scansql::lineOf(plain));
    ASSERT_TRUE(plainBack);
    EXPECT_EQ(plainBack->scan.gate, '\0');
    EXPECT_EQ(plainBack->rule, "");
    EXPECT_EQ(plainBack->message, r.message);
}

TEST(ScanSql, ADamagedLineIsNothing) {
    const QByteArray whole = scansql::lineOf(record());
    // Trimming takes off only the newline because record() has a rule; with an empty last field it
    // would take the tab before it as well.
    const QList<QByteArray> fields = whole.trimmed().split('\t');
    QList<QByteArray> badKind = fields;
    // The bad values are still proper hex, so they fail by their meaning: "walk" is no kind, and
    // "x" in field 9 is no number.
    badKind[3] = QByteArray("walk").toHex();
    QList<QByteArray> badResult = fields;
    badResult[9] = QByteArray("x").toHex();
    QList<QByteArray> noNonce = fields;
    noNonce[0] = {};
    // Half a line is what a write cut short would leave; the last entry has one field too many.
    for (const QByteArray& line : {whole.left(whole.size() / 2), QByteArray(), badKind.join('\t'),
                                   badResult.join('\t'), noNonce.join('\t'), whole.trimmed() + "\t00"})
        EXPECT_FALSE(scansql::parse(line)) << line.constData();
}

TEST(ScanSql, ThePagesAnswersReadByName) {
    // A count lands at index 59 - ago: 0 goes to 59, 3 to 56 and 59 to 0, while 60 would fall
    // before the start. The rows come unsorted on purpose.
    const auto perMinute = scansql::readEntriesPerMinute(
        rowsOf({"entries", "ago"}, {{"4", "0"}, {"7", "59"}, {"2", "60"}, {"1", "3"}}));
    ASSERT_TRUE(perMinute);
    ASSERT_EQ(perMinute->size(), 60u);
    EXPECT_EQ(perMinute->back(), 4);   // this minute, on the right
    EXPECT_EQ(perMinute->front(), 7);  // an hour ago; older counts are left out
    EXPECT_EQ((*perMinute)[56], 1);
    // A missing column gives no result at all, which the caller can tell from an hour without
    // entries.
    EXPECT_FALSE(scansql::readEntriesPerMinute(rowsOf({"ago"}, {{"1"}})));

    // The message arrives in hex and the rule as plain text. A refusal without a rule is named by
    // its message, one with a rule by that rule.
    const auto refusals = scansql::readRefusals(rowsOf(
        {"rule", "message", "scans"}, {{"", QByteArray("QRCode have used").toHex(), "5"}, {"Venue full", "", "2"}}));
    ASSERT_TRUE(refusals);
    ASSERT_EQ(refusals->size(), 2u);
    EXPECT_EQ((*refusals)[0].why, "QRCode have used");
    EXPECT_EQ((*refusals)[1].why, "Venue full");
    EXPECT_FALSE(scansql::readRefusals(rowsOf({"rule", "scans"}, {{"", "1"}})));

    // Each conflict row carries two scans side by side. Four empty cells for the second mean that
    // scan is absent, and the row is still read.
    const auto conflicts = scansql::readConflicts(rowsOf(
        {"code", "first_gateway", "first_gate", "first_at_ms", "first_offline", "second_gateway", "second_gate",
         "second_at_ms", "second_offline"},
        {{QByteArray("T1").toHex(), "East", "A", "1765792800000", "f", "", "", "", ""}}));
    ASSERT_TRUE(conflicts);
    ASSERT_EQ(conflicts->size(), 1u);
    EXPECT_EQ((*conflicts)[0].code, "T1");
    ASSERT_TRUE((*conflicts)[0].first);
    EXPECT_EQ((*conflicts)[0].first->gateway, "East");
    EXPECT_FALSE((*conflicts)[0].first->offline);
    EXPECT_FALSE((*conflicts)[0].second);  // pruned

    const auto gateways = scansql::readGateways(rowsOf({"name", "gate_no", "gates_online", "seen_ms", "online"},
                                                       {{"East", "Game0001", "3", "1765792800000", "t"}}));
    ASSERT_TRUE(gateways);
    ASSERT_EQ(gateways->size(), 1u);
    EXPECT_EQ((*gateways)[0].gatesOnline, 3);
    EXPECT_TRUE((*gateways)[0].online);
    // One cell that is not a number refuses the whole answer instead of showing the gateway with 0
    // gates.
    EXPECT_FALSE(scansql::readGateways(rowsOf({"name", "gate_no", "gates_online", "seen_ms", "online"},
                                              {{"East", "Game0001", "three", "1765792800000", "t"}})));
}

}  // namespace
