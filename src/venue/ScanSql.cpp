/*
 * Turns scan records into a batch insert for the venue store or into lines of a text file, and
 * turns rows from the store into gateways, entry counts, refusals and conflicts. ScanRecorder
 * queues records, sends them with recordBatch, writes them to its file with lineOf and takes them
 * back at the next start with parse. The read functions look columns up by name, so an alias
 * changed in a query must change in its reader too. They return nothing when the rows can't be
 * read, which differs from an empty list.
 */
#include "venue/ScanSql.h"

#include "core/admission/MatchKey.h"
#include "core/text/Gbk.h"
#include "venue/TicketSql.h"

#include <QList>

namespace scansql {

// One array a column, unnested into rows: the server reads an array literal
// in a third of the time that it took to split and decode the lines of one
// text parameter.
const char* const kRecordScans =
    "INSERT INTO qelm_scan (nonce, day, at, gateway, gate_no, gate, serial, kind, code, match_key, result,"
    " message, decided, rule) SELECT * FROM unnest($1::text[], $2::date[], $3::timestamptz[], $4::text[],"
    " $5::text[], $6::text[], $7::text[], $8::text[], $9::bytea[], $10::bytea[], $11::smallint[], $12::bytea[],"
    " $13::text[], $14::text[]) AS batch (nonce, day)"
    // A day that prune removed is not recorded again.
    " WHERE NOT EXISTS (SELECT 1 FROM qelm_pruned WHERE first_kept > batch.day)"
    " ON CONFLICT (nonce) DO NOTHING";

// The gateway's row must already be there: for an unknown name the update changes nothing and
// still succeeds.
const char* const kGatesOnline = "UPDATE qelm_gateway SET gates_online = $2::integer WHERE name = $1";

// Whether a gateway is online is worked out with the server's clock, so the reader's own clock
// plays no part in it. readGateways depends on these aliases.
const char* const kGateways =
    "SELECT name, gate_no, gates_online, (extract(epoch FROM last_seen) * 1000)::bigint AS seen_ms,"
    " last_seen > now() - interval '30 seconds' AS online FROM qelm_gateway ORDER BY name";

// Counts entries by whole minutes of age: one made 150 seconds ago falls under ago 2. The day
// condition only narrows to yesterday and today, the condition on at sets the exact hour. A minute
// without entries gives no row; readEntriesPerMinute fills it with 0.
const char* const kEntriesPerMinute =
    "SELECT floor(extract(epoch FROM now() - at) / 60)::integer AS ago, count(*) AS entries FROM qelm_admission"
    " WHERE day >= (now() - interval '1 day')::date AND at > now() - interval '1 hour'"
    " AND kind IN ('entry', 'card') AND NOT annulled GROUP BY 1";

// Groups by rule and message together, so one rule with two different messages gives two rows. The
// message travels as hex because it is raw bytes, and readRefusals decodes it. Equal counts are
// ordered by rule, then message, which keeps the list steady between calls.
const char* const kRefusalsOfDay =
    "SELECT rule, encode(message, 'hex') AS message, count(*) AS scans FROM qelm_scan"
    " WHERE day = $1::date AND result <> 0 GROUP BY 1, 2 ORDER BY 3 DESC, 1, 2";

// Selects one admission's columns under a prefix: side "first" with alias "f" gives first_gateway,
// first_gate, first_at_ms and first_offline. sideOf builds the same names from its side argument.
// Both arguments must be string literals, since they are joined with the text around them.
#define QELM_SIDE(side, a)                                                                                   \
    " " a ".gateway AS " side "_gateway, " a ".gate AS " side "_gate, (extract(epoch FROM " a ".at) * 1000)::bigint" \
    " AS " side "_at_ms, " a ".offline AS " side "_offline"

// Left joins keep a conflict in the list when one or both of its admissions are gone.
const char* const kConflictsOfDay =
    "SELECT encode(c.code, 'hex') AS code," QELM_SIDE("first", "f") "," QELM_SIDE("second", "s")
    " FROM qelm_conflict c LEFT JOIN qelm_admission f ON f.nonce = c.first_nonce"
    " LEFT JOIN qelm_admission s ON s.nonce = c.second_nonce WHERE c.day = $1::date ORDER BY c.id";

#undef QELM_SIDE

namespace {

// Must equal the number of placeholders in kRecordScans. A value left out of the fields in
// recordsParams would still compile and send an empty text in the last column.
constexpr size_t kColumns = 14;

// One element of an array literal, quoted: a quote or a backslash in it escaped.
void appendElement(QByteArray& array, const QByteArray& text) {
    // The array starts as a lone brace, so a size above 1 means that an element precedes this one
    // and a comma is due. The quotes also let an empty text through as an element and keep the
    // word NULL from being read as a null.
    array += array.size() > 1 ? ",\"" : "\"";
    for (const char c : text) {
        // A bytea field \x41 is sent as \\x41; the array parser takes one backslash off before the
        // value is read as bytea.
        if (c == '"' || c == '\\')
            array += '\\';
        array += c;
    }
    array += '"';
}

}  // namespace

// Takes the first `count` records, or as many as there are, from the front of the queue:
// ScanRecorder erases that same number from the front once the batch succeeds. With no records
// every array is {} and the insert adds no rows.
std::vector<PgValue> recordsParams(const std::deque<ScanRecord>& records, size_t count) {
    std::vector<QByteArray> columns(kColumns, QByteArray("{"));
    for (size_t i = 0; i < count && i < records.size(); ++i) {
        const ScanRecord& r = records[i];
        const VenueDecision& d = r.scan;
        // In kRecordScans' order; bytea columns in their hex form.
        const QByteArray fields[kColumns] = {d.nonce,
                                             d.day,
                                             d.at,
                                             r.by.identity,
                                             r.by.gateNo,
                                             d.gate == 0 ? QByteArray() : QByteArray(1, d.gate),
                                             gbk::toUtf8(d.serial),
                                             VenueDecision::kindName(d.kind),
                                             "\\x" + d.code.toHex(),
                                             "\\x" + matchkey::key(d.code).toHex(),
                                             QByteArray::number(r.result),
                                             "\\x" + r.message.toHex(),
                                             r.decided,
                                             r.rule};
        // Each record adds one element to every column, so the arrays stay equally long and
        // position i belongs to record i in all of them. unnest would fill a shorter array with
        // nulls.
        for (size_t c = 0; c < kColumns; ++c)
            appendElement(columns[c], fields[c]);
    }
    std::vector<PgValue> params;
    for (QByteArray& column : columns)
        params.push_back(PgValue::text(column + '}'));
    return params;
}

// Both statements must run in one transaction, because SET LOCAL ends with it. The commit then
// doesn't wait for the log to reach the disk, so a server crash can lose a batch already reported
// as done. A failed batch is sent again even if it did commit: rows whose nonce is already there
// are skipped.
std::vector<PgStatement> recordBatch(const std::deque<ScanRecord>& records, size_t count) {
    return {{"SET LOCAL synchronous_commit = off", {}}, {kRecordScans, recordsParams(records, count)}};
}

namespace {

// One fewer than kColumns: the match key isn't written, as recordsParams derives it from the code
// again.
constexpr int kFields = 13;

std::optional<VenueDecision::Kind> kindOf(const QByteArray& name) {
    for (const auto kind : {VenueDecision::Kind::Entry, VenueDecision::Kind::Exit, VenueDecision::Kind::Card})
        if (VenueDecision::kindName(kind) == name)
            return kind;
    return std::nullopt;
}

// Nothing for a missing column or a text that isn't a whole number, so a real 0 stays distinct
// from a failed read.
std::optional<qint64> numberOf(const QByteArray* f) {
    bool ok = false;
    const qint64 n = f ? f->toLongLong(&ok) : 0;
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// PostgreSQL writes a boolean as t or f in text form; other texts give nothing rather than false.
std::optional<bool> flagOf(const QByteArray* f) {
    if (!f || (*f != "t" && *f != "f"))
        return std::nullopt;
    return *f == "t";
}

QDateTime timeOf(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms); }

// One side of a conflict; nothing when its admission is not in the store (pruned).
std::optional<Admission> sideOf(const PgRows& rows, size_t row, const QByteArray& side) {
    const QByteArray* gateway = rows.field(row, side + "_gateway");
    const QByteArray* gate = rows.field(row, side + "_gate");
    const auto at = numberOf(rows.field(row, side + "_at_ms"));
    const auto offline = flagOf(rows.field(row, side + "_offline"));
    if (!gateway || !gate || !at || !offline)
        return std::nullopt;
    return Admission{*gateway, *gate, timeOf(*at), *offline};
}

}  // namespace

// The order of the fields is the file's format and parse reads them by position. It isn't the
// order of kRecordScans: here the time comes before the day.
QByteArray lineOf(const ScanRecord& r) {
    // Every field in hex: codes, messages and serials are 8-bit texts that may hold a tab.
    const QByteArray fields[kFields] = {r.scan.nonce,
                                        r.scan.at,
                                        r.scan.day,
                                        VenueDecision::kindName(r.scan.kind),
                                        r.scan.gate == 0 ? QByteArray() : QByteArray(1, r.scan.gate),
                                        r.scan.serial,
                                        r.scan.code,
                                        r.by.identity,
                                        r.by.gateNo,
                                        QByteArray::number(r.result),
                                        r.message,
                                        r.decided,
                                        r.rule};
    QByteArray line;
    for (const QByteArray& f : fields)
        line += f.toHex() + '\t';
    // The tab behind the last field becomes the line end, which leaves 12 tabs between the 13
    // fields.
    line.back() = '\n';
    return line;
}

std::optional<ScanRecord> parse(QByteArrayView line) {
    // Only the line end goes: a last field may be empty.
    QByteArray text = line.toByteArray();
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    const QList<QByteArray> hex = text.split('\t');
    // A line that breaks off before its last tab has too few fields and is refused here.
    if (hex.size() != kFields)
        return std::nullopt;
    QList<QByteArray> f;
    for (const QByteArray& h : hex)
        f.push_back(QByteArray::fromHex(h));
    const auto kind = kindOf(f[3]);
    bool resultRead = false;
    const int result = f[9].toInt(&resultRead);
    // The nonce is what keeps a record from being stored twice, so a line without one is refused.
    // The gate is a single byte or empty, and empty stands for gate 0, as lineOf writes it.
    if (f[0].isEmpty() || !kind || f[4].size() > 1 || !resultRead)
        return std::nullopt;
    ScanRecord r;
    r.scan.nonce = f[0];
    r.scan.at = f[1];
    r.scan.day = f[2];
    r.scan.kind = *kind;
    r.scan.gate = f[4].isEmpty() ? '\0' : f[4][0];
    r.scan.serial = f[5];
    r.scan.code = f[6];
    r.by = {f[7], f[8]};
    r.result = result;
    r.message = f[10];
    r.decided = f[11];
    r.rule = f[12];
    return r;
}

std::optional<VenueBoard::Places> readPlaces(const PgRows& rows) {
    const auto c = ticketsql::readCapacity(rows);
    if (!c)
        return std::nullopt;
    // The third number is a sum: a pool of 30 with 10 leased gives 40.
    return VenueBoard::Places{c->capacity, c->taken, c->pool + c->leased};
}

std::optional<std::vector<Gateway>> readGateways(const PgRows& rows) {
    if (!rows.result)
        return std::nullopt;
    std::vector<Gateway> gateways;
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        const QByteArray* name = rows.field(i, "name");
        const QByteArray* gateNo = rows.field(i, "gate_no");
        const auto gates = numberOf(rows.field(i, "gates_online"));
        const auto seen = numberOf(rows.field(i, "seen_ms"));
        const auto online = flagOf(rows.field(i, "online"));
        // One unreadable row gives up the whole list, so a caller never gets a list with gateways
        // silently left out.
        if (!name || !gateNo || !gates || !seen || !online)
            return std::nullopt;
        gateways.push_back({*name, *gateNo, static_cast<int>(*gates), timeOf(*seen), *online});
    }
    return gateways;
}

std::optional<std::vector<qint64>> readEntriesPerMinute(const PgRows& rows) {
    if (!rows.result)
        return std::nullopt;
    std::vector<qint64> perMinute(60, 0);
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        const auto ago = numberOf(rows.field(i, "ago"));
        const auto entries = numberOf(rows.field(i, "entries"));
        if (!ago || !entries)
            return std::nullopt;
        // The oldest minute comes first: ago 59 goes to index 0 and ago 0 to index 59. An entry
        // timed ahead of the server's clock has a negative ago and is left out; the check also
        // keeps the index inside the 60 slots.
        if (*ago >= 0 && *ago < 60)
            perMinute[static_cast<size_t>(59 - *ago)] += *entries;
    }
    return perMinute;
}

std::optional<std::vector<Refusals>> readRefusals(const PgRows& rows) {
    if (!rows.result)
        return std::nullopt;
    std::vector<Refusals> refusals;
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        const QByteArray* rule = rows.field(i, "rule");
        const QByteArray* message = rows.field(i, "message");
        const auto scans = numberOf(rows.field(i, "scans"));
        if (!rule || !message || !scans)
            return std::nullopt;
        // A refusal without a rule goes by its message, converted from GBK and trimmed; otherwise
        // the message is dropped. Rows aren't merged, so a rule with several messages appears
        // several times.
        refusals.push_back(
            {rule->isEmpty() ? gbk::toUtf8(QByteArray::fromHex(*message)).trimmed() : *rule, *scans});
    }
    return refusals;
}

std::optional<std::vector<Conflict>> readConflicts(const PgRows& rows) {
    if (!rows.result)
        return std::nullopt;
    std::vector<Conflict> conflicts;
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        const QByteArray* code = rows.field(i, "code");
        if (!code)
            return std::nullopt;
        // A side that can't be read stays empty and the conflict is still listed; only a missing
        // code column fails the whole read.
        conflicts.push_back({QByteArray::fromHex(*code), sideOf(rows, i, "first"), sideOf(rows, i, "second")});
    }
    return conflicts;
}

}  // namespace scansql
