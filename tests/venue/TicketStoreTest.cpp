// The rule table through the store's statements, against a real server: the
// same answers as the rules themselves give (TicketRulesTest), and a capacity
// that holds while two gateways take places at once.
#include "TicketRuleCases.h"

#include "support/Loopback.h"
#include "support/PgServer.h"
#include "venue/PgConnection.h"
#include "venue/TicketFile.h"
#include "venue/TicketSql.h"
#include "venue/VenueSql.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// In milliseconds; limits both a statement and the wait for its answer.
constexpr int kTimeoutMs = 30000;

// gtest builds a new fixture for each test, so the server object and the directory belong to one
// test. The tool and the statements work on the same database: the tool loads what a PgConnection
// then asks about.
class TicketStore : public ::testing::Test {
protected:
    void SetUp() override {
        // A server that did not start ends the test here, before init or a query could fail less
        // clearly.
        ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();
        ASSERT_EQ(tool({"init"}).first, 0);
    }

    // Runs qelm-venue; its exit code and its output.
    std::pair<int, QByteArray> tool(const QStringList& arguments) const {
        QProcess process;
        process.start(QStringLiteral(QELM_VENUE_BINARY),
                      QStringList{"--db", QString::fromUtf8(server.conninfo())} + arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        const QByteArray err = process.readAllStandardError();
        // A successful run must leave stderr empty. A failed one may write there, and its errors
        // are appended to the output so that callers check a single text.
        EXPECT_TRUE(err.isEmpty() || process.exitCode() != 0) << err.toStdString();
        return {process.exitCode(), process.readAllStandardOutput() + err};
    }

    // Truncates, so a name can be used again within a test. The file is closed when this returns,
    // so its content is written out before the tool opens it.
    QString file(const QString& name, const QByteArray& content) const {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        return f.fileName();
    }

    // The case's types and tickets, on a venue where nobody is inside.
    void load(const ruletable::Case& c) {
        // Tickets go before the new types arrive, because a type that tickets still hold cannot be
        // removed. Leases and admissions go too, or places of the last case would count in this
        // one.
        server.query("DELETE FROM qelm_lease; DELETE FROM qelm_ticket; DELETE FROM qelm_admission");
        const auto types = tool({"types", file("types.json", c.types)});
        // An ASSERT leaves only this function, so callers wrap load() in ASSERT_NO_FATAL_FAILURE
        // to stop as well.
        ASSERT_EQ(types.first, 0) << types.second.toStdString();
        QByteArray csv = "code,type,valid_from,valid_until\n";
        // Empty fields stay empty between their commas: a ticket without a window becomes
        // "P1,pass,,".
        for (const ruletable::Ticket& t : c.tickets)
            csv += QByteArray(t.code) + ',' + t.type + ',' + t.validFrom + ',' + t.validUntil + '\n';
        const auto imported = tool({"import", "--tickets", file("tickets.csv", csv), "--replace"});
        ASSERT_EQ(imported.first, 0) << imported.second.toStdString();
    }

    // Makes the asynchronous call synchronous: waits until the callback has filled rows. On a
    // timeout the test is marked failed and an empty answer returned.
    PgRows run(PgConnection& on, const char* sql, std::vector<PgValue> params) {
        std::optional<PgRows> rows;
        on.run(sql, std::move(params), kTimeoutMs, [&](PgRows r) { rows = std::move(r); });
        EXPECT_TRUE(loopback::waitUntil([&] { return rows.has_value(); }, kTimeoutMs));
        return rows.value_or(PgRows{});
    }

    static VenueDecision decisionOf(const ruletable::Scan& s, int n) {
        // The day comes from the scan's own time, not from today, so the table's dates decide
        // which daily limit applies.
        const QDateTime at = *ticketfile::timeOf(s.at, false);
        VenueDecision d;
        // The nonce identifies the decision in the store, so callers must pass a number not yet
        // used since the last load().
        d.nonce = "n" + QByteArray::number(n);
        d.at = at.toString(Qt::ISODate).toLatin1();
        d.day = at.date().toString(Qt::ISODate).toLatin1();
        d.kind = s.exit ? VenueDecision::Kind::Exit : VenueDecision::Kind::Entry;
        d.code = s.code;
        d.gate = s.gate;
        d.serial = "A1B2C3D4";
        return d;
    }

    // Asks the store's statement, and again from the pool when the lease is empty.
    static void ask(PgConnection& on, const VenueDecision& d, const QByteArray& identity,
                    std::function<void(std::optional<ticketsql::TypedAnswer>, QString)> then, bool fromPool = false) {
        const QDateTime at = QDateTime::fromString(QString::fromLatin1(d.at), Qt::ISODate);
        // The answer arrives after this function has returned. The decision, the identity and the
        // callback are therefore copied into the lambda, while the connection is held by reference
        // and must outlive the answer.
        on.run(d.kind == VenueDecision::Kind::Exit ? ticketsql::kTypedExit : ticketsql::kTypedEntry,
               ticketsql::typedParams(d, {identity, "Game0001"}, ticketrules::wallClock(at), 0, fromPool), kTimeoutMs,
               [&on, d, identity, then, fromPool](PgRows rows) {
                   const auto answer = ticketsql::readTyped(rows);
                   // Asks once more, now allowed to draw on the pool. The fromPool flag ends it
                   // there: a second LeaseEmpty goes to the caller as it is.
                   if (answer && answer->kind == ticketsql::TypedAnswer::Kind::LeaseEmpty && !fromPool)
                       return ask(on, d, identity, then, true);
                   then(answer, rows.result.reason);
               });
    }

    // What the store's statement tells the gate.
    QByteArray scan(PgConnection& on, const ruletable::Scan& s, int n) {
        // The outer optional tells whether the callback ran, the inner one whether the answer
        // could be read. With a single one, an unreadable answer would look like none and wait for
        // the whole timeout.
        std::optional<std::optional<ticketsql::TypedAnswer>> answered;
        ask(on, decisionOf(s, n), s.identity, [&](std::optional<ticketsql::TypedAnswer> a, const QString& why) {
            EXPECT_TRUE(a) << why.toStdString();
            answered = a;
        });
        EXPECT_TRUE(loopback::waitUntil([&] { return answered.has_value(); }, kTimeoutMs));
        const auto answer = answered.value_or(std::nullopt);
        if (!answer)
            return {};
        using Kind = ticketsql::TypedAnswer::Kind;
        // An exit has two outcomes at the gate: decided, or no entry found, which also covers
        // unknown and revoked tickets.
        if (s.exit)
            return answer->kind == Kind::Decided ? ruletable::kBye : ruletable::kNoEntry;
        // A decided entry shows its rule's text, admission included. Unknown and revoked tickets
        // look the same at the gate.
        return answer->kind == Kind::Decided ? ticketrules::refusalText(answer->rule) : QByteArray("QRCode invalid  ");
    }

    ticketsql::Capacity capacity(PgConnection& on) {
        // The -1 makes sum() and the capacity differ when the answer cannot be read, so the
        // callers' comparison fails instead of passing with zeros.
        return ticketsql::readCapacity(run(on, ticketsql::kCapacity, {})).value_or(ticketsql::Capacity{-1, 0, 0, 0});
    }

    // A place is in the pool, leased to a gate or taken by a visitor. Moving it between them must
    // leave this sum equal to the capacity.
    static qint64 sum(const ticketsql::Capacity& c) { return c.pool + c.leased + c.taken; }

    PgServer server;
    QTemporaryDir dir;
};

TEST_F(TicketStore, TheTableGivesTheRulesAnswers) {
    PgConnection on(server.conninfo(), 0);
    // Counts on across the cases, so no nonce repeats within the test.
    int n = 0;
    for (const ruletable::Case& c : ruletable::cases()) {
        ASSERT_NO_FATAL_FAILURE(load(c)) << c.name;
        int step = 0;
        for (const ruletable::Scan& s : c.scans) {
            ++step;
            EXPECT_EQ(scan(on, s, ++n).toStdString(), s.told) << c.name << ", scan " << step << ": " << s.code;
            // Checked after refusals as well: a refused scan must not lose or create a place
            // either.
            const ticketsql::Capacity places = capacity(on);
            EXPECT_EQ(sum(places), places.capacity) << c.name << ", scan " << step;
        }
    }
}

TEST_F(TicketStore, ARevokedTicketIsInvalidAndAnAnnulledEntryEntersAgain) {
    PgConnection on(server.conninfo(), 0);
    // The season case, by position. Its type refuses a second entry without an exit, which the
    // first two scans use.
    const ruletable::Case& season = ruletable::cases().at(3);
    ASSERT_NO_FATAL_FAILURE(load(season));
    const ruletable::Scan in{"S1", false, "2026-12-19T10:00", "North", 'A', ruletable::kIn};
    EXPECT_EQ(scan(on, in, 1), ruletable::kIn);
    EXPECT_EQ(scan(on, in, 2), "Already inside  ");
    // annul works on the tool's day: the entry is moved to it.
    server.query("UPDATE qelm_admission SET day = current_date; UPDATE qelm_ticket SET use_day = current_date");
    // The code is given in lower case and still finds the ticket entered as "S1"; the output names
    // the matching key and the nonce of the entry taken back.
    const auto annulled = tool({"annul", "s1"});
    ASSERT_EQ(annulled.first, 0) << annulled.second.toStdString();
    EXPECT_TRUE(annulled.second.startsWith("{\"code\":\"s1\",\"annulled\":\"n1\",\"gateway\":\"North\""))
        << annulled.second.toStdString();
    // The entry stays in the table, marked as annulled.
    EXPECT_EQ(server.value("SELECT annulled FROM qelm_admission WHERE nonce = 'n1'"), "t");
    EXPECT_EQ(scan(on, in, 3), ruletable::kIn);
    // A code that is not found is listed and does not make the run fail.
    const auto revoked = tool({"revoke", "S1", "NOPE"});
    ASSERT_EQ(revoked.first, 0) << revoked.second.toStdString();
    EXPECT_EQ(revoked.second, "{\"revoked\":[\"S1\"],\"not_found\":[\"NOPE\"]}\n");
    // The scan is on another day, when the season rules alone would admit, so only the revocation
    // can refuse it. The expected text in the scan is empty because scan() does not read it.
    EXPECT_EQ(scan(on, {"S1", false, "2026-12-20T10:00", "North", 'A', ""}, 4), "QRCode invalid  ");
}

// Two gateways, each with a lease, take places at once: never one over, and
// the four numbers add up after every change.
TEST_F(TicketStore, TwoGatewaysAtOnceNeverPassTheCapacity) {
    constexpr int kCapacity = 40;
    constexpr int kCodes = 100;
    ruletable::Case c{"rush", R"({"capacity": 40, "types": [{"name": "day", "entries_total": 1}]})", {}, {}};
    // Owns the bytes that the case's tickets and the scans point to, so it must stay unchanged
    // until the test ends.
    std::vector<QByteArray> codes;
    for (int i = 0; i < kCodes; ++i)
        codes.push_back("R" + QByteArray::number(i));
    for (const QByteArray& code : codes)
        c.tickets.push_back({code.constData(), "day", "", ""});
    ASSERT_NO_FATAL_FAILURE(load(c));
    std::vector<std::unique_ptr<PgConnection>> gateways;
    const char* names[] = {"North", "East"};
    for (const char* name : names) {
        gateways.push_back(std::make_unique<PgConnection>(server.conninfo(), 0));
        std::optional<PgRows> rows;
        // Both ask for 15 places and get less. North gets a quarter of 40, which is 10, leaving
        // 30; a quarter of 30 is 7.5, so East gets 7. The pool then holds 23 and the leases 17, so
        // most admissions have to fall back on the pool.
        gateways.back()->runTransaction(ticketsql::topUp(ticketsql::leaseOf(name, 'A'), 15), kTimeoutMs,
                                        [&](PgRows r) { rows = std::move(r); });
        ASSERT_TRUE(loopback::waitUntil([&] { return rows.has_value(); }, kTimeoutMs));
        const auto places = ticketsql::readPlaces(*rows);
        EXPECT_EQ(places, std::string(name) == "North" ? 10 : 7);  // a quarter of the pool at most
    }
    // Each gateway sends every code at once on its connection; the two run side by side.
    int admitted = 0;
    int full = 0;
    int used = 0;
    int answered = 0;
    for (size_t g = 0; g < gateways.size(); ++g)
        for (int i = 0; i < kCodes; ++i) {
            const ruletable::Scan s{codes[i].constData(), false, "2026-12-19T10:00", names[g], 'A', ""};
            // Does not wait, so the questions pile up on both connections. North uses the nonces 0
            // to 99 and East 100 to 199, so none meet.
            ask(*gateways[g], decisionOf(s, static_cast<int>(g * kCodes + i)), names[g],
                [&](std::optional<ticketsql::TypedAnswer> a, const QString& why) {
                    // Counted before the ASSERT, which leaves only this callback: an unreadable
                    // answer still counts as answered, and the wait below can end.
                    ++answered;
                    ASSERT_TRUE(a) << why.toStdString();
                    admitted += a->rule == ticketrules::Rule::None ? 1 : 0;
                    full += a->rule == ticketrules::Rule::Full ? 1 : 0;
                    used += a->rule == ticketrules::Rule::UsedUp ? 1 : 0;
                });
        }
    // The callbacks write to the local counters by reference, so all 200 answers must be in before
    // the test goes on.
    ASSERT_TRUE(loopback::waitUntil([&] { return answered == 2 * kCodes; }, kTimeoutMs * 4));
    // Exactly 40, not just at most 40: places left in a lease while others are told that the venue
    // is full would show here as too few.
    EXPECT_EQ(admitted, kCapacity);
    // Each code is sent by both gateways and may enter once, so a refusal is either for a full
    // venue or for a used ticket, whichever applies when the statement runs.
    EXPECT_EQ(admitted + full + used, 2 * kCodes);
    ticketsql::Capacity places = capacity(*gateways[0]);
    EXPECT_EQ(places.taken, kCapacity);
    EXPECT_EQ(places.pool + places.leased, 0);
    // Exits give the places back to the pool.
    int left = 0;
    // The entries used 0 to 199; the exits begin at 201.
    int nonce = 2 * kCodes;
    for (const QByteArray& code : codes) {
        const ruletable::Scan s{code.constData(), true, "2026-12-19T11:00", "North", 'B', ""};
        // All 100 codes try to leave, but only the 40 that were admitted are let out; the others
        // are told that no entry was found.
        left += scan(*gateways[0], s, ++nonce) == ruletable::kBye ? 1 : 0;
    }
    places = capacity(*gateways[0]);
    EXPECT_EQ(left, kCapacity);
    EXPECT_EQ(places.taken, 0);
    // The places return to the pool and not to the lease they came from, so any gateway can use
    // them next.
    EXPECT_EQ(places.leased, 0);
    EXPECT_EQ(places.pool, kCapacity);
    EXPECT_EQ(sum(places), kCapacity);
}

// A store of the version before the day's end gave places back: only the
// latest entry today of a ticket still inside keeps its place marked, so that
// no place goes back twice (a typed exit used to leave its entry marked).
TEST_F(TicketStore, TheUpgradeLeavesMarkedOnlyThePlacesStillHeld) {
    // SetUp has already built the current tables; they are dropped so that an older store can be
    // set up in their place.
    server.query("DROP SCHEMA public CASCADE; CREATE SCHEMA public;");
    // The bootstrap and the first four upgrades give the tables as they stood at version 4.
    QByteArray script = venuesql::kBootstrap;
    for (int v = 0; v < 4; ++v)
        script += venuesql::upgrades()[static_cast<size_t>(v)];
    // With the version recorded as 4, the next init applies only the upgrades after it.
    server.query(script + "UPDATE qelm_schema SET version = 4");
    // Three tickets, each entry and exit marked as placed. IN came, left and came again; OUT came
    // and left; OLD came yesterday and never left.
    server.query(
        "INSERT INTO qelm_ticket_type (name, reentry_after_exit, weekdays, gates) VALUES ('day', false, 0, '{}');"
        "INSERT INTO qelm_ticket (match_key, code, type, use_day, entries_on_day, inside) VALUES"
        " ('in', 'IN', 'day', current_date, 2, true), ('out', 'OUT', 'day', current_date, 1, false),"
        " ('old', 'OLD', 'day', current_date - 1, 1, true);"
        "INSERT INTO qelm_admission (nonce, day, at, gateway, gate, serial, kind, code, match_key, took, gave_back,"
        " placed) VALUES"
        " ('in1', current_date, now(), 'N', 'A', 's', 'entry', 'IN', 'in', false, false, true),"
        " ('in2', current_date, now(), 'N', 'A', 's', 'exit', 'IN', 'in', false, false, true),"
        " ('in3', current_date, now(), 'N', 'A', 's', 'entry', 'IN', 'in', false, false, true),"
        " ('out1', current_date, now(), 'N', 'A', 's', 'entry', 'OUT', 'out', false, false, true),"
        " ('out2', current_date, now(), 'N', 'A', 's', 'exit', 'OUT', 'out', false, false, true),"
        " ('old1', current_date - 1, now(), 'N', 'A', 's', 'entry', 'OLD', 'old', false, false, true)");
    ASSERT_EQ(tool({"init"}).first, 0);
    // Of IN's two entries only in3 still holds a place, as in1 ended with the exit in2. out1 ended
    // with out2, and old1 ended with its day.
    EXPECT_EQ(server.value("SELECT string_agg(nonce, ' ' ORDER BY nonce) FROM qelm_admission WHERE placed"),
              "in2 in3 out2");  // the exits keep saying that they freed a place
}

// A bad file changes nothing, and says why; a good one says what it changed.
TEST_F(TicketStore, FilesAreTakenWholeOrRefusedWithTheirErrors) {
    // The file has two faults, and both are reported in one run instead of stopping at the first.
    const auto bad = tool({"types", file("bad.json", R"({"types": [{"name": "day", "hours": "9-10"}, {"name": "day"}]})")});
    EXPECT_EQ(bad.first, 1);
    EXPECT_EQ(bad.second.toStdString(), "qelm-venue: types: " + dir.filePath("bad.json").toStdString() +
                                            " is refused:\n  type \"day\": \"hours\": wants a time of day as"
                                            " \"HH:MM-HH:MM\"\n  type \"day\" is named twice\n");
    const auto good = tool({"types", file("types.json", R"({"capacity": 3, "types": [{"name": "day"}]})")});
    EXPECT_EQ(good.second, "{\"types\":[\"day\"],\"capacity\":3}\n");
    const struct {
        QByteArray csv;
        std::string error;
    } refused[] = {
        {"code,type,valid_from,valid_until\nA,day,,\nB,night,,\n", "line 3: unknown type \"night\""},
        {"code,type,valid_from,valid_until\nA,day,,\nB,,2026-12-01,\n", "line 3: a validity window needs a type"},
        {"code,type,valid_from,valid_until\nA,day,,\nB,day,tomorrow,\n",
         "line 3: bad time \"tomorrow\" (a local date YYYY-MM-DD or date-time YYYY-MM-DDTHH:MM[:SS])"},
    };
    for (const auto& r : refused) {
        const QString path = file("tickets.csv", r.csv);
        const auto run = tool({"import", "--tickets", path});
        EXPECT_EQ(run.first, 1);
        EXPECT_EQ(run.second.toStdString(),
                  "qelm-venue: import: " + path.toStdString() + " is refused: " + r.error + "\n");
    }
    // Not even the good rows of the refused files were stored.
    EXPECT_EQ(server.value("SELECT count(*) FROM qelm_ticket"), "0");
    // One file feeds two places: T1 has a type and becomes a ticket, while U1 has none and goes to
    // the plain list of valid codes.
    const auto imported = tool({"import", "--tickets", file("tickets.csv", "code,type,valid_from,valid_until\n"
                                                                            "T1,day,2026-12-19,\nU1,,,\n")});
    EXPECT_EQ(imported.second, "{\"read\":2,\"typed\":1,\"lists\":[\"valid: 1 read, 1 added\"]}\n");
    // A date without a time is stored as the start of that day.
    EXPECT_EQ(server.value("SELECT valid_from FROM qelm_ticket"), "2026-12-19 00:00:00");
    EXPECT_EQ(server.value("SELECT count(*) FROM qelm_valid"), "1");
    // A type that tickets still hold cannot go.
    const auto dropped = tool({"types", file("types.json", R"({"types": [{"name": "season"}]})")});
    // The new file leaves out "day", which T1 still holds. The server refuses to drop it, and its
    // message naming the table reaches the output.
    EXPECT_EQ(dropped.first, 1);
    EXPECT_TRUE(dropped.second.contains("qelm_ticket_type")) << dropped.second.toStdString();
    // "season" was not added either: the change is undone as a whole.
    EXPECT_EQ(server.value("SELECT string_agg(name, ',') FROM qelm_ticket_type"), "day");
    // The capacity is still 3, although the refused file named none.
    const auto status = tool({"status"});
    EXPECT_TRUE(status.second.contains(
        "\"places\":{\"capacity\":3,\"inside\":0,\"free\":3,\"pool\":3,\"leases\":[]}"))
        << status.second.toStdString();
}

}  // namespace
