#include "venue/VenueSql.h"

#include "core/admission/MatchKey.h"
#include "core/text/Gbk.h"
#include "venue/TicketSql.h"

namespace venuesql {

const char* const kReadVersion = "SELECT version FROM qelm_schema WHERE id = 1";

// Version 0 stands for a database on which no upgrade has run. DO NOTHING keeps a row that is
// already there, so a repeat never sets an upgraded schema back to 0.
const char* const kBootstrap =
    "CREATE TABLE IF NOT EXISTS qelm_schema (id integer PRIMARY KEY, version integer NOT NULL);"
    "INSERT INTO qelm_schema (id, version) VALUES (1, 0) ON CONFLICT (id) DO NOTHING;";

// The transaction stays open after this text, and the row lock lasts as long. The same connection
// must end it, through finishUpgrade or a COMMIT or ROLLBACK of its own.
const char* const kLockVersion = "BEGIN; SELECT version FROM qelm_schema WHERE id = 1 FOR UPDATE;";

const std::vector<QByteArray>& upgrades() {
    static const std::vector<QByteArray> steps = {
        // 1: the lists, the admissions, the conflicts and the gateways.
        "CREATE TABLE qelm_valid (match_key bytea PRIMARY KEY, code bytea NOT NULL, seq bigserial NOT NULL);"
        "CREATE TABLE qelm_card (match_key bytea PRIMARY KEY, code bytea NOT NULL, seq bigserial NOT NULL);"
        "CREATE TABLE qelm_used (day date NOT NULL, match_key bytea NOT NULL, code bytea NOT NULL,"
        " nonce text NOT NULL, seq bigserial NOT NULL, PRIMARY KEY (day, match_key));"
        "CREATE TABLE qelm_admission (id bigserial PRIMARY KEY, nonce text NOT NULL UNIQUE, day date NOT NULL,"
        " at timestamptz NOT NULL, gateway text NOT NULL, gate text NOT NULL, serial text NOT NULL,"
        " kind text NOT NULL CHECK (kind IN ('entry', 'exit', 'card')), code bytea NOT NULL,"
        " match_key bytea NOT NULL, took boolean NOT NULL, gave_back boolean NOT NULL,"
        " offline boolean NOT NULL DEFAULT false);"
        "CREATE INDEX qelm_admission_day ON qelm_admission (day, id);"
        "CREATE TABLE qelm_conflict (id bigserial PRIMARY KEY, day date NOT NULL, match_key bytea NOT NULL,"
        " code bytea NOT NULL, first_nonce text NOT NULL, second_nonce text NOT NULL,"
        " noted timestamptz NOT NULL DEFAULT now());"
        "CREATE TABLE qelm_gateway (name text PRIMARY KEY, last_seen timestamptz NOT NULL);"
        "CREATE TABLE qelm_lists (id integer PRIMARY KEY, generation bigint NOT NULL);"
        "INSERT INTO qelm_lists (id, generation) VALUES (1, 0);",
        // 2: each gateway by an identity of its own, beside the GateNo its gates
        // are told; admissions annulled when their gate was refused; the
        // changes an import makes, for the other gateways to follow.
        "ALTER TABLE qelm_admission ADD COLUMN gate_no text NOT NULL DEFAULT '';"
        "ALTER TABLE qelm_admission ADD COLUMN annulled boolean NOT NULL DEFAULT false;"
        "CREATE INDEX qelm_admission_key ON qelm_admission (match_key, id);"
        "ALTER TABLE qelm_gateway ADD COLUMN gate_no text NOT NULL DEFAULT '';"
        "ALTER TABLE qelm_gateway ADD COLUMN instance text NOT NULL DEFAULT '';"
        "CREATE TABLE qelm_list_change (seq bigserial PRIMARY KEY,"
        " list text NOT NULL CHECK (list IN ('valid', 'card')), added boolean NOT NULL,"
        " code bytea NOT NULL, match_key bytea NOT NULL);",
        // 3: ticket types, typed tickets and their use, the venue's capacity as a pool and leases.
        ticketsql::kUpgrade,
        // 4: every scan the admissions do not hold (refusals, and what the
        // validation service or the administrator code opened), read back by
        // match key for a ticket's history (the admissions by their own
        // match key index) and by day for reports; the gates
        // online at each gateway, for the venue page.
        "CREATE TABLE qelm_scan (id bigserial PRIMARY KEY, nonce text NOT NULL UNIQUE, day date NOT NULL,"
        " at timestamptz NOT NULL, gateway text NOT NULL, gate_no text NOT NULL, gate text NOT NULL,"
        " serial text NOT NULL, kind text NOT NULL CHECK (kind IN ('entry', 'exit', 'card')), code bytea NOT NULL,"
        " match_key bytea NOT NULL, result smallint NOT NULL, message bytea NOT NULL,"
        " decided text NOT NULL CHECK (decided IN ('online', 'offline', 'service')), rule text NOT NULL DEFAULT '');"
        "CREATE INDEX qelm_scan_key ON qelm_scan (match_key, at);"
        "CREATE INDEX qelm_scan_day ON qelm_scan (day, at);"
        "ALTER TABLE qelm_gateway ADD COLUMN gates_online integer NOT NULL DEFAULT 0;",
        // 5: the first day that prune kept. An upload or a scan record of an
        // earlier day is not taken, or a pruned nonce would be stored again.
        "CREATE TABLE qelm_pruned (id integer PRIMARY KEY CHECK (id = 1), first_kept date NOT NULL);",
        // 6: the day whose start gave back the places of the visitors still
        // inside at the end of the days before (ticketsql::kGiveBack). An
        // entry's `placed` now means that it still holds its place: before,
        // a typed ticket's exit left it set. Only the latest entry today of a
        // ticket inside keeps it; the places of earlier days stay taken, as
        // they were.
        "ALTER TABLE qelm_capacity ADD COLUMN given_back date;"
        "UPDATE qelm_admission a SET placed = false WHERE a.placed AND a.kind <> 'exit' AND NOT (a.day = current_date"
        " AND a.id = (SELECT max(b.id) FROM qelm_admission b WHERE b.match_key = a.match_key AND b.day = a.day"
        "  AND b.kind = 'entry' AND NOT b.annulled)"
        " AND EXISTS (SELECT 1 FROM qelm_ticket t WHERE t.match_key = a.match_key AND t.inside AND t.use_day = a.day));",
        // 7: the tickets' changes, for the gateways' copies to follow.
        ticketsql::kFollowUpgrade,
    };
    return steps;
}

QByteArray finishUpgrade(int to) {
    return "UPDATE qelm_schema SET version = " + QByteArray::number(to) + " WHERE id = 1; COMMIT;";
}

// The admission row of a decision, given a one-row source named `from`.
#define QELM_ADMISSION(kind, took, gaveBack, from, placed)                                                 \
    "INSERT INTO qelm_admission (nonce, day, at, gateway, gate, serial, kind, code, match_key, took, gave_back," \
    " gate_no, placed) SELECT $4, $3::date, $5::timestamptz, $6, $7, $8, '" kind "', $2, $1, " took ", "      \
    gaveBack ", $9, " placed " FROM " from " ON CONFLICT (nonce) DO NOTHING"

// A visitor's place, taken in the statement that admits: from the gate's
// lease, or with $11 from the pool (the lease was empty), as a typed entry
// takes it. `wants` is a CTE with a row when the scan would be admitted in a
// venue with a capacity; it is empty without one, so such a venue locks no
// place row and asks nothing more than whether there is a capacity.
#define QELM_TAKE_PLACE(wants)                                                                              \
    " lease AS (UPDATE qelm_lease SET places = places - 1, taken = taken + 1 WHERE NOT $11::boolean"        \
    "  AND gateway = CASE WHEN $7 = '' THEN $6 ELSE $6 || ':' || $7 END AND places > 0"                     \
    "  AND EXISTS (SELECT 1 FROM " wants ") RETURNING places),"                                              \
    " pooled AS (UPDATE qelm_capacity SET pool = pool - 1, taken = taken + 1 WHERE $11::boolean AND id = 1" \
    "  AND pool > 0 AND EXISTS (SELECT 1 FROM " wants ") RETURNING 1),"                                      \
    " placed AS (SELECT EXISTS (SELECT 1 FROM lease) OR EXISTS (SELECT 1 FROM pooled) AS placed),"
#define QELM_CAPACITY " cap AS (SELECT capacity > 0 AS limited FROM qelm_capacity WHERE id = 1),"
#define QELM_LIMITED "coalesce((SELECT limited FROM cap), false)"
// The place's part of the answer: no place was free (ask the pool, or the
// venue is full), and the lease fell below the low mark $10.
#define QELM_PLACE_ANSWER(wants, admitted)                                                   \
    " EXISTS (SELECT 1 FROM " wants ") AND NOT EXISTS (SELECT 1 FROM " admitted ") AS no_place," \
    " coalesce((SELECT places FROM lease) < $10::bigint, false) AS top_up, " QELM_LIMITED " AS limited"

// Without a capacity: it admits nothing in a venue that has one (`limited`),
// whose entries kPlacedEntry decides.
const char* const kEntry =
    "WITH" QELM_CAPACITY
    " src AS (DELETE FROM qelm_valid WHERE match_key = $1 AND NOT " QELM_LIMITED
    "  AND NOT EXISTS (SELECT 1 FROM qelm_used WHERE day = $3::date AND match_key = $1) RETURNING 1),"
    " used AS (INSERT INTO qelm_used (day, match_key, code, nonce) SELECT $3::date, $1, $2, $4 FROM src"
    "  ON CONFLICT (day, match_key) DO NOTHING),"
    " adm AS (" QELM_ADMISSION("entry", "true", "false", "src", "false") ")"
    " SELECT EXISTS (SELECT 1 FROM src) AS admitted,"
    " EXISTS (SELECT 1 FROM qelm_used WHERE day = $3::date AND match_key = $1) AS used_before,"
    " EXISTS (SELECT 1 FROM qelm_valid WHERE match_key = $1) AS valid_before, " QELM_LIMITED " AS limited";

// The valid row is locked first when the venue has a capacity: a place is
// then taken only for a code this statement will take, and another gateway
// that takes it meanwhile makes this one find it gone.
const char* const kPlacedEntry =
    "WITH" QELM_CAPACITY
    " wants AS (SELECT 1 FROM qelm_valid WHERE match_key = $1 AND " QELM_LIMITED
    "  AND NOT EXISTS (SELECT 1 FROM qelm_used WHERE day = $3::date AND match_key = $1) FOR UPDATE),"
    QELM_TAKE_PLACE("wants")
    " src AS (DELETE FROM qelm_valid WHERE match_key = $1"
    "  AND NOT EXISTS (SELECT 1 FROM qelm_used WHERE day = $3::date AND match_key = $1)"
    "  AND (NOT " QELM_LIMITED " OR (SELECT placed FROM placed)) RETURNING 1),"
    " used AS (INSERT INTO qelm_used (day, match_key, code, nonce) SELECT $3::date, $1, $2, $4 FROM src"
    "  ON CONFLICT (day, match_key) DO NOTHING),"
    " adm AS (" QELM_ADMISSION("entry", "true", "false", "src, placed", "placed") ")"
    " SELECT EXISTS (SELECT 1 FROM src) AS admitted,"
    " EXISTS (SELECT 1 FROM qelm_used WHERE day = $3::date AND match_key = $1) AS used_before,"
    " EXISTS (SELECT 1 FROM qelm_valid WHERE match_key = $1) AS valid_before," QELM_PLACE_ANSWER("wants", "src");

const char* const kStaffEntry =
    "WITH src AS (SELECT 1 FROM qelm_valid WHERE match_key = $1),"
    " used AS (INSERT INTO qelm_used (day, match_key, code, nonce) SELECT $3::date, $1, $2, $4 FROM src"
    "  ON CONFLICT (day, match_key) DO NOTHING),"
    " adm AS (" QELM_ADMISSION("entry", "false", "false", "src", "false") ")"
    " SELECT EXISTS (SELECT 1 FROM src) AS admitted";

// An exit frees the place that the code's entry today took, once: the used
// row names that entry, and its `placed` is cleared. A code the lists do not
// know as entered may be a typed ticket's (`ticket`), whose statement decides it.
#define QELM_FREE_PLACE                                                                                      \
    " freed AS (UPDATE qelm_admission SET placed = false WHERE nonce IN (SELECT nonce FROM src) AND placed"     \
    "  AND kind = 'entry' AND NOT annulled RETURNING 1),"                                                       \
    " back AS (UPDATE qelm_capacity SET pool = pool + 1, taken = taken - 1 WHERE id = 1"                        \
    "  AND EXISTS (SELECT 1 FROM freed)),"
#define QELM_EXIT_ANSWER                                                                                      \
    " SELECT EXISTS (SELECT 1 FROM src) AS admitted, CASE WHEN EXISTS (SELECT 1 FROM src) THEN false"           \
    " ELSE EXISTS (SELECT 1 FROM qelm_ticket WHERE match_key = $1) END AS ticket"

const char* const kExit =
    "WITH src AS (SELECT nonce FROM qelm_used WHERE day = $3::date AND match_key = $1)," QELM_FREE_PLACE
    " adm AS (" QELM_ADMISSION("exit", "false", "false", "src", "EXISTS (SELECT 1 FROM freed)") ")" QELM_EXIT_ANSWER;

const char* const kMultiExit =
    "WITH src AS (DELETE FROM qelm_used WHERE day = $3::date AND match_key = $1 RETURNING nonce)," QELM_FREE_PLACE
    " back_valid AS (INSERT INTO qelm_valid (match_key, code) SELECT $1, $2 FROM src"
    "  ON CONFLICT (match_key) DO NOTHING),"
    " adm AS (" QELM_ADMISSION("exit", "false", "true", "src", "EXISTS (SELECT 1 FROM freed)") ")" QELM_EXIT_ANSWER;

// A card is let in at any gate, each time taking a place, which comes back at
// the day's end (or by an annulment): a card is never scanned out.
const char* const kCard =
    "WITH" QELM_CAPACITY " src AS (SELECT 1 FROM qelm_card WHERE match_key = $1),"
    " wants AS (SELECT 1 FROM src WHERE " QELM_LIMITED "),"
    QELM_TAKE_PLACE("wants")
    " ok AS (SELECT 1 FROM src WHERE NOT " QELM_LIMITED " OR (SELECT placed FROM placed)),"
    " adm AS (" QELM_ADMISSION("card", "false", "false", "ok, placed", "placed") ")"
    " SELECT EXISTS (SELECT 1 FROM ok) AS admitted," QELM_PLACE_ANSWER("wants", "ok");

#undef QELM_EXIT_ANSWER
#undef QELM_FREE_PLACE
#undef QELM_PLACE_ANSWER
#undef QELM_LIMITED
#undef QELM_CAPACITY
#undef QELM_TAKE_PLACE
#undef QELM_ADMISSION

// The admissions that took the code of match key `key` for good: not
// annulled, and no admission after them that is not annulled gave it back.
// A ticket used once stays used, whatever day it comes again.
#define QELM_TAKEN_FOR_GOOD(key)                                                                      \
    "SELECT t.id, t.nonce, t.day FROM qelm_admission t WHERE t.match_key = " key " AND t.took AND NOT t.annulled" \
    " AND NOT EXISTS (SELECT 1 FROM qelm_admission g WHERE g.match_key = t.match_key AND g.gave_back"     \
    " AND NOT g.annulled AND g.id > t.id)"

const char* const kUpload =
    "WITH adm AS (INSERT INTO qelm_admission"
    "  (nonce, day, at, gateway, gate, serial, kind, code, match_key, took, gave_back, offline, gate_no)"
    "  SELECT $4, $3::date, $5::timestamptz, $6, $7, $8, $10, $2, $1, $11::boolean, $12::boolean, true, $9"
    // A day that prune removed is not recorded again.
    "  WHERE NOT EXISTS (SELECT 1 FROM qelm_pruned WHERE first_kept > $3::date)"
    "  ON CONFLICT (nonce) DO NOTHING RETURNING 1),"
    // The update changes nothing; it returns the used row that stands, which
    // is another admission's when its nonce differs. It also waits for an
    // upload of the same code under way elsewhere, which a look at the table
    // would not see.
    " used AS (INSERT INTO qelm_used (day, match_key, code, nonce) SELECT $3::date, $1, $2, $4 FROM adm"
    "  WHERE $10 = 'entry' ON CONFLICT (day, match_key) DO UPDATE SET nonce = qelm_used.nonce RETURNING nonce),"
    // An entry that took a code no longer valid because another day's
    // admission took it for good entered twice too.
    " earlier AS (SELECT nonce FROM (" QELM_TAKEN_FOR_GOOD("$1") ") t WHERE $11::boolean"
    "  AND t.day <> $3::date AND EXISTS (SELECT 1 FROM adm)"
    "  AND NOT EXISTS (SELECT 1 FROM qelm_valid WHERE match_key = $1) ORDER BY t.id DESC LIMIT 1),"
    " conflict AS (INSERT INTO qelm_conflict (day, match_key, code, first_nonce, second_nonce)"
    "  SELECT $3::date, $1, $2, first, $4 FROM (SELECT nonce AS first, 0 AS rank FROM used WHERE nonce <> $4"
    "  UNION ALL SELECT nonce, 1 FROM earlier ORDER BY rank LIMIT 1) f WHERE NOT $13::boolean RETURNING 1),"
    " taken AS (DELETE FROM qelm_valid WHERE match_key = $1 AND $11::boolean AND EXISTS (SELECT 1 FROM adm)),"
    " gone AS (DELETE FROM qelm_used WHERE day = $3::date AND match_key = $1 AND $12::boolean"
    "  AND EXISTS (SELECT 1 FROM adm) RETURNING 1),"
    " back AS (INSERT INTO qelm_valid (match_key, code) SELECT $1, $2 FROM gone ON CONFLICT (match_key) DO NOTHING),"
    // The place it took of the gateway's lease moves as an online entry's
    // would: from the lease's row, or the pool's when that is empty; with
    // both empty the venue held more than its capacity.
    " lease AS (UPDATE qelm_lease SET places = places - 1, taken = taken + 1 WHERE $14::boolean AND gateway = $15"
    "  AND places > 0 AND EXISTS (SELECT 1 FROM adm) RETURNING 1),"
    " pooled AS (UPDATE qelm_capacity SET pool = pool - 1, taken = taken + 1 WHERE $14::boolean AND id = 1"
    "  AND pool > 0 AND EXISTS (SELECT 1 FROM adm) AND NOT EXISTS (SELECT 1 FROM lease) RETURNING 1),"
    " overfull AS (INSERT INTO qelm_conflict (day, match_key, code, first_nonce, second_nonce, rule)"
    "  SELECT $3::date, $1, $2, '', $4, 'capacity' FROM adm WHERE $14::boolean AND NOT EXISTS (SELECT 1 FROM lease)"
    "  AND NOT EXISTS (SELECT 1 FROM pooled) AND NOT EXISTS (SELECT 1 FROM conflict) RETURNING 1)"
    " SELECT EXISTS (SELECT 1 FROM adm) AS recorded,"
    " EXISTS (SELECT 1 FROM conflict) OR EXISTS (SELECT 1 FROM overfull) AS conflict,"
    " CASE WHEN EXISTS (SELECT 1 FROM overfull) THEN 'capacity' ELSE '' END AS rule";

// What the admission did is undone: a code it took is valid again (and the
// other gateways told so through the list changes), its used row goes, a code
// it gave back is taken again. The row stays, marked.
const char* const kAnnul =
    "WITH a AS (UPDATE qelm_admission SET annulled = true WHERE nonce = $1 AND NOT annulled"
    "  RETURNING day, kind, code, match_key, took, gave_back, placed),"
    // A place the entry still holds goes back; an annulled row holds none.
    " freed AS (UPDATE qelm_capacity SET pool = pool + 1, taken = taken - 1 WHERE id = 1"
    "  AND EXISTS (SELECT 1 FROM a WHERE placed AND kind <> 'exit') RETURNING 1),"
    " unused AS (DELETE FROM qelm_used u USING a WHERE a.kind = 'entry' AND u.day = a.day"
    "  AND u.match_key = a.match_key AND u.nonce = $1),"
    " revalid AS (INSERT INTO qelm_valid (match_key, code) SELECT match_key, code FROM a WHERE took"
    "  ON CONFLICT (match_key) DO NOTHING RETURNING match_key, code),"
    " retaken AS (DELETE FROM qelm_valid v USING a WHERE a.gave_back AND v.match_key = a.match_key"
    "  RETURNING v.match_key, v.code),"
    " reused AS (INSERT INTO qelm_used (day, match_key, code, nonce) SELECT day, match_key, code, $1 FROM a"
    "  WHERE gave_back ON CONFLICT (day, match_key) DO NOTHING),"
    " told AS (INSERT INTO qelm_list_change (list, added, code, match_key)"
    "  SELECT 'valid', true, code, match_key FROM revalid"
    "  UNION ALL SELECT 'valid', false, code, match_key FROM retaken)"
    " SELECT EXISTS (SELECT 1 FROM a) AS annulled, EXISTS (SELECT 1 FROM freed) AS place_freed";

const char* const kMarkUsedImports =
    "WITH marked AS (UPDATE qelm_import i SET used = true WHERE i.list = $1::integer"
    "  AND NOT EXISTS (SELECT 1 FROM qelm_valid v WHERE v.match_key = i.match_key)"
    "  AND EXISTS (" QELM_TAKEN_FOR_GOOD("i.match_key") ") RETURNING i.match_key)"
    " SELECT count(DISTINCT match_key) FROM marked";

#undef QELM_TAKEN_FOR_GOOD

const char* const kForgetUsedImports =
    "DELETE FROM qelm_used u USING qelm_import i WHERE i.list = $1::integer AND i.used AND u.match_key = i.match_key";

const char* const kLockListChanges = "LOCK TABLE qelm_list_change IN SHARE ROW EXCLUSIVE MODE";

const char* const kValidCodes = "SELECT code FROM qelm_valid ORDER BY seq";
const char* const kCardCodes = "SELECT code FROM qelm_card ORDER BY seq";
const char* const kUsedCodes = "SELECT code FROM qelm_used WHERE day = $1::date ORDER BY seq";

const char* const kCounters =
    "SELECT (SELECT generation FROM qelm_lists WHERE id = 1) AS generation,"
    " (SELECT coalesce(max(id), 0) FROM qelm_admission) AS last_id,"
    " (SELECT coalesce(max(seq), 0) FROM qelm_list_change) AS list_seq,"
    " (SELECT coalesce(max(seq), 0) FROM qelm_ticket) AS ticket_seq,"
    // The types and the capacity are few: their text is their mark.
    " md5((SELECT capacity FROM qelm_capacity WHERE id = 1)::text || coalesce((SELECT string_agg(t::text, ','"
    "  ORDER BY t.name) FROM qelm_ticket_type t), '')) AS types_mark";

const char* const kListChangesSince =
    "SELECT seq, list, added, encode(code, 'hex') AS code FROM qelm_list_change WHERE seq > $1::bigint"
    " ORDER BY seq LIMIT $2::integer";

const char* const kChangesSince =
    "SELECT id, kind, encode(code, 'hex') AS code, took, gave_back, extract(epoch FROM at)::float8 AS at"
    " FROM qelm_admission"
    " WHERE day = $1::date AND id > $2::bigint AND gateway <> $3 AND NOT annulled ORDER BY id";

const char* const kInside =
    "SELECT coalesce(sum(CASE WHEN kind = 'exit' THEN -1 ELSE 1 END), 0) AS inside FROM qelm_admission"
    " WHERE day = $1::date AND NOT annulled";

const char* const kSeen =
    "INSERT INTO qelm_gateway (name, last_seen, gate_no, instance) VALUES ($1, now(), $2, $3)"
    " ON CONFLICT (name) DO UPDATE SET last_seen = excluded.last_seen, gate_no = excluded.gate_no,"
    " instance = excluded.instance";

const char* const kLookAlikes =
    "SELECT name, gate_no, name = $1 AS same_identity FROM qelm_gateway"
    " WHERE last_seen > now() - interval '30 seconds'"
    " AND ((name <> $1 AND gate_no = $2) OR (name = $1 AND instance <> $3)) ORDER BY name";

namespace {

using Kind = VenueDecision::Kind;

bool isTrue(const QByteArray* f) { return f && (*f == "t" || *f == "true"); }

std::optional<bool> flagOf(const PgRows& rows, size_t row, QByteArrayView name) {
    const QByteArray* f = rows.field(row, name);
    if (!f || (*f != "t" && *f != "f"))
        return std::nullopt;
    return *f == "t";
}

std::optional<qint64> numberOf(const PgRows& rows, size_t row, QByteArrayView name) {
    const QByteArray* f = rows.field(row, name);
    bool ok = false;
    const qint64 n = f ? f->toLongLong(&ok) : 0;
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

QByteArray yesNo(bool on) { return on ? "true" : "false"; }

// One boolean column in each of `count` rows.
std::optional<std::vector<bool>> flagsOf(const PgRows& rows, size_t count, QByteArrayView name) {
    if (!rows.result || rows.rows.size() != count)
        return std::nullopt;
    std::vector<bool> flags;
    for (size_t i = 0; i < count; ++i) {
        const auto f = flagOf(rows, i, name);
        if (!f)
            return std::nullopt;
        flags.push_back(*f);
    }
    return flags;
}

}  // namespace

const char* decisionSql(const VenueDecision& d, bool limited) {
    switch (d.kind) {
    case Kind::Card:
        return kCard;
    case Kind::Exit:
        return d.multi ? kMultiExit : kExit;
    case Kind::Entry:
        break;
    }
    return d.staff ? kStaffEntry : limited ? kPlacedEntry : kEntry;
}

std::vector<PgValue> decisionParams(const VenueDecision& d, const Recorder& by) {
    return {PgValue::raw(matchkey::key(d.code)),
            PgValue::raw(d.code),
            PgValue::text(d.day),
            PgValue::text(d.nonce),
            PgValue::text(d.at),
            PgValue::text(by.identity),
            PgValue::text(d.gate == 0 ? QByteArray() : QByteArray(1, d.gate)),
            PgValue::text(gbk::toUtf8(d.serial)),
            PgValue::text(by.gateNo)};
}

bool takesPlace(const VenueDecision& d, bool limited) {
    return d.kind == Kind::Card || (d.kind == Kind::Entry && !d.staff && limited);
}

std::vector<PgValue> decisionParams(const VenueDecision& d, const Recorder& by, const Placing& placing) {
    std::vector<PgValue> params = decisionParams(d, by);
    if (takesPlace(d, placing.limited)) {
        params.push_back(PgValue::text(QByteArray::number(placing.lowMark)));
        params.push_back(PgValue::text(yesNo(placing.fromPool)));
    }
    return params;
}

std::optional<DecisionAnswer> readDecision(const PgRows& rows) {
    if (!rows.result || rows.rows.size() != 1)
        return std::nullopt;
    const auto admitted = flagOf(rows, 0, "admitted");
    if (!admitted)
        return std::nullopt;
    return DecisionAnswer{*admitted,
                          isTrue(rows.field(0, "used_before")),
                          isTrue(rows.field(0, "valid_before")),
                          isTrue(rows.field(0, "no_place")),
                          isTrue(rows.field(0, "top_up")),
                          isTrue(rows.field(0, "ticket")),
                          isTrue(rows.field(0, "limited"))};
}

std::vector<PgValue> uploadParams(const VenueDecision& d, const Recorder& by) {
    std::vector<PgValue> params = decisionParams(d, by);
    params.push_back(PgValue::text(VenueDecision::kindName(d.kind)));
    params.push_back(PgValue::text(yesNo(d.took)));
    params.push_back(PgValue::text(yesNo(d.gaveBack)));
    params.push_back(PgValue::text(yesNo(d.staff)));
    params.push_back(PgValue::text(yesNo(d.placed)));
    params.push_back(PgValue::text(ticketsql::leaseOf(by.identity, d.gate)));
    return params;
}

std::optional<std::vector<UploadAnswer>> readUploads(const PgRows& rows, size_t count) {
    const auto recorded = flagsOf(rows, count, "recorded");
    const auto conflicts = flagsOf(rows, count, "conflict");
    if (!recorded || !conflicts)
        return std::nullopt;
    std::vector<UploadAnswer> answers;
    for (size_t i = 0; i < count; ++i) {
        const QByteArray* rule = rows.field(i, "rule");
        if (!rule)
            return std::nullopt;
        answers.push_back({(*recorded)[i], (*conflicts)[i], *rule});
    }
    return answers;
}

std::vector<PgValue> annulParams(const VenueDecision& d) { return {PgValue::text(d.nonce)}; }

std::optional<std::vector<AnnulAnswer>> readAnnuls(const PgRows& rows, size_t count) {
    const auto annulled = flagsOf(rows, count, "annulled");
    if (!annulled)
        return std::nullopt;
    std::vector<AnnulAnswer> answers;
    for (const bool a : *annulled)
        answers.push_back({a});
    return answers;
}

std::optional<std::vector<QByteArray>> readCodes(const PgRows& rows) {
    if (!rows.result || (!rows.rows.empty() && !rows.field(0, "code")))
        return std::nullopt;
    std::vector<QByteArray> codes;
    codes.reserve(rows.rows.size());
    for (size_t i = 0; i < rows.rows.size(); ++i)
        codes.push_back(*rows.field(i, "code"));
    return codes;
}

std::optional<Counters> readCounters(const PgRows& rows) {
    if (!rows.result || rows.rows.size() != 1)
        return std::nullopt;
    const auto generation = numberOf(rows, 0, "generation");
    const auto lastId = numberOf(rows, 0, "last_id");
    const auto listSeq = numberOf(rows, 0, "list_seq");
    const auto ticketSeq = numberOf(rows, 0, "ticket_seq");
    const QByteArray* typesMark = rows.field(0, "types_mark");
    if (!generation || !lastId || !listSeq || !ticketSeq || !typesMark)
        return std::nullopt;
    return Counters{*generation, *lastId, *listSeq, *ticketSeq, *typesMark};
}

std::vector<PgValue> listChangesParams(qint64 afterSeq, qint64 atMost) {
    return {PgValue::text(QByteArray::number(afterSeq)), PgValue::text(QByteArray::number(atMost))};
}

std::optional<std::vector<ListChange>> readListChanges(const PgRows& rows) {
    if (!rows.result)
        return std::nullopt;
    std::vector<ListChange> changes;
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        const auto seq = numberOf(rows, i, "seq");
        const QByteArray* list = rows.field(i, "list");
        const auto added = flagOf(rows, i, "added");
        const QByteArray* code = rows.field(i, "code");
        if (!seq || !list || (*list != "valid" && *list != "card") || !added || !code)
            return std::nullopt;
        changes.push_back({*seq, *list == "card" ? ListChange::List::Card : ListChange::List::Valid, *added,
                           QByteArray::fromHex(*code)});
    }
    return changes;
}

std::vector<PgValue> changesParams(const QByteArray& day, qint64 afterId, const Recorder& by) {
    return {PgValue::text(day), PgValue::text(QByteArray::number(afterId)), PgValue::text(by.identity)};
}

std::optional<std::vector<Change>> readChanges(const PgRows& rows) {
    if (!rows.result)
        return std::nullopt;
    std::vector<Change> changes;
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        const auto id = numberOf(rows, i, "id");
        const QByteArray* kind = rows.field(i, "kind");
        const QByteArray* code = rows.field(i, "code");
        const auto took = flagOf(rows, i, "took");
        const auto gaveBack = flagOf(rows, i, "gave_back");
        const QByteArray* at = rows.field(i, "at");
        bool timed = false;
        const double seconds = at ? at->toDouble(&timed) : 0;
        if (!id || !kind || !code || !took || !gaveBack || !timed)
            return std::nullopt;
        const Kind k = *kind == "exit" ? Kind::Exit : *kind == "card" ? Kind::Card : Kind::Entry;
        changes.push_back({*id, k, QByteArray::fromHex(*code), *took, *gaveBack,
                           QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000))});
    }
    return changes;
}

std::optional<qint64> readInside(const PgRows& rows) {
    if (!rows.result || rows.rows.size() != 1)
        return std::nullopt;
    return numberOf(rows, 0, "inside");
}

std::vector<PgValue> seenParams(const Recorder& by, const QByteArray& instance) {
    return {PgValue::text(by.identity), PgValue::text(by.gateNo), PgValue::text(instance)};
}

std::optional<std::vector<LookAlike>> readLookAlikes(const PgRows& rows) {
    if (!rows.result)
        return std::nullopt;
    std::vector<LookAlike> found;
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        const QByteArray* name = rows.field(i, "name");
        const QByteArray* gateNo = rows.field(i, "gate_no");
        const auto same = flagOf(rows, i, "same_identity");
        if (!name || !gateNo || !same)
            return std::nullopt;
        found.push_back({*name, *gateNo, *same});
    }
    return found;
}

}  // namespace venuesql
