#include "support/PgServer.h"

#include "venue/PgConnection.h"
#include "venue/VenueSchema.h"
#include "venue/VenueSql.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The roles as docs/OPERATIONS.md has the operator make them: an owner that
// runs qelm-venue, and a gateway role that may only read and change rows.
// One statement each: CREATE DATABASE runs outside a transaction only.
const char* const kRoles[] = {
    "CREATE ROLE qelm_owner LOGIN",
    "CREATE ROLE qelm_gateway LOGIN",
    "CREATE DATABASE venue OWNER qelm_owner",
    "REVOKE ALL ON DATABASE venue FROM PUBLIC",
    "GRANT CONNECT ON DATABASE venue TO qelm_gateway",
};

// Every table and sequence of the schema, those of later versions too: the
// default privileges cover what a later init of the owner makes.
const char* const kGrants =
    "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO qelm_gateway;"
    "GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO qelm_gateway;"
    "ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO qelm_gateway;"
    "ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT USAGE ON SEQUENCES TO qelm_gateway;";

// The swap works on the exact text "user=postgres dbname=postgres". If conninfo() were worded
// differently, nothing would be replaced and the test would go on as the superuser, with rights
// that prove nothing.
QByteArray as(const PgServer& server, const QByteArray& user) {
    return server.conninfo().replace("user=postgres dbname=postgres", "user=" + user + " dbname=venue");
}

// Blocks until the script's callback has run. The callback must come from the event loop and not
// from inside runScript(), because a quit() before exec() is lost. Capturing locals by reference
// works because the function does not return earlier.
PgRows runOn(PgConnection& c, const QByteArray& sql) {
    QEventLoop loop;
    PgRows out;
    c.runScript(sql, 30000, [&](PgRows rows) {
        out = std::move(rows);
        loop.quit();
    });
    loop.exec();
    return out;
}

TEST(VenueToolRoles, TheGatewayRoleRunsTheSchemaCheckAndDecidesButCannotCreate) {
    PgServer server;
    ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();
    for (const char* statement : kRoles)
        server.query(statement);

    QProcess init;
    init.start(QStringLiteral(QELM_VENUE_BINARY), {"--db", QString::fromUtf8(as(server, "qelm_owner")), "init"});
    ASSERT_TRUE(init.waitForFinished(120000));
    ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().toStdString();
    PgConnection owner(as(server, "qelm_owner"), 0);
    ASSERT_TRUE(runOn(owner, kGrants).result.ok);
    // The owner imports through a temporary table, a right it keeps when PUBLIC loses it.
    QTemporaryDir dir;
    QFile list(dir.filePath("gate_qrcode.txt"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly) && list.write("AAA001\r\n") == 8);
    list.close();
    QProcess import;
    import.start(QStringLiteral(QELM_VENUE_BINARY),
                 {"--db", QString::fromUtf8(as(server, "qelm_owner")), "import", "--qr", list.fileName()});
    ASSERT_TRUE(import.waitForFinished(120000));
    EXPECT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();

    PgConnection gateway(as(server, "qelm_gateway"), 0);
    QEventLoop loop;
    Result checked = Result::failure("no answer");
    venueschema::ensure(gateway, 30000, [&](Result r) {
        checked = std::move(r);
        loop.quit();
    });
    loop.exec();
    EXPECT_TRUE(checked.ok) << checked.reason.toStdString();

    // Rows of every table and every sequence, as decisions and uploads write them.
    const PgRows written = runOn(gateway,
        "INSERT INTO qelm_valid (match_key, code) VALUES ('\\x42', '\\x42');"
        "INSERT INTO qelm_card (match_key, code) VALUES ('\\x43', '\\x43');"
        "INSERT INTO qelm_used (day, match_key, code, nonce) VALUES ('2024-05-01', '\\x41', '\\x41', 'n1');"
        "INSERT INTO qelm_admission (nonce, day, at, gateway, gate, serial, kind, code, match_key, took, gave_back)"
        " VALUES ('n1', '2024-05-01', now(), 'east', 'A', '1A2B3C4D', 'entry', '\\x41', '\\x41', true, false);"
        "INSERT INTO qelm_conflict (day, match_key, code, first_nonce, second_nonce)"
        " VALUES ('2024-05-01', '\\x41', '\\x41', 'n1', 'n2');"
        "INSERT INTO qelm_gateway (name, last_seen) VALUES ('east', now())"
        " ON CONFLICT (name) DO UPDATE SET last_seen = excluded.last_seen;"
        "UPDATE qelm_lists SET generation = generation + 1 WHERE id = 1;"
        "INSERT INTO qelm_list_change (list, added, code, match_key) VALUES ('valid', true, '\\x41', '\\x41');"
        "DELETE FROM qelm_valid WHERE match_key = '\\x42';"
        // The scan record and the ticket rules' tables.
        "INSERT INTO qelm_scan (nonce, day, at, gateway, gate_no, gate, serial, kind, code, match_key, result, message,"
        " decided) VALUES ('s1', '2024-05-01', now(), 'east', 'Game0001', 'A', '1A2B3C4D', 'entry', '\\x41', '\\x41', 1,"
        " '\\x41', 'online');"
        "SELECT count(*) FROM qelm_ticket, qelm_ticket_type, qelm_capacity, qelm_lease");
    EXPECT_TRUE(written.result.ok) << written.result.reason.toStdString();
    // What a gateway reads to follow the lists.
    for (const QByteArray& read : {QByteArray(venuesql::kCounters),
                                   QByteArray("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY;") +
                                       venuesql::kValidCodes + ";" + venuesql::kCardCodes + "; COMMIT",
                                   QByteArray(venuesql::kListChangesSince).replace("$1::bigint", "0").replace(
                                       "$2::integer", "10")}) {
        const PgRows rows = runOn(gateway, read);
        EXPECT_TRUE(rows.result.ok) << read.toStdString() << ": " << rows.result.reason.toStdString();
    }

    const PgRows created = runOn(gateway, "CREATE TABLE qelm_extra (id integer)");
    EXPECT_FALSE(created.result.ok);
    EXPECT_EQ(created.sqlState, "42501");  // insufficient_privilege
}

}  // namespace
