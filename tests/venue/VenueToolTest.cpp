/*
 * Runs the qelm-venue binary as a separate process and checks its exit code, its exact output and
 * the rows it leaves in PostgreSQL. A run is started and then awaited in two separate steps, so
 * that two processes can overlap; tool() joins the steps for the ordinary case. The VenueTool
 * fixture gives each test its own server and directory, writes list files there and reads the
 * tables back as plain codes and changes. Tests of import and status create the schema first,
 * except the one that checks its absence. The usage tests need no server. The last test sets
 * gateways beside the tool, so an import's effect shows in their decisions.
 */
#include "VenueFixture.h"

#include "core/admission/MatchKey.h"
#include "venue/VenueSql.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <vector>

namespace {

// What one run of the tool left behind. The name hides nothing from CodeStore::Outcome, which the
// last test calls Said to keep the two apart.
struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Returns at once with the process under way and no parent to delete it: the caller has to hand
// the pointer to finish(), which frees it.
QProcess* startTool(const QStringList& arguments) {
    auto* process = new QProcess;
    process->start(QStringLiteral(QELM_VENUE_BINARY), arguments);
    return process;
}

// Waits for the process, collects its output and deletes it, so the pointer is dead afterwards.
// The check is an EXPECT because an ASSERT cannot stand in a function that returns a value, and
// because the clean-up below has to run in any case.
Outcome finish(QProcess* process) {
    // A bound for a hung tool, not a time the test measures.
    EXPECT_TRUE(process->waitForFinished(120000)) << "qelm-venue still runs";
    // After a timeout the process is ended and waited for, so that none is still running when the
    // object is deleted.
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished();
    }
    // An exit code means something only after a normal exit. A crash or the kill above gives -1,
    // which none of the expected codes 0, 1 and 2 can match. Both streams are read here, before
    // the object goes.
    Outcome outcome{process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1,
                    process->readAllStandardOutput(), process->readAllStandardError()};
    delete process;
    return outcome;
}

Outcome tool(const QStringList& arguments) { return finish(startTool(arguments)); }

// The whole literal, 0x00 bytes included.
template <std::size_t N>
QByteArray bytes(const char (&text)[N]) {
    // N counts the terminating zero too, so N - 1 is the length as written: "a\0b" has N = 4 and
    // gives 3 bytes. A constructor given only the pointer would stop at the first 0x00.
    return QByteArray(text, N - 1);
}

// Text for a failed check: with both streams in it, the reason the tool gave can be read from the
// test log.
std::string show(const Outcome& o) {
    return "exit " + std::to_string(o.exitCode) + "\nout: " + o.out.toStdString() + "\nerr: " + o.err.toStdString();
}

// GoogleTest makes a new fixture object for each test, so each starts on an empty database. That
// is why the tests can compare totals, such as a generation of 0, without a reading taken first.
class VenueTool : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without a server
    // or a directory.
    void SetUp() override {
        ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();
        ASSERT_TRUE(dir.isValid());
    }

    QString db() const { return QString::fromUtf8(server.conninfo()); }

    // Writes the bytes as given, without text mode, so that CR, LF and 0x00 reach the tool
    // unchanged. A second call with the same name replaces the content. Returns the full path for
    // the command line.
    QString file(const QString& name, const QByteArray& content) const {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(f.write(content), content.size());
        return path;
    }

    // The ASSERT leaves only this helper, not the test that called it: after a failed init the
    // test is marked as failed but its remaining steps still run.
    void init() {
        const Outcome run = tool({"--db", db(), "init"});
        ASSERT_EQ(run.exitCode, 0) << show(run);
    }

    Outcome import(const QStringList& files) { return tool(QStringList{"--db", db(), "import"} + files); }

    // A list's codes in list order, as stored; each row's match key checked on the way.
    QByteArrayList codes(const char* table) const {
        // Rows come by seq, so the result shows the order in which the codes were taken in as well
        // as which ones are there.
        QByteArrayList all;
        for (const auto& row : server.query(QByteArray("SELECT code, match_key FROM ") + table + " ORDER BY seq")) {
            // A bytea value arrives as text, \x and then two hex digits a byte: AAA001 is
            // \x414141303031. mid(2) drops the \x before the digits are decoded.
            const QByteArray code = QByteArray::fromHex(row[0].mid(2));
            // The stored key has to be the one matchkey::key() makes of the stored code. Codes
            // that differ only in letter case count as one through this key, so a row with another
            // key would escape the duplicate check.
            EXPECT_EQ(QByteArray::fromHex(row[1].mid(2)), matchkey::key(code)) << code.toStdString();
            all.append(code);
        }
        return all;
    }

    // The counter stands in the single row with id 1. An import records its changes one by one and
    // leaves the counter alone, which the import test checks.
    int generation() const { return server.value("SELECT generation FROM qelm_lists WHERE id = 1").toInt(); }
    // The list changes recorded for the gateways, in order: "+valid AAA001", "-card 0123".
    QByteArrayList changes() const {
        QByteArrayList all;
        // Booleans arrive as the texts t and f. Order matters here: a replacement records its
        // removals before its additions.
        for (const auto& row : server.query("SELECT added, list, code FROM qelm_list_change ORDER BY seq"))
            all.append((row[0] == "t" ? "+" : "-") + row[1] + ' ' + QByteArray::fromHex(row[2].mid(2)));
        return all;
    }

    PgServer server;
    QTemporaryDir dir;
};

TEST_F(VenueTool, InitTwiceLeavesTheSchemaAtTheCurrentVersion) {
    for (int run = 0; run < 2; ++run) {
        const Outcome o = tool({"--db", db(), "init"});
        EXPECT_EQ(o.exitCode, 0) << show(o);
        // An init with nothing to do has to be silent too: a notice on the error stream would fail
        // this.
        EXPECT_EQ(o.err, "");
    }
    EXPECT_EQ(server.value("SELECT version FROM qelm_schema"), QByteArray::number(venuesql::kSchemaVersion));
    EXPECT_EQ(server.value("SELECT count(*) FROM qelm_schema"), "1");
    // An underscore is a wildcard in LIKE, so it is escaped to match only itself. The 15 tables
    // are the ones the next test drops by name; a table added to the schema changes both places.
    EXPECT_EQ(server.value("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'qelm\\_%'"), "15");
    EXPECT_EQ(generation(), 0);
}

// Each init may find the other halfway through, and neither may fail for it or do the work a
// second time.
TEST_F(VenueTool, TwoInitsAtOnceBothSucceed) {
    // A few rounds on an empty database: the two races (creating the version
    // table, upgrading) fall out differently from round to round.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // Both processes are started before either is awaited; two calls of tool() would run them
        // one after the other and there would be no race.
        QProcess* first = startTool({"--db", db(), "init"});
        QProcess* second = startTool({"--db", db(), "init"});
        const Outcome a = finish(first);
        const Outcome b = finish(second);
        EXPECT_EQ(a.exitCode, 0) << show(a);
        EXPECT_EQ(b.exitCode, 0) << show(b);
        EXPECT_EQ(server.value("SELECT version FROM qelm_schema"), QByteArray::number(venuesql::kSchemaVersion));
        // The counter's row is written by the upgrade. Had both runs written it, there would be
        // two.
        EXPECT_EQ(server.value("SELECT count(*) FROM qelm_lists"), "1");
        // Puts the database back to empty for the next round. A table missing from this list would
        // survive and the next round would no longer start from nothing.
        server.query("DROP TABLE qelm_schema, qelm_valid, qelm_card, qelm_used, qelm_admission, qelm_conflict,"
                     " qelm_gateway, qelm_lists, qelm_list_change, qelm_ticket, qelm_ticket_type, qelm_capacity, qelm_lease,"
                     " qelm_scan, qelm_pruned");
    }
}

// Each case is one file content with the codes it should yield, in order and in the spelling
// stored, and the tool's exact report.
TEST_F(VenueTool, ImportReadsListFilesAsTheGatewayDoes) {
    init();
    // "Read" counts the lines that hold a code; empty lines, captions and log headers are left
    // out, so the daily log with its eight lines counts 1. Of lines with the same match key the
    // first is stored, without its 0x00 bytes: abc123, ABC123 and Abc123 become one row and
    // abc1234 another, hence 4 read, 2 added. Blanks are part of a code, so "AAA001 " and "
    // AAA001" are two.
    const struct {
        const char* name;
        QByteArray qr;
        QByteArrayList valid;
        QByteArray report;
    } cases[] = {
        {"CR LF, caption", "Valid QRCode List\r\nAAA001\r\nBBB002\r\n", {"AAA001", "BBB002"},
         "valid: 2 read, 2 added\n"},
        {"LF, last line without a break", "Valid QRCode List\nAAA001\nBBB002", {"AAA001", "BBB002"},
         "valid: 2 read, 2 added\n"},
        {"lone CR", "AAA001\rBBB002\r", {"AAA001", "BBB002"}, "valid: 2 read, 2 added\n"},
        {"mixed line ends, empty lines", "AAA001\r\n\nBBB002\r\r\nCCC003\n\r", {"AAA001", "BBB002", "CCC003"},
         "valid: 3 read, 3 added\n"},
        {"0x00 and letter case: one match key", bytes("abc123\0\0\0\0\r\nABC123\r\nAbc123\r\nabc1234\r\n"), {"abc123", "abc1234"},
         "valid: 4 read, 2 added\n"},
        {"a daily log's headers and every caption",
         bytes("*******======================*****\r\nGenerate Log in computer:  Version=10.2.99\r\nQRCode Log\r\n"
               "VALID QRCODE LIST\r\nvalid card list\r\nValid QRCode List\0\0\r\nQRCode\0 Log\r\nAAA001\r\n"),
         {"AAA001"}, "valid: 1 read, 1 added\n"},
        {"blanks count, 8-bit bytes kept", "AAA001 \r\n AAA001\r\n\xb2\xe2\xca\xd4\r\n",
         {"AAA001 ", " AAA001", "\xb2\xe2\xca\xd4"}, "valid: 3 read, 3 added\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this AAA001 would still be listed from the case before and the counts of added
        // codes would come out lower. The recorded changes go as well, since they are compared
        // whole below.
        server.query("DELETE FROM qelm_valid; DELETE FROM qelm_card; DELETE FROM qelm_list_change");
        const Outcome run = import({"--qr", file("gate_qrcode.txt", c.qr)});
        EXPECT_EQ(run.exitCode, 0) << show(run);
        EXPECT_EQ(run.out, c.report);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(codes("qelm_valid"), c.valid);
        // Only the list named on the command line is touched.
        EXPECT_EQ(codes("qelm_card"), QByteArrayList());
        // One change for each row stored and in the same order: a duplicate line leaves no change
        // behind.
        QByteArrayList added;
        for (const QByteArray& code : c.valid)
            added.append("+valid " + code);
        EXPECT_EQ(changes(), added);
        // Taken in one by one: the gateways need not load the whole lists again.
        EXPECT_EQ(generation(), 0);
    }
}

// The steps build on one another: each starts from the lists the step before left, so their order
// cannot be changed.
TEST_F(VenueTool, ImportAddsToTheListsOrReplacesTheOnesNamed) {
    init();
    const QString first = file("first.txt", "Valid QRCode List\r\nAAA001\r\nBBB002\r\n");
    const QString cards = file("cards.txt", "Valid Card List\r\n0123456789\r\n");
    const QString second = file("second.txt", "bbb002\r\nCCC003\r\n");
    const QString third = file("third.txt", "DDD004\r\naaa001\r\n");
    const QString moreCards = file("more.txt", "9876543210\r\n");
    // In the second step bbb002 has the key of BBB002, so one of two codes is added and the old
    // spelling stays. The replacement empties the list first: all 3 codes count as removed and
    // both in the file as added, aaa001 now in the file's spelling although AAA001 had the same
    // key. Its removal is recorded before its addition; applied the other way round, the changes
    // would end with the code gone.
    const struct {
        const char* name;
        QStringList arguments;
        QByteArray report;
        QByteArrayList valid;
        QByteArrayList card;
        QByteArrayList changes;  // recorded by this step
    } steps[] = {
        {"both lists", {"--qr", first, "--card", cards}, "valid: 2 read, 2 added\ncard: 1 read, 1 added\n",
         {"AAA001", "BBB002"}, {"0123456789"}, {"+valid AAA001", "+valid BBB002", "+card 0123456789"}},
        {"added after the codes there, one already there", {"--qr", second}, "valid: 2 read, 1 added\n",
         {"AAA001", "BBB002", "CCC003"}, {"0123456789"}, {"+valid CCC003"}},
        {"the valid list replaced, the cards left", {"--qr", third, "--replace"},
         "valid: 2 read, 2 added, 3 removed\n", {"DDD004", "aaa001"}, {"0123456789"},
         {"-valid AAA001", "-valid BBB002", "-valid CCC003", "+valid DDD004", "+valid aaa001"}},
        {"the cards replaced, the valid list left", {"--replace", "--card", moreCards},
         "card: 1 read, 1 added, 1 removed\n", {"DDD004", "aaa001"}, {"9876543210"},
         {"-card 0123456789", "+card 9876543210"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Changes pile up over the steps. Comparing with the earlier ones plus this step's shows
        // that new rows are appended and old ones kept.
        const QByteArrayList before = changes();
        const Outcome run = import(step.arguments);
        EXPECT_EQ(run.exitCode, 0) << show(run);
        EXPECT_EQ(run.out, step.report);
        EXPECT_EQ(codes("qelm_valid"), step.valid);
        EXPECT_EQ(codes("qelm_card"), step.card);
        EXPECT_EQ(changes(), before + step.changes);
    }
}

// Whether a code counts as used follows from its admissions, matched by key and with annulled ones
// ignored: it is used if the last one that took it or gave it back was a taking.
TEST_F(VenueTool, ImportLeavesTheCodesOfUsedTicketsOutUnlessRevived) {
    init();
    // Admissions of earlier days, in id order: (code, kind, took, gave back, annulled).
    auto admit = [this](const QByteArray& code, const char* kind, bool took, bool gaveBack, bool annulled) {
        // Static, so the number goes on from call to call and every row has a nonce of its own:
        // n1, n2 and so on.
        static int nonce = 0;
        // Hex digits carry any byte into the statement without quoting: U1 becomes '\x5531'.
        const QByteArray hex = "'\\x" + code.toHex() + "'";
        const QByteArray key = "'\\x" + matchkey::key(code).toHex() + "'";
        auto yes = [](bool on) { return QByteArray(on ? "true" : "false"); };
        // All rows bear the same day and time, so only the order of insertion tells which
        // admission of a code came last.
        server.query("INSERT INTO qelm_admission (nonce, day, at, gateway, gate, serial, kind, code, match_key, took,"
                     " gave_back, annulled) VALUES ('n" + QByteArray::number(++nonce) + "', '2024-05-01',"
                     " '2024-05-01 09:00+02', 'east', 'A', '1A2B3C4D', '" + kind + "', " + hex + ", " + key + ", " +
                     yes(took) + ", " + yes(gaveBack) + ", " + yes(annulled) + ")");
    };
    admit("U1", "entry", true, false, false);   // used
    admit("M1", "entry", true, false, false);   // a multi-entry code that went out again
    admit("M1", "exit", false, true, false);
    admit("M2", "entry", true, false, false);   // ... and came in again
    admit("M2", "exit", false, true, false);
    // Written in small letters on purpose: the key ties it to M2, whose last word is therefore an
    // entry.
    admit("m2", "entry", true, false, false);
    admit("A1", "entry", true, false, true);    // its gate was refused
    admit("S1", "entry", false, false, false);  // staff: the code stays valid
    admit("G1", "entry", true, false, false);   // its way out was refused
    // With the exit annulled the entry before it still stands, so G1 counts as used.
    admit("G1", "exit", false, true, true);
    // N1 has no admission at all and is taken in like any new code.
    const QString list = file("all.txt", "U1\r\nM1\r\nM2\r\nA1\r\nS1\r\nG1\r\nN1\r\n");
    // First run: U1, M2 and G1 are used, so 4 of 7 are added. With --revive those three are added
    // behind the four already listed, which are not counted again. The replacement then removes
    // all seven and adds them in the file's order, with no word of used codes: the revival
    // outweighs the older admissions.
    const struct {
        const char* name;
        QStringList arguments;
        QByteArray report;
        QByteArrayList valid;
    } steps[] = {
        {"the used ones left out", {"--qr", list}, "valid: 7 read, 4 added, 3 already used\n",
         {"M1", "A1", "S1", "N1"}},
        {"brought back on purpose", {"--qr", list, "--revive"}, "valid: 7 read, 3 added, 3 already used, revived\n",
         {"M1", "A1", "S1", "N1", "U1", "M2", "G1"}},
        {"revived, they stay valid through a replacement", {"--qr", list, "--replace"},
         "valid: 7 read, 7 added, 7 removed\n", {"U1", "M1", "M2", "A1", "S1", "G1", "N1"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const Outcome run = import(step.arguments);
        EXPECT_EQ(run.exitCode, 0) << show(run);
        EXPECT_EQ(run.out, step.report);
        EXPECT_EQ(codes("qelm_valid"), step.valid);
    }
    // Used again after its revival, on another day: a replacement leaves it out.
    server.query("DELETE FROM qelm_valid WHERE code = '\\x5531'");
    // This admission is newer than the revival, so U1 is used once more, while M2 and G1 have had
    // none since and stay revived.
    admit("U1", "entry", true, false, false);
    const Outcome again = import({"--qr", list, "--replace"});
    // Six rows were left once U1 was deleted, hence 6 removed; the file's seven codes less U1 make
    // 6 added.
    EXPECT_EQ(again.out, "valid: 7 read, 6 added, 6 removed, 1 already used\n") << show(again);
    EXPECT_FALSE(codes("qelm_valid").contains("U1"));
    QByteArrayList ofU1;
    for (const QByteArray& change : changes())
        if (change.endsWith(" U1"))
            ofU1.append(change);
    // The first entry is from the revival, the next two from the replacement after it. The row
    // deleted by plain SQL was no longer there for the last import to remove, so that one adds
    // nothing about U1.
    EXPECT_EQ(ofU1, QByteArrayList({"+valid U1", "-valid U1", "+valid U1"}));
}

// Every case must leave both lists, the recorded changes and the used codes as they were, whatever
// stage it fails at.
TEST_F(VenueTool, AFailedImportChangesNothingAndNeverShowsThePassword) {
    init();
    const QString good = file("good.txt", "AAA001\r\n");
    const QString cards = file("cards.txt", "0123456789\r\n");
    ASSERT_EQ(import({"--qr", good, "--card", cards}).exitCode, 0);
    // One used code as a witness: its count is checked after each failure.
    server.query("INSERT INTO qelm_used (day, match_key, code, nonce) VALUES ('2024-05-01', '\\x41', '\\x41', 'n1')");
    const QByteArray replacement = file("new.txt", "NEW001\r\n").toUtf8();
    const QString missing = dir.filePath("absent.txt");
    QDir(dir.path()).mkdir("folder");
    const QString folder = dir.filePath("folder");
    // A host that begins with a slash names a socket directory. This one does not exist, so
    // connecting fails at once and without a network. The password is there to be searched for in
    // the output.
    const QString unreachable = "password=S3cretPw host=/nonexistent";
    // With a good valid list and a missing card list, NEW001 must not get in: a fault in one file
    // stops the import of both. In the case of the absent database the later dbname overrides the
    // one in db(), so the server is reached but the database is not.
    const struct {
        const char* name;
        QStringList arguments;
        QByteArray message;  // in the error text
    } cases[] = {
        {"missing valid list", {"--db", db(), "import", "--qr", missing, "--card", cards, "--replace"},
         "qelm-venue: import: cannot read " + missing.toUtf8()},
        {"missing card list after a good valid list", {"--db", db(), "import", "--qr", replacement, "--card", missing},
         "qelm-venue: import: cannot read " + missing.toUtf8()},
        {"a directory", {"--db", db(), "import", "--replace", "--qr", folder},
         "qelm-venue: import: cannot read " + folder.toUtf8() + ": is a directory"},
        {"no server there", {"--db", unreachable, "import", "--qr", replacement, "--replace"},
         "qelm-venue: import: connection to server on socket \"/nonexistent/.s.PGSQL.5432\" failed"},
        {"a connection string that does not parse",
         {"--db", "postgresql://gate:S3cretPw@[::1/venue", "import", "--qr", replacement}, "qelm-venue: import: "},
        {"a bad option in the connection string", {"--db", "passwort=S3cretPw", "import", "--qr", replacement},
         "qelm-venue: import: invalid connection option"},
        {"no such database", {"--db", db() + " password=S3cretPw dbname=absent", "import", "--qr", replacement},
         "database \"absent\" does not exist"},
        {"status, no server there", {"--db", unreachable, "status"}, "qelm-venue: status: connection to server"},
        {"init, no server there", {"--db", unreachable, "init"}, "qelm-venue: init: connection to server"},
        {"init, a connection string that does not parse", {"--db", "postgresql://gate:S3cretPw@[::1/venue", "init"},
         "qelm-venue: init: "},
    };
    const QByteArrayList valid = codes("qelm_valid");
    const QByteArrayList card = codes("qelm_card");
    const QByteArrayList before = changes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = tool(c.arguments);
        // 1 stands for a command that was understood and failed; errors in the command line itself
        // give 2.
        EXPECT_EQ(run.exitCode, 1) << show(run);
        EXPECT_TRUE(run.err.contains(c.message)) << show(run);
        // libpq's message may quote a connection string it cannot parse as a whole, password
        // included, so the text has to be masked before it is printed.
        EXPECT_FALSE(run.err.contains("S3cretPw")) << show(run);
        // No report for an import that did not take effect.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(codes("qelm_valid"), valid);
        EXPECT_EQ(codes("qelm_card"), card);
        EXPECT_EQ(changes(), before);
        EXPECT_EQ(server.value("SELECT count(*) FROM qelm_used"), "1");
    }
}

TEST_F(VenueTool, ImportIntoADatabaseWithoutTheSchemaSaysToRunInit) {
    const Outcome run = import({"--qr", file("gate_qrcode.txt", "AAA001\r\n")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith("qelm-venue: import: no venue schema here (run init first): ")) << show(run);
    // An import does not make the schema on the side; it leaves the database without a single
    // table of it.
    EXPECT_EQ(server.value("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'qelm\\_%'"), "0");
}

// The database address leads nowhere, so a check made only after connecting would end with 1 and a
// connection error in place of 2 and the message expected.
TEST(VenueToolUsage, UsageErrorsExitWithTwo) {
    const QString db = "host=/nonexistent";
    // A second plain word is taken for a second command, also when it looks like a code, as with
    // status CODE. 2024-02-30 has the right form but is no day of the calendar. The day for prune
    // is worked out from the machine's date, since a fixed one would stop being in the future.
    const struct {
        const char* name;
        QStringList arguments;
        QByteArray message;
    } cases[] = {
        {"no command", {"--db", db}, "qelm-venue: no command given\n"},
        {"unknown command", {"--db", db, "drop"}, "qelm-venue: unknown command 'drop'\n"},
        {"two commands", {"--db", db, "init", "status"}, "qelm-venue: one command at a time\n"},
        {"no --db", {"status"}, "qelm-venue: --db is needed\n"},
        {"unknown option", {"--db", db, "--force", "init"}, "qelm-venue: Unknown option 'force'.\n"},
        {"--db without its value", {"init", "--db"}, "qelm-venue: Missing value after '--db'.\n"},
        {"import without a file", {"--db", db, "import", "--replace"},
         "qelm-venue: import needs --qr FILE, --card FILE or both\n"},
        {"a file with status", {"--db", db, "status", "--qr", "gate_qrcode.txt"}, "qelm-venue: --qr belongs to import\n"},
        {"--replace with init", {"--db", db, "init", "--replace"}, "qelm-venue: --replace belongs to import\n"},
        {"--revive with status", {"--db", db, "status", "--revive"}, "qelm-venue: --revive belongs to import\n"},
        {"--day with import", {"--db", db, "import", "--qr", "x", "--day", "2024-05-01"},
         "qelm-venue: --day belongs to status, annul, report, conflicts and export\n"},
        {"a day that is no date", {"--db", db, "status", "--day", "2024-02-30"},
         "qelm-venue: --day wants a date as YYYY-MM-DD\n"},
        {"history without a code", {"--db", db, "history"}, "qelm-venue: history needs one CODE\n"},
        {"a code with status", {"--db", db, "status", "CODE"}, "qelm-venue: one command at a time\n"},
        {"export without a day", {"--db", db, "export"}, "qelm-venue: export needs --day YYYY-MM-DD\n"},
        {"a report by nothing known", {"--db", db, "report", "--by", "colour"},
         "qelm-venue: --by wants hour, gate, gateway or type\n"},
        {"--csv with conflicts", {"--db", db, "conflicts", "--csv"},
         "qelm-venue: --csv belongs to history and report\n"},
        {"no days", {"--db", db, "history", "X", "--days", "0"},
         "qelm-venue: --days wants a whole number of days, 1 or more\n"},
        {"prune without a day", {"--db", db, "prune"}, "qelm-venue: prune needs --before YYYY-MM-DD\n"},
        {"prune of tomorrow", {"--db", db, "prune", "--before", QDate::currentDate().addDays(1).toString(Qt::ISODate)},
         "qelm-venue: prune keeps today: --before is today at the latest\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = tool(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << show(run);
        EXPECT_EQ(run.err, c.message + "Try 'qelm-venue --help'.\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST(VenueToolUsage, HelpAndVersion) {
    const Outcome help = tool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Only the words are looked for, so the help text can be reworded freely.
    for (const char* word : {"init", "import", "status", "--db", "--qr", "--card", "--replace", "--revive", "--day"})
        EXPECT_TRUE(help.out.contains(word)) << word;
    const Outcome version = tool({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "qelm-venue " QELM_VERSION "\n");
}

TEST_F(VenueTool, StatusCountsTheDayAskedFor) {
    init();
    // Five codes and two cards, the totals expected for each day below: the lists themselves
    // belong to no day.
    ASSERT_EQ(import({"--qr", file("q.txt", "A1\r\nA2\r\nA3\r\nA4\r\nA5\r\n"), "--card", file("c.txt", "C1\r\nC2\r\n")})
                  .exitCode,
              0);
    server.query(
        "INSERT INTO qelm_used (day, match_key, code, nonce) VALUES"
        " ('2024-05-01', '\\x41', '\\x41', 'u1'), ('2024-05-01', '\\x42', '\\x42', 'u2'),"
        " ('2024-04-30', '\\x43', '\\x43', 'u3');"
        "INSERT INTO qelm_admission (nonce, day, at, gateway, gate, serial, kind, code, match_key, took, gave_back)"
        " VALUES"
        " ('n1', '2024-05-01', '2024-05-01 09:00+02', 'east', 'A', '1A2B3C4D', 'entry', '\\x41', '\\x41', true, false),"
        " ('n2', '2024-05-01', '2024-05-01 09:01+02', 'east', 'B', '1A2B3C4E', 'entry', '\\x42', '\\x42', true, false),"
        " ('n3', '2024-05-01', '2024-05-01 09:02+02', 'west', 'A', '2A2B3C4D', 'entry', '\\x45', '\\x45', false, false),"
        " ('n4', '2024-05-01', '2024-05-01 09:03+02', 'west', 'C', '2A2B3C4F', 'card', '\\x43', '\\x43', false, false),"
        " ('n5', '2024-05-01', '2024-05-01 09:04+02', 'east', 'D', '1A2B3C4F', 'exit', '\\x41', '\\x41', false, false),"
        " ('n6', '2024-04-30', '2024-04-30 09:00+02', 'east', 'A', '1A2B3C4D', 'entry', '\\x43', '\\x43', true, false),"
        " ('n7', '2024-04-30', '2024-04-30 09:00+02', 'east', 'D', '1A2B3C4F', 'exit', '\\x43', '\\x43', false, false);"
        // Annulled: its gate was refused, so it neither counts nor takes a place.
        "INSERT INTO qelm_admission (nonce, day, at, gateway, gate, serial, kind, code, match_key, took, gave_back,"
        " annulled) VALUES"
        " ('n10', '2024-05-01', '2024-05-01 09:05+02', 'west', 'A', '2A2B3C4D', 'entry', '\\x44', '\\x44', true,"
        " false, true);"
        "INSERT INTO qelm_conflict (day, match_key, code, first_nonce, second_nonce) VALUES"
        " ('2024-05-01', '\\x41', '\\x41', 'n1', 'n8'), ('2024-04-30', '\\x43', '\\x43', 'n6', 'n9');"
        "INSERT INTO qelm_gateway (name, last_seen, gate_no) VALUES"
        " ('west', '2024-05-01 07:03:04.250+00', 'Game0001'), ('east', '2024-05-01 07:05:00+00', 'Game0002')");

    // For 2024-05-01 the entries n1 to n3 and the card n4 make 4 admissions; less the exit n5, 3
    // are inside. The annulled n10 counts nowhere. On 2024-04-30 one entry and one exit leave 0
    // inside. The last day has no rows and must give zeros, not an error.
    const struct {
        const char* day;
        qint64 used, admissions, inside, conflicts;
    } days[] = {
        {"2024-05-01", 2, 4, 3, 1},
        {"2024-04-30", 1, 1, 0, 1},
        {"2024-05-02", 0, 0, 0, 0},
    };
    for (const auto& d : days) {
        SCOPED_TRACE(d.day);
        const Outcome run = tool({"--db", db(), "status", "--day", d.day});
        ASSERT_EQ(run.exitCode, 0) << show(run);
        ASSERT_TRUE(run.out.endsWith("}\n")) << run.out.toStdString();
        QJsonParseError error;
        const QJsonObject status = QJsonDocument::fromJson(run.out, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
        // keys() returns the names sorted, so the order in the output does not matter, but a field
        // added or dropped fails here.
        EXPECT_EQ(status.keys(), (QStringList{"admissions_today", "cards", "conflicts", "day", "gateways", "inside",
                                              "used_today", "valid_codes"}));
        EXPECT_EQ(status["day"].toString(), d.day);
        // A field that is missing or no whole number reads as -1, so it cannot pass for an
        // expected 0.
        EXPECT_EQ(status["valid_codes"].toInteger(-1), 5);
        EXPECT_EQ(status["cards"].toInteger(-1), 2);
        EXPECT_EQ(status["used_today"].toInteger(-1), d.used);
        EXPECT_EQ(status["admissions_today"].toInteger(-1), d.admissions);
        EXPECT_EQ(status["inside"].toInteger(-1), d.inside);
        EXPECT_EQ(status["conflicts"].toInteger(-1), d.conflicts);
        const QJsonArray gateways = status["gateways"].toArray();
        ASSERT_EQ(gateways.size(), 2);
        // West was inserted first, so east in front shows that the gateways are sorted by name.
        // Both are listed for each day asked for.
        EXPECT_EQ(gateways[0]["name"].toString(), "east");
        EXPECT_EQ(gateways[1]["name"].toString(), "west");
        EXPECT_EQ(gateways[0]["gate_no"].toString(), "Game0002");
        EXPECT_EQ(gateways[1]["gate_no"].toString(), "Game0001");
        // Compared as instants, to the millisecond: the tool may write the time with another UTC
        // offset than the one inserted.
        const QDateTime seen = QDateTime::fromString(gateways[1]["last_seen"].toString(), Qt::ISODateWithMs);
        EXPECT_EQ(seen.toMSecsSinceEpoch(), QDateTime(QDate(2024, 5, 1), QTime(7, 3, 4, 250), QTimeZone::utc())
                                                .toMSecsSinceEpoch())
            << gateways[1]["last_seen"].toString().toStdString();
    }
}

TEST_F(VenueTool, StatusCountsTheMachinesDateWithoutDay) {
    init();
    // The date is read before and after the run, because midnight may fall between; either day is
    // then right.
    const QDate before = QDate::currentDate();
    const Outcome run = tool({"--db", db(), "status"});
    const QDate after = QDate::currentDate();
    ASSERT_EQ(run.exitCode, 0) << show(run);
    const QString day = QJsonDocument::fromJson(run.out).object()["day"].toString();
    EXPECT_TRUE(day == before.toString(Qt::ISODate) || day == after.toString(Qt::ISODate)) << day.toStdString();
}

}  // namespace

// T1 is a code used once, M1 one that is given back by its exit. The test follows both over a
// change of day, through a replacement and a revival.
TEST_F(VenueTool, AnImportOnTheNextDayKeepsAUsedTicketUsedAndReviveBringsItBack) {
    using Kind = VenueGateway::Kind;
    using Said = CodeStore::Outcome;
    init();
    const QString list = file("list.txt", "T1\r\nM1\r\n");
    ASSERT_EQ(import({"--qr", list}).exitCode, 0);
    {
        VenueGateway today(server.conninfo(), "East");
        ASSERT_TRUE(today.startOnline());
        EXPECT_EQ(today.decide(Kind::Entry, "T1"), Said::Admitted);
        EXPECT_EQ(today.decide(Kind::Entry, "M1"), Said::Admitted);
        EXPECT_EQ(today.decide(Kind::MultiExit, "M1"), Said::Left);
        today.store.stop();
    }
    VenueGateway tomorrow(server.conninfo(), "West");
    // Set before the start, so that this gateway works on the following day from the outset.
    tomorrow.clock.set(QDateTime(QDate(2026, 12, 16), QTime(9, 0)));
    ASSERT_TRUE(tomorrow.startOnline());

    const Outcome replaced = import({"--qr", list, "--replace"});
    // T1 was taken by its entry and M1 given back, so the list held only M1: 1 removed and, with
    // T1 left out as used, 1 added.
    EXPECT_EQ(replaced.out, "valid: 2 read, 1 added, 1 removed, 1 already used\n") << show(replaced);
    // Invalid and not Used: T1's entry belongs to the day before, and the replacement did not list
    // it again.
    EXPECT_EQ(tomorrow.decide(Kind::Entry, "T1"), Said::Invalid);
    EXPECT_EQ(tomorrow.decide(Kind::Entry, "M1"), Said::Admitted);

    const Outcome revived = import({"--qr", list, "--revive"});
    // M1 has just been admitted and T1 was left out before, so neither is on the list and both are
    // added as revived.
    EXPECT_EQ(revived.out, "valid: 2 read, 2 added, 2 already used, revived\n") << show(revived);
    // Taken in by the gateway as changes: the codes valid again, M1 no longer used today.
    ASSERT_TRUE(waitUntil([&] { return tomorrow.store.contains(CodeStore::List::Valid, "T1"); }, 30000));
    EXPECT_TRUE(tomorrow.store.contains(CodeStore::List::Valid, "M1"));
    // The revival has to clear today's mark on M1 as well as list it again.
    EXPECT_FALSE(tomorrow.store.contains(CodeStore::List::Used, "M1"));
    EXPECT_EQ(tomorrow.decide(Kind::Entry, "T1"), Said::Admitted);
    EXPECT_EQ(tomorrow.decide(Kind::Entry, "M1"), Said::Admitted);
}
