#include "venue/VenueSql.h"

namespace venuesql {

const char* const kReadVersion = "SELECT version FROM qelm_schema WHERE id = 1";

const char* const kBootstrap =
    "CREATE TABLE IF NOT EXISTS qelm_schema (id integer PRIMARY KEY, version integer NOT NULL);"
    "INSERT INTO qelm_schema (id, version) VALUES (1, 0) ON CONFLICT (id) DO NOTHING;";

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
    };
    return steps;
}

QByteArray finishUpgrade(int to) {
    return "UPDATE qelm_schema SET version = " + QByteArray::number(to) + " WHERE id = 1; COMMIT;";
}

// The admission row of a decision, given a one-row source named src.
#define QELM_ADMISSION(kind, took, gaveBack)                                                          \
    "INSERT INTO qelm_admission (nonce, day, at, gateway, gate, serial, kind, code, match_key, took, gave_back)" \
    " SELECT $4, $3::date, $5::timestamptz, $6, $7, $8, '" kind "', $2, $1, " took ", " gaveBack " FROM src" \
    " ON CONFLICT (nonce) DO NOTHING"

const char* const kEntry =
    "WITH src AS (DELETE FROM qelm_valid WHERE match_key = $1"
    "  AND NOT EXISTS (SELECT 1 FROM qelm_used WHERE day = $3::date AND match_key = $1) RETURNING 1),"
    " used AS (INSERT INTO qelm_used (day, match_key, code, nonce) SELECT $3::date, $1, $2, $4 FROM src"
    "  ON CONFLICT (day, match_key) DO NOTHING),"
    " adm AS (" QELM_ADMISSION("entry", "true", "false") ")"
    " SELECT (SELECT count(*) FROM src),"
    " (SELECT count(*) FROM qelm_used WHERE day = $3::date AND match_key = $1),"
    " (SELECT count(*) FROM qelm_valid WHERE match_key = $1)";

const char* const kStaffEntry =
    "WITH src AS (SELECT 1 FROM qelm_valid WHERE match_key = $1),"
    " used AS (INSERT INTO qelm_used (day, match_key, code, nonce) SELECT $3::date, $1, $2, $4 FROM src"
    "  ON CONFLICT (day, match_key) DO NOTHING),"
    " adm AS (" QELM_ADMISSION("entry", "false", "false") ")"
    " SELECT count(*) FROM src";

const char* const kExit =
    "WITH src AS (SELECT 1 FROM qelm_used WHERE day = $3::date AND match_key = $1),"
    " adm AS (" QELM_ADMISSION("exit", "false", "false") ")"
    " SELECT count(*) FROM src";

const char* const kMultiExit =
    "WITH src AS (DELETE FROM qelm_used WHERE day = $3::date AND match_key = $1 RETURNING 1),"
    " back AS (INSERT INTO qelm_valid (match_key, code) SELECT $1, $2 FROM src ON CONFLICT (match_key) DO NOTHING),"
    " adm AS (" QELM_ADMISSION("exit", "false", "true") ")"
    " SELECT count(*) FROM src";

const char* const kCard =
    "WITH src AS (SELECT 1 FROM qelm_card WHERE match_key = $1),"
    " adm AS (" QELM_ADMISSION("card", "false", "false") ")"
    " SELECT count(*) FROM src";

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
    "  (nonce, day, at, gateway, gate, serial, kind, code, match_key, took, gave_back, offline)"
    "  VALUES ($4, $3::date, $5::timestamptz, $6, $7, $8, $9, $2, $1, $10::boolean, $11::boolean, true)"
    "  ON CONFLICT (nonce) DO NOTHING RETURNING 1),"
    // The update changes nothing; it returns the used row that stands, which
    // is another admission's when its nonce differs. It also waits for an
    // upload of the same code under way elsewhere, which a look at the table
    // would not see.
    " used AS (INSERT INTO qelm_used (day, match_key, code, nonce) SELECT $3::date, $1, $2, $4 FROM adm"
    "  WHERE $9 = 'entry' ON CONFLICT (day, match_key) DO UPDATE SET nonce = qelm_used.nonce RETURNING nonce),"
    // An entry that took a code no longer valid because another day's
    // admission took it for good entered twice too.
    " earlier AS (SELECT nonce FROM (" QELM_TAKEN_FOR_GOOD("$1") ") t WHERE $10::boolean"
    "  AND t.day <> $3::date AND EXISTS (SELECT 1 FROM adm)"
    "  AND NOT EXISTS (SELECT 1 FROM qelm_valid WHERE match_key = $1) ORDER BY t.id DESC LIMIT 1),"
    " conflict AS (INSERT INTO qelm_conflict (day, match_key, code, first_nonce, second_nonce)"
    "  SELECT $3::date, $1, $2, first, $4 FROM (SELECT nonce AS first, 0 AS rank FROM used WHERE nonce <> $4"
    "  UNION ALL SELECT nonce, 1 FROM earlier ORDER BY rank LIMIT 1) f WHERE NOT $12::boolean RETURNING 1),"
    " taken AS (DELETE FROM qelm_valid WHERE match_key = $1 AND $10::boolean AND EXISTS (SELECT 1 FROM adm)),"
    " gone AS (DELETE FROM qelm_used WHERE day = $3::date AND match_key = $1 AND $11::boolean"
    "  AND EXISTS (SELECT 1 FROM adm) RETURNING 1),"
    " back AS (INSERT INTO qelm_valid (match_key, code) SELECT $1, $2 FROM gone ON CONFLICT (match_key) DO NOTHING)"
    " SELECT (SELECT count(*) FROM adm), (SELECT count(*) FROM conflict)";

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
    "SELECT (SELECT generation FROM qelm_lists WHERE id = 1), (SELECT coalesce(max(id), 0) FROM qelm_admission),"
    " (SELECT coalesce(max(seq), 0) FROM qelm_list_change) AS list_seq";

const char* const kListChangesSince =
    "SELECT seq, list, added, code FROM qelm_list_change WHERE seq > $1::bigint ORDER BY seq LIMIT $2::integer";

const char* const kChangesSince =
    "SELECT id, kind, code, took, gave_back FROM qelm_admission"
    " WHERE day = $1::date AND id > $2::bigint AND gateway <> $3 ORDER BY id";

const char* const kInside =
    "SELECT coalesce(sum(CASE WHEN kind = 'exit' THEN -1 ELSE 1 END), 0) FROM qelm_admission WHERE day = $1::date";

const char* const kSeen =
    "INSERT INTO qelm_gateway (name, last_seen) VALUES ($1, now())"
    " ON CONFLICT (name) DO UPDATE SET last_seen = excluded.last_seen";

}  // namespace venuesql
