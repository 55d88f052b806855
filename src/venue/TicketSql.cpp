/*
 * Keeps typed tickets, their use and the venue's free places in PostgreSQL, through SQL texts and
 * the functions that build their parameters and read their answers. A typed entry or exit is a
 * single statement whose WITH parts feed one another: the ticket is locked, a rule is worked out,
 * a place moves, and the later parts write only when the earlier ones gave a row. An entry is
 * first asked against its gateway's lease and, on `lease_empty`, again against the pool. An
 * offline batch instead locks its tickets with kLockTickets, is checked in C++ and then written by
 * kUploadTyped in the same transaction. Parameters travel as text in the order of the $ numbers,
 * and a reader gives nullopt when a column it requires is absent or unreadable.
 */
#include "venue/TicketSql.h"

#include "venue/TicketFile.h"

#include <nlohmann/json.hpp>

namespace ticketsql {

// The CHECK on id keeps qelm_capacity to one row, which the other statements address as id = 1. It
// starts with capacity 0, which an entry reads as no limit: it then takes no place and is stored
// with `placed` false. `places` of a lease may not fall below zero, while `pool` has no such
// check, as a lowered capacity can make it negative.
const char* const kUpgrade =
    "CREATE TABLE qelm_ticket_type (name text PRIMARY KEY, entries_total integer, entries_per_day integer,"
    " reentry_after_exit boolean NOT NULL, min_minutes_between integer, hours_from integer, hours_until integer,"
    " weekdays integer NOT NULL, gates text[] NOT NULL);"
    // Deferred: a types file replaces every type in one transaction, and only
    // a type still missing at its commit is an error.
    "CREATE TABLE qelm_ticket (match_key bytea PRIMARY KEY, code bytea NOT NULL,"
    " type text NOT NULL REFERENCES qelm_ticket_type (name) DEFERRABLE INITIALLY DEFERRED,"
    " valid_from timestamp, valid_until timestamp, revoked boolean NOT NULL DEFAULT false,"
    " entries integer NOT NULL DEFAULT 0, use_day date, entries_on_day integer NOT NULL DEFAULT 0,"
    " last_entry timestamp, inside boolean NOT NULL DEFAULT false, seq bigserial NOT NULL);"
    // `taken` here counts the places taken from the pool less those exits
    // gave back; a lease's `taken` the places its gateway's entries took from it.
    "CREATE TABLE qelm_capacity (id integer PRIMARY KEY CHECK (id = 1), capacity bigint NOT NULL,"
    " pool bigint NOT NULL, taken bigint NOT NULL DEFAULT 0);"
    "INSERT INTO qelm_capacity (id, capacity, pool) VALUES (1, 0, 0);"
    "CREATE TABLE qelm_lease (gateway text PRIMARY KEY, places bigint NOT NULL CHECK (places >= 0),"
    " taken bigint NOT NULL);"
    "ALTER TABLE qelm_admission ADD COLUMN placed boolean NOT NULL DEFAULT false;"
    "ALTER TABLE qelm_conflict ADD COLUMN rule text NOT NULL DEFAULT '';";

// The WHEN clause keeps ordinary entries and exits from moving `seq`: they raise `entries` or
// change `inside`, neither of which is listed, and only a falling `entries` counts. A new ticket
// gets its `seq` from the column's default, so no insert trigger is needed. A deleted row can't
// turn up in a query for a higher `seq`, hence the generation, which moves once for each DELETE
// statement, however many rows it removed.
const char* const kFollowUpgrade =
    "CREATE INDEX qelm_ticket_seq ON qelm_ticket (seq);"
    "CREATE OR REPLACE FUNCTION qelm_ticket_changed() RETURNS trigger LANGUAGE plpgsql AS"
    " $$BEGIN NEW.seq := nextval(pg_get_serial_sequence('qelm_ticket', 'seq')); RETURN NEW; END$$;"
    "CREATE TRIGGER qelm_ticket_changed BEFORE UPDATE ON qelm_ticket FOR EACH ROW WHEN"
    " (OLD.type IS DISTINCT FROM NEW.type OR OLD.valid_from IS DISTINCT FROM NEW.valid_from"
    " OR OLD.valid_until IS DISTINCT FROM NEW.valid_until OR OLD.revoked <> NEW.revoked OR NEW.entries < OLD.entries)"
    " EXECUTE FUNCTION qelm_ticket_changed();"
    "CREATE OR REPLACE FUNCTION qelm_tickets_deleted() RETURNS trigger LANGUAGE plpgsql AS"
    " $$BEGIN UPDATE qelm_lists SET generation = generation + 1 WHERE id = 1; RETURN NULL; END$$;"
    "CREATE TRIGGER qelm_tickets_deleted AFTER DELETE ON qelm_ticket FOR EACH STATEMENT"
    " EXECUTE FUNCTION qelm_tickets_deleted();";

// Has to share a transaction with the inserts that follow. The foreign key is checked at the
// commit, so committed on its own this delete is refused as soon as one ticket names a type.
const char* const kClearTypes = "DELETE FROM qelm_ticket_type";

// nullif() turns an empty text into NULL, which the rules read as no limit. A "0" stays a number
// and does limit: entries_total 0 refuses every entry, since 0 >= 0. Two types of one name break
// the primary key and with it the transaction.
const char* const kInsertType =
    "INSERT INTO qelm_ticket_type (name, entries_total, entries_per_day, reentry_after_exit, min_minutes_between,"
    " hours_from, hours_until, weekdays, gates) VALUES ($1, nullif($2, '')::integer, nullif($3, '')::integer,"
    " $4::boolean, nullif($5, '')::integer, nullif($6, '')::integer, nullif($7, '')::integer, $8::integer,"
    " $9::text[])";

// Emptying the leases and reading their `taken` in one statement works because the first part
// changes only `places`. With 120 places taken in all, a new capacity of 100 gives a pool of -20.
// Entries need pool > 0, so 21 places must come back before the next visitor gets one.
const char* const kSetCapacity =
    "WITH back AS (UPDATE qelm_lease SET places = 0 RETURNING 1)"
    " UPDATE qelm_capacity SET capacity = $1::bigint,"
    " pool = $1::bigint - taken - (SELECT coalesce(sum(taken), 0) FROM qelm_lease) WHERE id = 1";

// The rules in the order ticketrules::entry() asks them; `m` is the minute of
// the day. A place comes from the gateway's lease or, asked again with $12,
// from the pool: an entry locks its ticket and one of the two, never both,
// and only a top-up holds a lease and the pool (in that order), so no two
// statements wait for each other.
const char* const kTypedEntry =
    "WITH t AS (SELECT k.revoked, k.valid_from, k.valid_until, k.entries, k.use_day, k.entries_on_day,"
    "  k.last_entry, k.inside, y.*, extract(hour FROM $10::timestamp)::int * 60"
    "  + extract(minute FROM $10::timestamp)::int AS m FROM qelm_ticket k JOIN qelm_ticket_type y ON y.name = k.type"
    "  WHERE k.match_key = $1 FOR UPDATE OF k),"
    " r AS (SELECT CASE"
    "  WHEN valid_from IS NOT NULL AND $10::timestamp < valid_from THEN 'not_valid_yet'"
    "  WHEN valid_until IS NOT NULL AND $10::timestamp >= valid_until THEN 'expired'"
    "  WHEN weekdays <> 0 AND weekdays & (1 << extract(isodow FROM $10::timestamp)::int) = 0 THEN 'weekday'"
    "  WHEN hours_from IS NOT NULL AND NOT CASE WHEN hours_from < hours_until % 1440"
    "   THEN m >= hours_from AND m < hours_until % 1440 ELSE m >= hours_from OR m < hours_until % 1440 END"
    "   THEN 'hours'"
    "  WHEN cardinality(gates) > 0 AND NOT ($6 = ANY (gates) OR ($7 <> '' AND $6 || ':' || $7 = ANY (gates)))"
    "   THEN 'gates'"
    "  WHEN entries_total IS NOT NULL AND entries >= entries_total THEN 'entries_total'"
    "  WHEN reentry_after_exit AND use_day = $3::date AND inside THEN 'reentry'"
    "  WHEN min_minutes_between IS NOT NULL AND last_entry IS NOT NULL"
    "   AND $10::timestamp < last_entry + min_minutes_between * interval '1 minute' THEN 'min_minutes_between'"
    "  WHEN entries_per_day IS NOT NULL AND use_day = $3::date AND entries_on_day >= entries_per_day"
    "   THEN 'entries_per_day'"
    "  ELSE 'none' END AS rule FROM t WHERE NOT revoked),"
    " cap AS (SELECT capacity > 0 AS limited FROM qelm_capacity WHERE id = 1),"
    " lease AS (UPDATE qelm_lease SET places = places - 1, taken = taken + 1 WHERE NOT $12::boolean"
    "  AND gateway = CASE WHEN $7 = '' THEN $6 ELSE $6 || ':' || $7 END AND places > 0 AND (SELECT limited FROM cap)"
    "  AND EXISTS (SELECT 1 FROM r WHERE rule = 'none')"
    "  RETURNING places),"
    " pooled AS (UPDATE qelm_capacity SET pool = pool - 1, taken = taken + 1 WHERE $12::boolean AND id = 1"
    "  AND pool > 0 AND capacity > 0 AND EXISTS (SELECT 1 FROM r WHERE rule = 'none') RETURNING 1),"
    " ok AS (SELECT EXISTS (SELECT 1 FROM lease) OR EXISTS (SELECT 1 FROM pooled) AS placed FROM r"
    "  WHERE rule = 'none' AND (NOT (SELECT limited FROM cap) OR EXISTS (SELECT 1 FROM lease)"
    "  OR EXISTS (SELECT 1 FROM pooled))),"
    " use AS (UPDATE qelm_ticket SET entries = entries + 1,"
    "  entries_on_day = CASE WHEN use_day = $3::date THEN entries_on_day + 1 ELSE 1 END, use_day = $3::date,"
    "  last_entry = $10::timestamp, inside = true WHERE match_key = $1 AND EXISTS (SELECT 1 FROM ok)),"
    " adm AS (INSERT INTO qelm_admission (nonce, day, at, gateway, gate, serial, kind, code, match_key, took,"
    "  gave_back, gate_no, placed) SELECT $4, $3::date, $5::timestamptz, $6, $7, $8, 'entry', $2, $1, false, false,"
    "  $9, placed FROM ok ON CONFLICT (nonce) DO NOTHING)"
    " SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM t) THEN 'unknown'"
    "  WHEN NOT EXISTS (SELECT 1 FROM r) THEN 'revoked'"
    "  WHEN EXISTS (SELECT 1 FROM ok) THEN 'none'"
    "  WHEN (SELECT rule FROM r) = 'none' AND $12::boolean THEN 'capacity'"
    "  WHEN (SELECT rule FROM r) = 'none' THEN 'lease_empty' ELSE (SELECT rule FROM r) END AS rule,"
    // Asked only by an entry that took its place from the lease: a refusal
    // leaves the lease as it was, and an empty one is told as lease_empty.
    " coalesce((SELECT places FROM lease) < $11::bigint, false) AS top_up,"
    // A code that is no typed ticket is the lists': when the valid list does
    // not hold it either, they refuse it here, without a statement of theirs.
    " CASE WHEN EXISTS (SELECT 1 FROM t) THEN true ELSE EXISTS (SELECT 1 FROM qelm_valid WHERE match_key = $1) END"
    "  AS listed,"
    " CASE WHEN EXISTS (SELECT 1 FROM t) THEN false"
    "  ELSE EXISTS (SELECT 1 FROM qelm_used WHERE day = $3::date AND match_key = $1) END AS used_today";

// An exit is allowed after an entry today; while the ticket is inside, the
// place its latest entry holds goes back to the pool (none at the day's end,
// when kGiveBack took it back).
const char* const kTypedExit =
    "WITH k AS (SELECT revoked, use_day = $3::date AND entries_on_day > 0 AS entered,"
    "  use_day = $3::date AND inside AS frees FROM qelm_ticket WHERE match_key = $1 FOR UPDATE),"
    " ok AS (SELECT frees FROM k WHERE entered AND NOT revoked),"
    " out AS (UPDATE qelm_ticket SET inside = false WHERE match_key = $1 AND EXISTS (SELECT 1 FROM ok WHERE frees)),"
    " held AS (UPDATE qelm_admission SET placed = false WHERE id = (SELECT max(id) FROM qelm_admission"
    "  WHERE match_key = $1 AND day = $3::date AND kind = 'entry' AND NOT annulled)"
    "  AND placed AND NOT annulled AND EXISTS (SELECT 1 FROM ok WHERE frees) RETURNING 1),"
    " freed AS (UPDATE qelm_capacity SET pool = pool + 1, taken = taken - 1 WHERE id = 1"
    "  AND EXISTS (SELECT 1 FROM held) RETURNING 1),"
    " adm AS (INSERT INTO qelm_admission (nonce, day, at, gateway, gate, serial, kind, code, match_key, took,"
    "  gave_back, gate_no, placed) SELECT $4, $3::date, $5::timestamptz, $6, $7, $8, 'exit', $2, $1, false, false,"
    "  $9, EXISTS (SELECT 1 FROM freed) FROM ok ON CONFLICT (nonce) DO NOTHING)"
    " SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM k) THEN 'unknown' WHEN (SELECT revoked FROM k) THEN 'revoked'"
    "  WHEN EXISTS (SELECT 1 FROM ok) THEN 'none' ELSE 'no_entry' END AS rule,"
    // A code that is no typed ticket and entered today by the lists' rules is theirs to let out.
    " CASE WHEN EXISTS (SELECT 1 FROM k) THEN false"
    "  ELSE EXISTS (SELECT 1 FROM qelm_used WHERE day = $3::date AND match_key = $1) END AS used_today";

// The lease's row is locked first, then the pool's. A lease takes at most a
// quarter of the pool: near the capacity the last places stay in the pool,
// for any gateway's entry.
QByteArray leaseOf(const QByteArray& identity, char gate) {
    // Identity "gw1" at gate 'A' gives "gw1:A". kTypedEntry builds the same name in SQL from $6
    // and $7, and kTrim, kLeasesOf and readLeases() rely on the suffix being two bytes long, so
    // the form can only change in all of them together.
    return gate == 0 ? identity : identity + ':' + gate;
}

// The second statement moves the smaller of what the lease lacks and a quarter of the pool. With a
// pool of 100, a lease of 3 and `places` 40, it lacks 37 but gets 25, leaving 28 in the lease and
// 75 in the pool. Integer division makes the quarter of a pool below 4 zero; then, as with
// capacity 0 or a lease already full enough, nothing moves and the lease's present places are
// answered.
std::vector<PgStatement> topUp(const QByteArray& lease, qint64 places) {
    // The update sets `places` to itself on purpose: it locks an existing row, which DO NOTHING
    // would not. The next statement can then read `places` knowing that no entry changes it before
    // the commit.
    return {{"INSERT INTO qelm_lease (gateway, places, taken) VALUES ($1, 0, 0)"
             " ON CONFLICT (gateway) DO UPDATE SET places = qelm_lease.places",
             {PgValue::text(lease)}},
            {"WITH c AS (SELECT pool FROM qelm_capacity WHERE id = 1 AND capacity > 0 FOR UPDATE),"
             " cur AS (SELECT places FROM qelm_lease WHERE gateway = $1),"
             " n AS (SELECT least(c.pool / 4, greatest(0, $2::bigint - (SELECT places FROM cur))) AS n FROM c),"
             " p AS (UPDATE qelm_capacity SET pool = pool - n.n FROM n WHERE id = 1 AND n.n > 0),"
             " g AS (UPDATE qelm_lease SET places = places + n.n FROM n WHERE gateway = $1 AND n.n > 0"
             "  RETURNING places)"
             " SELECT coalesce((SELECT places FROM g), (SELECT places FROM cur)) AS places",
             {PgValue::text(lease), PgValue::text(QByteArray::number(places))}}};
}

// The first statement of a day at any gateway: the day mark's row (the
// pool's) is locked first, so the others wait and then find the day marked.
// Days from the one before the mark are looked at: a gateway whose clock is
// behind may still admit under the day that was given back. Never marked, the
// day before is.
const char* const kGiveBack =
    "WITH mark AS (SELECT coalesce(given_back, $1::date) - 1 AS since FROM qelm_capacity WHERE id = 1"
    "  AND (given_back IS NULL OR given_back < $1::date) FOR UPDATE),"
    " back AS (UPDATE qelm_admission a SET placed = false FROM mark WHERE a.day >= mark.since"
    "  AND a.day < $1::date AND a.placed AND a.kind <> 'exit' AND NOT a.annulled RETURNING 1),"
    " n AS (SELECT count(*) AS n FROM back),"
    " marked AS (UPDATE qelm_capacity c SET pool = pool + n.n, taken = taken - n.n, given_back = $1::date"
    "  FROM n, mark WHERE c.id = 1 RETURNING n.n)"
    " SELECT coalesce((SELECT n FROM marked), 0) AS places";

// Only a gateway's own leases: one that is offline admits on its leases, so
// no other gateway may take from them. Its rows are locked in name order, then
// the pool's, as a top-up does.
const char* const kTrim =
    "WITH mine AS (SELECT gateway, places - $2::bigint AS extra FROM qelm_lease"
    "  WHERE (gateway = $1 OR (length(gateway) = length($1) + 2 AND left(gateway, length($1) + 1) = $1 || ':'))"
    "  AND places > $2::bigint ORDER BY gateway FOR UPDATE),"
    " trimmed AS (UPDATE qelm_lease l SET places = l.places - m.extra FROM mine m WHERE l.gateway = m.gateway"
    "  RETURNING l.gateway, l.places, m.extra),"
    " back AS (UPDATE qelm_capacity SET pool = pool + (SELECT sum(extra) FROM trimmed)::bigint WHERE id = 1"
    "  AND EXISTS (SELECT 1 FROM trimmed) RETURNING 1)"
    " SELECT gateway, places FROM trimmed";

// Only leases above the share give anything up, and none is filled: with leases of 30, 12 and 5
// and a share of 12, the first returns 18 and the others stay as they are. When no lease is above
// it, the answer has no rows. Capacity::share() rounds up, so 30 free places over 4 leases make a
// share of 8.
std::vector<PgValue> trimParams(const QByteArray& identity, qint64 share) {
    return {PgValue::text(identity), PgValue::text(QByteArray::number(share))};
}

// Neither `taken` column means much alone. An entry on a lease raises the lease's, while its exit
// lowers the capacity row's, so after one such visit they stand at 1 and -1 and only the sum, 0,
// tells who holds a place. The coalesce() calls give 0 while there are no lease rows.
const char* const kCapacity =
    "SELECT capacity, pool, (SELECT coalesce(sum(places), 0) FROM qelm_lease) AS leased,"
    " taken + (SELECT coalesce(sum(taken), 0) FROM qelm_lease) AS taken,"
    " (SELECT count(*) FROM qelm_lease) AS leases FROM qelm_capacity WHERE id = 1";

namespace {

// No value becomes an empty text, which kInsertType stores as NULL, and a zero is sent as "0", so
// the two stay apart.
PgValue optionalNumber(const std::optional<int>& n) {
    return PgValue::text(n ? QByteArray::number(*n) : QByteArray());
}

}  // namespace

// The gates are written as a PostgreSQL array literal with each name in quotes, so that a comma, a
// brace or the word NULL inside a name remains part of the name. No gates give "{}", whose
// cardinality of 0 makes kTypedEntry skip the gate rule.
std::vector<PgValue> typeParams(const TicketType& type) {
    QByteArray gates = "{";
    for (const QByteArray& gate : type.gates) {
        QByteArray quoted = gate;
        // Backslashes have to be doubled before quotes are escaped. The other way round, the
        // backslash put before a quote would be doubled too, and the quote would end the element
        // early.
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        // The opening brace is already there, so a size of 1 means that no element has been
        // written and no comma is due.
        gates.append(gates.size() > 1 ? ",\"" : "\"").append(quoted).append('"');
    }
    gates.append('}');
    // kTypedEntry reads the hours as minutes of the day and `weekdays` as bits 1 (Monday) to 7
    // (Sunday), 0 for no restriction: Monday and Friday are 2 + 32 = 34. Hours may run past
    // midnight: from 1320 until 120 admits at 1320 or later, or before 120. An end of 1440 becomes
    // 0 after the modulo, so from 540 until 1440 is open from nine to midnight.
    return {PgValue::text(type.name), optionalNumber(type.entriesTotal), optionalNumber(type.entriesPerDay),
            PgValue::text(type.reentryAfterExit ? "true" : "false"), optionalNumber(type.minMinutesBetween),
            optionalNumber(type.hoursFrom), optionalNumber(type.hoursUntil),
            PgValue::text(QByteArray::number(type.weekdays)), PgValue::text(gates)};
}

// decisionParams() has to fill exactly $1 to $9, since what is appended here is $10, $11 and $12
// by position alone.
std::vector<PgValue> typedParams(const VenueDecision& d, const venuesql::Recorder& by, const QDateTime& wallClock,
                                 qint64 lowMark, bool fromPool) {
    std::vector<PgValue> params = venuesql::decisionParams(d, by);
    // kTypedExit names no parameter above $9, and PostgreSQL refuses a statement bound with more
    // parameters than it uses, so an exit must go without these.
    if (d.kind != VenueDecision::Kind::Exit) {
        // Sent without a zone because valid_from, valid_until and last_entry are plain timestamps:
        // the comparisons are between wall-clock times, in whole seconds.
        params.push_back(PgValue::text(wallClock.toString("yyyy-MM-ddTHH:mm:ss").toLatin1()));
        params.push_back(PgValue::text(QByteArray::number(lowMark)));
        // False on the first ask and true after `lease_empty`. The first ask has then written
        // nothing, neither use nor admission, so the second judges every rule afresh and ends in
        // `capacity` if the pool has no place either.
        params.push_back(PgValue::text(fromPool ? "true" : "false"));
    }
    return params;
}

// Gives nullopt for a failed statement, for anything but a single row and for a rule name it
// doesn't know. That means there is no decision at all, which is different from a refusal.
std::optional<TypedAnswer> readTyped(const PgRows& rows) {
    const QByteArray* rule = rows.result && rows.rows.size() == 1 ? rows.field(0, "rule") : nullptr;
    if (!rule)
        return std::nullopt;
    using Kind = TypedAnswer::Kind;
    // The four words handled from here on tell how the ticket or the lease stands, not which rule
    // refused, so they are taken out before ruleNamed() sees the text.
    if (*rule == "unknown") {
        const QByteArray* listed = rows.field(0, "listed");
        const QByteArray* used = rows.field(0, "used_today");
        TypedAnswer unknown{Kind::Unknown};
        unknown.listed = !listed || *listed == "t";  // an exit's answer has no lists' part
        unknown.usedToday = used && *used == "t";
        return unknown;
    }
    if (*rule == "revoked")
        return TypedAnswer{Kind::Revoked};
    if (*rule == "no_entry")
        return TypedAnswer{Kind::NoEntry};
    if (*rule == "lease_empty")
        return TypedAnswer{Kind::LeaseEmpty};
    // "none" passes through here as well, for an admitted entry and for an allowed exit.
    // ruleNamed() therefore has to know it, or a recorded admission would be read as no answer.
    const auto decided = ticketrules::ruleNamed(*rule);
    if (!decided)
        return std::nullopt;
    // An exit's answer has no such column and reads as false. For an entry the mark is compared
    // with the lease after its place was taken: with a mark of 5, a lease going from 5 to 4 asks
    // for a top-up.
    const QByteArray* topUp = rows.field(0, "top_up");
    return TypedAnswer{Kind::Decided, *decided, topUp && *topUp == "t"};
}

// Fits the last statement of topUp() and kGiveBack alike, as both answer one row with `places`. A
// missing column leaves `ok` false, so it can't be mistaken for zero places.
std::optional<qint64> readPlaces(const PgRows& rows) {
    const QByteArray* places = rows.result && rows.rows.size() == 1 ? rows.field(0, "places") : nullptr;
    bool ok = false;
    const qint64 n = places ? places->toLongLong(&ok) : 0;
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<Capacity> readCapacity(const PgRows& rows) {
    if (!rows.result || rows.rows.size() != 1)
        return std::nullopt;
    Capacity c;
    // The names must match the column aliases in kCapacity, and each number goes straight into the
    // member paired with it.
    for (auto [name, to] : {std::pair{"capacity", &c.capacity}, {"pool", &c.pool}, {"leased", &c.leased},
                            {"taken", &c.taken}, {"leases", &c.leases}}) {
        const QByteArray* f = rows.field(0, name);
        // Declared inside the loop so that a column that is missing fails, and doesn't inherit the
        // success of the one before it.
        bool ok = false;
        *to = f ? f->toLongLong(&ok) : 0;
        if (!ok)
            return std::nullopt;
    }
    return c;
}

}  // namespace ticketsql

namespace ticketsql {
namespace {

// to_char() fixes the text whatever date style the session uses, and drops fractions of a second.
// A NULL stays NULL and reaches the readers as an empty text.
#define QELM_TIME(column) "to_char(" column ", 'YYYY-MM-DD\"T\"HH24:MI:SS')"
// Macros let the compiler join the column list into constant SQL texts. The query has to call
// qelm_ticket `k`, and readTicket() expects these names, so a column added or renamed here needs
// the same change there.
#define QELM_TICKET_COLUMNS                                                                                     \
    "encode(k.code, 'hex') AS code, k.type, " QELM_TIME("k.valid_from") " AS valid_from, " QELM_TIME(          \
        "k.valid_until") " AS valid_until, k.revoked, k.entries, to_char(k.use_day, 'YYYY-MM-DD') AS use_day,"  \
                         " k.entries_on_day, " QELM_TIME("k.last_entry") " AS last_entry, k.inside, k.seq"
// The query has to call qelm_ticket_type `y`. The gates are sent as JSON so that typeAt() can
// leave quotes and escapes in gate names to a JSON parser instead of taking an array literal
// apart.
#define QELM_TYPE_COLUMNS                                                                                        \
    "y.name, y.entries_total, y.entries_per_day, y.reentry_after_exit, y.min_minutes_between, y.hours_from," \
    " y.hours_until, y.weekdays, array_to_json(y.gates)::text AS gates"

// PostgreSQL writes a boolean as "t" or "f". A missing column, a NULL or any other text returns
// false and so fails the row, though `to` has been set to false by then.
bool flagAt(const PgRows& rows, size_t row, QByteArrayView name, bool& to) {
    const QByteArray* f = rows.field(row, name);
    to = f && *f == "t";
    return f && (*f == "t" || *f == "f");
}

// The result tells whether the column could be read, not whether it holds a number. A NULL
// succeeds and leaves `to` untouched, so the caller must pass an empty optional and, for a column
// that may not be NULL, test it afterwards.
bool numberAt(const PgRows& rows, size_t row, QByteArrayView name, std::optional<int>& to) {
    const QByteArray* f = rows.field(row, name);
    if (!f)
        return false;
    if (f->isEmpty())
        return true;  // NULL
    bool ok = false;
    to = f->toInt(&ok);
    return ok;
}

// Works as numberAt() does: NULL succeeds and leaves `to` empty, while a text that timeOf() can't
// read fails.
bool timeAt(const PgRows& rows, size_t row, QByteArrayView name, std::optional<QDateTime>& to) {
    const QByteArray* f = rows.field(row, name);
    if (!f)
        return false;
    if (f->isEmpty())
        return true;
    to = ticketfile::timeOf(*f, false);
    return to.has_value();
}

std::optional<TicketType> typeAt(const PgRows& rows, size_t row) {
    TicketType t;
    const QByteArray* name = rows.field(row, "name");
    const QByteArray* gates = rows.field(row, "gates");
    // Read through an optional only to share numberAt(). The test for an empty `weekdays` at the
    // end of the condition turns a NULL into a refused row.
    std::optional<int> weekdays;
    if (!name || name->isEmpty() || !gates || !numberAt(rows, row, "entries_total", t.entriesTotal) ||
        !numberAt(rows, row, "entries_per_day", t.entriesPerDay) ||
        !flagAt(rows, row, "reentry_after_exit", t.reentryAfterExit) ||
        !numberAt(rows, row, "min_minutes_between", t.minMinutesBetween) ||
        !numberAt(rows, row, "hours_from", t.hoursFrom) || !numberAt(rows, row, "hours_until", t.hoursUntil) ||
        !numberAt(rows, row, "weekdays", weekdays) || !weekdays)
        return std::nullopt;
    t.name = *name;
    t.weekdays = *weekdays;
    // With exceptions switched off, unreadable JSON yields a discarded value, which is no array,
    // so it ends as nullopt like any other bad row.
    const auto list = nlohmann::json::parse(gates->constData(), nullptr, false);
    if (!list.is_array())
        return std::nullopt;
    for (const auto& gate : list) {
        if (!gate.is_string())
            return std::nullopt;
        t.gates.append(QByteArray::fromStdString(gate.get<std::string>()));
    }
    return t;
}

// Nothing is quoted here, unlike in typeParams(), so the items must be free of commas, braces,
// quotes and backslashes. Hex keys are; a nonce must be as well, and readLockedTickets() splits on
// commas again. An empty list gives "{}", which matches nothing.
QByteArray arrayOf(const QByteArrayList& items) { return '{' + items.join(',') + '}'; }

QByteArray timeText(const std::optional<QDateTime>& t) {
    return t ? t->toString("yyyy-MM-ddTHH:mm:ss").toLatin1() : QByteArray();
}

}  // namespace

const char* const kTypes = "SELECT " QELM_TYPE_COLUMNS " FROM qelm_ticket_type y ORDER BY y.name";
const char* const kTickets = "SELECT " QELM_TICKET_COLUMNS " FROM qelm_ticket k";
// The order is what makes the limit usable: a caller continues from the last `seq` it received.
// After 100 with a limit of 2, the rows 101, 105 and 109 come as 101 and 105, then 109. Without
// the order, a page could hold 109 and the next would pass over 105.
const char* const kTicketsSince =
    "SELECT " QELM_TICKET_COLUMNS " FROM qelm_ticket k WHERE k.seq > $1::bigint ORDER BY k.seq LIMIT $2::integer";
// The colon belongs to the compared prefix, so "gw1" finds "gw1:A" but not "gw10:A". Comparing
// with left() also keeps a % or _ in an identity an ordinary character, which LIKE would not.
const char* const kLeasesOf =
    "SELECT gateway, places FROM qelm_lease WHERE gateway = $1 OR left(gateway, length($1) + 1) = $1 || ':'";
// The left join keeps a ticket whose type is gone, with the type's columns NULL. Only `k` is
// locked, as PostgreSQL refuses to lock the optional side of an outer join. A key that belongs to
// no typed ticket gives no row, and a key named twice gives one.
const char* const kLockTickets =
    "SELECT encode(k.match_key, 'hex') AS key, " QELM_TICKET_COLUMNS ", " QELM_TYPE_COLUMNS ","
    " array_to_string(ARRAY(SELECT a.nonce FROM qelm_admission a WHERE a.match_key = k.match_key"
    "  AND a.nonce = ANY ($2::text[])), ',') AS stored,"
    " coalesce((SELECT a.nonce FROM qelm_admission a WHERE a.match_key = k.match_key AND a.kind = 'entry'"
    "  AND NOT a.annulled ORDER BY a.id DESC LIMIT 1), '') AS latest"
    " FROM qelm_ticket k LEFT JOIN qelm_ticket_type y ON y.name = k.type"
    " WHERE k.match_key IN (SELECT decode(x, 'hex') FROM unnest($1::text[]) x) ORDER BY k.match_key FOR UPDATE OF k";

// The capacity's row takes a place only when the lease has none; an exit
// gives its place back to the pool, as online.
const char* const kUploadTyped =
    "WITH adm AS (INSERT INTO qelm_admission (nonce, day, at, gateway, gate, serial, kind, code, match_key, took,"
    "  gave_back, offline, gate_no, placed) VALUES ($4, $3::date, $5::timestamptz, $6, $7, $8, $10, $2, $1, false,"
    "  false, true, $9, $11::boolean OR $20::boolean) ON CONFLICT (nonce) DO NOTHING RETURNING 1),"
    " use AS (UPDATE qelm_ticket SET entries = $15::integer, use_day = nullif($16, '')::date,"
    "  entries_on_day = $17::integer, last_entry = nullif($18, '')::timestamp, inside = $19::boolean"
    "  WHERE match_key = $1 AND EXISTS (SELECT 1 FROM adm)),"
    " lease AS (UPDATE qelm_lease SET places = places - 1, taken = taken + 1 WHERE $11::boolean AND gateway = $12"
    "  AND places > 0 AND EXISTS (SELECT 1 FROM adm) RETURNING 1),"
    " pooled AS (UPDATE qelm_capacity SET pool = pool - 1, taken = taken + 1 WHERE $11::boolean AND id = 1"
    "  AND pool > 0 AND EXISTS (SELECT 1 FROM adm) AND NOT EXISTS (SELECT 1 FROM lease) RETURNING 1),"
    " freed AS (UPDATE qelm_capacity SET pool = pool + 1, taken = taken - 1 WHERE $20::boolean AND id = 1"
    "  AND capacity > 0 AND EXISTS (SELECT 1 FROM adm) RETURNING 1),"
    " rule AS (SELECT CASE WHEN $13 <> '' THEN $13 WHEN $11::boolean AND NOT EXISTS (SELECT 1 FROM lease)"
    "  AND NOT EXISTS (SELECT 1 FROM pooled) THEN 'capacity' END AS name FROM adm),"
    " conflict AS (INSERT INTO qelm_conflict (day, match_key, code, first_nonce, second_nonce, rule)"
    "  SELECT $3::date, $1, $2, $14, $4, name FROM rule WHERE name IS NOT NULL RETURNING rule)"
    " SELECT EXISTS (SELECT 1 FROM adm) AS recorded, EXISTS (SELECT 1 FROM conflict) AS conflict,"
    " coalesce((SELECT rule FROM conflict), '') AS rule";

#undef QELM_TYPE_COLUMNS
#undef QELM_TICKET_COLUMNS
#undef QELM_TIME

// One unreadable type refuses the whole answer, so a caller never gets part of the types as if
// they were all. An answer without rows is valid and gives an empty list.
std::optional<TicketTypes> readTypes(const PgRows& rows) {
    if (!rows.result)
        return std::nullopt;
    TicketTypes types;
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        auto type = typeAt(rows, i);
        if (!type)
            return std::nullopt;
        types.types.push_back(std::move(*type));
    }
    return types;
}

// The sequence starts at 1, so an `afterSeq` of 0 asks from the first ticket on.
std::vector<PgValue> ticketsSinceParams(qint64 afterSeq, qint64 atMost) {
    return {PgValue::text(QByteArray::number(afterSeq)), PgValue::text(QByteArray::number(atMost))};
}

// Doesn't look at rows.result itself; readTickets() and readLockedTickets() test it before they
// come here.
std::optional<TicketAnswer> readTicket(const PgRows& rows, size_t row) {
    TicketAnswer a;
    TicketReplica::Ticket& t = a.ticket;
    const QByteArray* code = rows.field(row, "code");
    const QByteArray* type = rows.field(row, "type");
    const QByteArray* day = rows.field(row, "use_day");
    const QByteArray* seq = rows.field(row, "seq");
    std::optional<int> entries;
    std::optional<int> onDay;
    if (!code || !type || !day || !seq || !timeAt(rows, row, "valid_from", t.window.from) ||
        !timeAt(rows, row, "valid_until", t.window.until) || !flagAt(rows, row, "revoked", t.revoked) ||
        !numberAt(rows, row, "entries", entries) || !entries || !numberAt(rows, row, "entries_on_day", onDay) ||
        !onDay || !timeAt(rows, row, "last_entry", t.use.lastEntry) || !flagAt(rows, row, "inside", t.use.inside))
        return std::nullopt;
    bool ok = false;
    a.seq = seq->toLongLong(&ok);
    // The code is stored as bytes and may hold any value, so the query sends it in hex and it is
    // turned back here.
    t.code = QByteArray::fromHex(*code);
    t.type = *type;
    t.use.entries = *entries;
    t.use.entriesOnDay = *onDay;
    t.use.day = QDate::fromString(QString::fromLatin1(*day), Qt::ISODate);
    // An empty day is valid: the ticket has not been used yet and its day stays an invalid QDate.
    // Only a day that is given but can't be parsed refuses the row.
    if (!ok || (!day->isEmpty() && !t.use.day.isValid()))
        return std::nullopt;
    return a;
}

std::optional<std::vector<TicketAnswer>> readTickets(const PgRows& rows) {
    if (!rows.result)
        return std::nullopt;
    std::vector<TicketAnswer> tickets;
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        auto t = readTicket(rows, i);
        if (!t)
            return std::nullopt;
        tickets.push_back(std::move(*t));
    }
    return tickets;
}

// Also fits the rows of kTrim, which have the same columns. A gateway without leases gives an
// empty map, not nullopt.
std::optional<std::map<char, qint64>> readLeases(const PgRows& rows, const QByteArray& identity) {
    if (!rows.result)
        return std::nullopt;
    std::map<char, qint64> leases;
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        const QByteArray* gateway = rows.field(i, "gateway");
        const QByteArray* places = rows.field(i, "places");
        bool ok = false;
        const qint64 n = places ? places->toLongLong(&ok) : 0;
        if (!gateway || !ok)
            return std::nullopt;
        // For identity "gw1", the row "gw1" goes under 0 and "gw1:A" under 'A'; a name of another
        // length is passed over. Only the length is compared, so the statement must already have
        // limited the rows to this identity.
        if (*gateway == identity)
            leases[0] = n;
        else if (gateway->size() == identity.size() + 2)
            leases[gateway->back()] = n;
    }
    return leases;
}

std::vector<PgValue> lockTicketsParams(const QByteArrayList& hexKeys, const QByteArrayList& nonces) {
    return {PgValue::text(arrayOf(hexKeys)), PgValue::text(arrayOf(nonces))};
}

// The map is keyed by the raw match key, not its hex form. A key from the batch that is absent
// from it has no typed ticket.
std::optional<QHash<QByteArray, LockedTicket>> readLockedTickets(const PgRows& rows) {
    if (!rows.result)
        return std::nullopt;
    QHash<QByteArray, LockedTicket> locked;
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        auto ticket = readTicket(rows, i);
        const QByteArray* key = rows.field(i, "key");
        const QByteArray* stored = rows.field(i, "stored");
        const QByteArray* latest = rows.field(i, "latest");
        const QByteArray* name = rows.field(i, "name");
        if (!ticket || !key || !stored || !latest || !name)
            return std::nullopt;
        LockedTicket l{std::move(ticket->ticket), std::nullopt, {}, *latest};
        // An empty name is the left join's sign that the type is gone, which is a valid result. It
        // has to be tested first, because typeAt() refuses an empty name and would fail the whole
        // batch.
        if (!name->isEmpty()) {
            l.type = typeAt(rows, i);
            if (!l.type)
                return std::nullopt;
        }
        // Splitting an empty text still yields one empty item, which must not be kept as a stored
        // nonce.
        for (const QByteArray& nonce : stored->split(','))
            if (!nonce.isEmpty())
                l.stored.append(nonce);
        locked.insert(QByteArray::fromHex(*key), std::move(l));
    }
    return locked;
}

// The use is written as final values, not as increments, so it holds only while the row lock from
// kLockTickets does: both statements belong in one transaction. A nonce that is stored already
// changes nothing, neither use nor places, and answers `recorded` false.
std::vector<PgValue> typedUploadParams(const TypedUpload& u, const venuesql::Recorder& by) {
    // The decision is only pointed to, so it must be set and still exist during this call.
    const VenueDecision& d = *u.decision;
    std::vector<PgValue> params = venuesql::decisionParams(d, by);
    const ticketrules::Use& use = u.use;
    // These become $10 to $20 in this order, after the $1 to $9 of decisionParams(). An empty rule
    // means that none refused, and kUploadTyped then adds `capacity` itself if neither lease nor
    // pool had a place; a rule given here wins over that. An invalid day and a missing last entry
    // go as empty texts and are stored as NULL.
    for (const QByteArray& p :
         {VenueDecision::kindName(d.kind), QByteArray(d.placed ? "true" : "false"), u.lease, u.rule, u.firstNonce,
          QByteArray::number(use.entries), use.day.isValid() ? use.day.toString(Qt::ISODate).toLatin1() : QByteArray(),
          QByteArray::number(use.entriesOnDay), timeText(use.lastEntry), QByteArray(use.inside ? "true" : "false"),
          QByteArray(u.freesPlace ? "true" : "false")})
        params.push_back(PgValue::text(p));
    return params;
}

}  // namespace ticketsql
