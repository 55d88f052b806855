#include "VenueRecords.h"

#include "Database.h"
#include "VenueTool.h"

#include "core/admission/MatchKey.h"
#include "core/text/Gbk.h"
#include "venue/ScanSql.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QTimeZone>

#include <map>

namespace venuerecords {
namespace {

using Json = nlohmann::ordered_json;

// Every scan: the admissions (which hold no display text: an admission's is
// the gate's greeting) and the scans on record beside them. `%1` filters both.
constexpr char kScans[] =
    "SELECT to_char(at, 'YYYY-MM-DD\"T\"HH24:MI:SS.MSTZH:TZM'), gateway, gate_no, gate, serial, kind,"
    " encode(code, 'hex'), result, encode(message, 'hex'), decided, annulled, rule, nonce FROM ("
    " SELECT at, day, match_key, gateway, gate_no, gate, serial, kind, code, 0 AS result,"
    "  convert_to(CASE kind WHEN 'exit' THEN 'Thank you, bye !' ELSE 'Have a good time' END, 'UTF8') AS message,"
    "  CASE WHEN offline THEN 'offline' ELSE 'online' END AS decided, annulled, '' AS rule, nonce"
    "  FROM qelm_admission WHERE %1"
    " UNION ALL SELECT at, day, match_key, gateway, gate_no, gate, serial, kind, code, result, message, decided,"
    "  false, rule, nonce FROM qelm_scan WHERE %1) s ORDER BY at, nonce";

const char* const kScanColumns[] = {"time",   "gateway", "gate_no", "gate",     "serial", "kind", "code",
                                    "result", "message", "decided", "annulled", "rule",   "nonce"};
constexpr size_t kScanFields = std::size(kScanColumns);

// The gateways' 8-bit texts, hex in the answer, for a person.
std::string textOf(const QByteArray& hex) {
    QByteArray bytes = QByteArray::fromHex(hex);
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return gbk::toUtf8(bytes).toStdString();
}

std::string str(const QByteArray& utf8) { return QString::fromUtf8(utf8).toStdString(); }

// One scan's fields as a person reads them, in kScanColumns order.
std::vector<std::string> scanFields(const std::vector<QByteArray>& row) {
    std::vector<std::string> f;
    for (size_t i = 0; i < kScanFields; ++i)
        f.push_back(i == 6 || i == 8 ? textOf(row[i]) : str(row[i]));
    f[10] = row[10] == "t" ? "true" : "false";
    return f;
}

std::string csvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += csvField(fields[i]);
    }
    return line + "\r\n";
}

std::string csvOf(const Database::Rows& rows) {
    std::string out = csvLine(std::vector<std::string>(std::begin(kScanColumns), std::end(kScanColumns)));
    for (const auto& row : rows)
        out += csvLine(scanFields(row));
    return out;
}

Json jsonOf(const Database::Rows& rows) {
    Json all = Json::array();
    for (const auto& row : rows) {
        const std::vector<std::string> f = scanFields(row);
        Json o;
        for (size_t i = 0; i < kScanFields; ++i)
            if (i == 7)
                o[kScanColumns[i]] = std::stoi(f[i]);
            else if (i == 10)
                o[kScanColumns[i]] = f[i] == "true";
            else
                o[kScanColumns[i]] = f[i];
        o["offline"] = f[9] == "offline";
        all.push_back(std::move(o));
    }
    return all;
}

QByteArray dayText(const QDate& day) { return day.toString(Qt::ISODate).toLatin1(); }

// The session shows times in this tool's zone, as the gateways keep their days.
Result ready(Database& db) {
    if (Result r = venuetool::checkSchema(db); !r)
        return r;
    // A zone the server does not know leaves the server's own.
    if (const QByteArray zone = QTimeZone::systemTimeZoneId(); !zone.isEmpty())
        (void)db.exec("SELECT set_config('TimeZone', $1, false)", {zone});
    return Result::success();
}

QByteArray scansWhere(const char* filter) { return QString::fromLatin1(kScans).arg(QLatin1String(filter)).toUtf8(); }

std::string localTime(const QByteArray& ms) {
    return QDateTime::fromMSecsSinceEpoch(ms.toLongLong()).toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
        .toString(Qt::ISODateWithMs)
        .toStdString();
}

// The group expression of each report kind over a scan or an admission `a`;
// the gate is a gateway's letter. By type the ticket's type is joined in:
// cards, and codes that are no typed ticket, are groups of their own.
struct Grouping {
    const char* group;
    const char* join = "";
};
Grouping groupingOf(By by) {
    switch (by) {
    case By::Hour:
        return {"to_char(a.at, 'HH24')"};
    case By::Gate:
        return {"a.gateway || ':' || a.gate"};
    case By::Gateway:
        break;
    case By::Type:
        return {"CASE WHEN a.kind = 'card' THEN 'card' ELSE coalesce(t.type, 'untyped') END",
                " LEFT JOIN qelm_ticket t ON t.match_key = a.match_key"};
    }
    return {"a.gateway"};
}

struct Group {
    qint64 entries = 0;
    qint64 exits = 0;
    qint64 cards = 0;
    qint64 annulled = 0;
    qint64 conflicts = 0;
    qint64 refused = 0;
    std::map<std::string, qint64> refusals;  // by rule, or message
};

}  // namespace

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

Result history(Database& db, const QByteArray& code, std::optional<int> days, bool csv, std::string& out) {
    if (Result r = ready(db); !r)
        return r;
    Database::Rows rows;
    const QByteArray key = "\\x" + matchkey::key(code).toHex();
    Result read = days ? db.exec(scansWhere("match_key = CAST($1 AS bytea)"
                                            " AND at > now() - CAST($2 AS integer) * interval '1 day'")
                                     .constData(),
                                 {key, QByteArray::number(*days)}, &rows)
                       : db.exec(scansWhere("match_key = CAST($1 AS bytea)").constData(), {key}, &rows);
    if (!read)
        return read;
    out = csv ? csvOf(rows) : jsonOf(rows).dump() + "\n";
    return Result::success();
}

Result exportDay(Database& db, const QDate& day, std::string& out) {
    if (Result r = ready(db); !r)
        return r;
    Database::Rows rows;
    if (Result r = db.exec(scansWhere("day = CAST($1 AS date)").constData(), {dayText(day)}, &rows); !r)
        return r;
    out = csvOf(rows);
    return Result::success();
}

std::optional<By> byOf(const QString& name) {
    if (name == "hour")
        return By::Hour;
    if (name == "gate")
        return By::Gate;
    if (name == "gateway")
        return By::Gateway;
    if (name == "type")
        return By::Type;
    return std::nullopt;
}

Result report(Database& db, const QDate& day, By by, bool csv, std::string& out) {
    if (Result r = ready(db); !r)
        return r;
    const Grouping grouping = groupingOf(by);
    const QByteArrayList params{dayText(day)};
    auto grouped = [&](const char* sql, Database::Rows& rows) {
        return db.exec(QString::fromLatin1(sql).arg(QLatin1String(grouping.group), QLatin1String(grouping.join))
                           .toUtf8().constData(),
                       params, &rows);
    };
    Database::Rows admissions, scans, conflicted;
    Result read = grouped("SELECT %1, a.kind, a.annulled, count(*) FROM qelm_admission a%2"
                          " WHERE a.day = CAST($1 AS date) GROUP BY 1, 2, 3",
                          admissions);
    if (read)
        read = grouped("SELECT %1, a.rule, encode(a.message, 'hex'), count(*) FROM qelm_scan a%2"
                       " WHERE a.day = CAST($1 AS date) AND a.result <> 0 GROUP BY 1, 2, 3",
                       scans);
    if (read)
        // A conflict counts where its second admission, the one uploaded, was made.
        read = grouped("SELECT %1, count(*) FROM qelm_conflict c JOIN qelm_admission a ON a.nonce = c.second_nonce%2"
                       " WHERE c.day = CAST($1 AS date) GROUP BY 1",
                       conflicted);
    if (!read)
        return read;
    std::map<std::string, Group> groups;
    for (const auto& r : admissions) {
        Group& g = groups[str(r[0])];
        const qint64 n = r[3].toLongLong();
        if (r[2] == "t")
            g.annulled += n;
        else
            (r[1] == "exit" ? g.exits : r[1] == "card" ? g.cards : g.entries) += n;
    }
    for (const auto& r : scans) {
        Group& g = groups[str(r[0])];
        const qint64 n = r[3].toLongLong();
        g.refused += n;
        g.refusals[r[1].isEmpty() ? QByteArray::fromStdString(textOf(r[2])).trimmed().toStdString() : str(r[1])] += n;
    }
    for (const auto& r : conflicted)
        groups[str(r[0])].conflicts += r[1].toLongLong();
    if (csv) {
        out = csvLine({"group", "entries", "exits", "cards", "refused", "annulled", "conflicts", "refusals"});
        for (const auto& [name, g] : groups) {
            std::string why;
            for (const auto& [text, n] : g.refusals)
                why += (why.empty() ? "" : "; ") + text + ": " + std::to_string(n);
            out += csvLine({name, std::to_string(g.entries), std::to_string(g.exits), std::to_string(g.cards),
                            std::to_string(g.refused), std::to_string(g.annulled), std::to_string(g.conflicts), why});
        }
        return Result::success();
    }
    Json all = Json::array();
    for (const auto& [name, g] : groups)
        all.push_back({{"group", name},
                       {"entries", g.entries},
                       {"exits", g.exits},
                       {"cards", g.cards},
                       {"refused", g.refused},
                       {"refusals", g.refusals},
                       {"annulled", g.annulled},
                       {"conflicts", g.conflicts}});
    out = all.dump() + "\n";
    return Result::success();
}

Result conflicts(Database& db, const QDate& day, std::string& out) {
    if (Result r = ready(db); !r)
        return r;
    Database::Rows rows;
    if (Result r = db.exec(scansql::kConflictsOfDay, {dayText(day)}, &rows); !r)
        return r;
    // code, then gateway, gate, at_ms and offline of the first admission and of the second.
    auto side = [](const std::vector<QByteArray>& row, size_t from) -> Json {
        if (row[from + 2].isEmpty())
            return nullptr;  // pruned
        return {{"gateway", str(row[from])},
                {"gate", str(row[from + 1])},
                {"time", localTime(row[from + 2])},
                {"offline", row[from + 3] == "t"}};
    };
    Json all = Json::array();
    for (const auto& row : rows)
        all.push_back({{"code", textOf(row[0])}, {"first", side(row, 1)}, {"second", side(row, 5)}});
    out = all.dump() + "\n";
    return Result::success();
}

Result prune(Database& db, const QDate& before, std::string& out) {
    if (Result r = venuetool::checkSchema(db); !r)
        return r;
    // The first day kept goes on record before anything is removed, so that
    // no upload or scan record brings a removed day back (its nonce gone). The
    // lock waits for those under way, which read the day, to commit (their
    // rows then go with the rest), and holds the next back until the day is
    // written; it never moves back.
    Result marked = db.exec("BEGIN");
    if (marked)
        marked = db.exec("LOCK TABLE qelm_pruned IN ACCESS EXCLUSIVE MODE");
    if (marked)
        marked = db.exec("INSERT INTO qelm_pruned (id, first_kept) VALUES (1, CAST($1 AS date)) ON CONFLICT (id)"
                         " DO UPDATE SET first_kept = greatest(qelm_pruned.first_kept, excluded.first_kept)",
                         {dayText(before)});
    if (marked)
        marked = db.exec("COMMIT");
    if (!marked)
        return marked;
    // Batches of their own transactions: the gates' statements wait for no long lock.
    struct Step {
        const char* name;
        const char* sql;
    };
    static const Step steps[] = {
        {"scans", "DELETE FROM qelm_scan WHERE id IN (SELECT id FROM qelm_scan WHERE day < CAST($1 AS date)"
                  " LIMIT 10000)"},
        // An admission stays when it is the latest that is not annulled,
        // among the code's single-use entries or among its give-backs: what
        // an import needs to keep a used code used.
        {"admissions",
         "DELETE FROM qelm_admission WHERE id IN (SELECT a.id FROM qelm_admission a WHERE a.day < CAST($1 AS date)"
         " AND (a.annulled OR NOT (a.took OR a.gave_back) OR EXISTS (SELECT 1 FROM qelm_admission b"
         " WHERE b.match_key = a.match_key AND b.id > a.id AND NOT b.annulled"
         " AND ((a.took AND b.took) OR (a.gave_back AND b.gave_back)))) LIMIT 10000)"},
        {"conflicts", "DELETE FROM qelm_conflict WHERE id IN (SELECT id FROM qelm_conflict"
                      " WHERE day < CAST($1 AS date) LIMIT 10000)"},
        {"used", "DELETE FROM qelm_used WHERE (day, match_key) IN (SELECT day, match_key FROM qelm_used"
                 " WHERE day < CAST($1 AS date) LIMIT 10000)"},
    };
    Json said;
    for (const Step& step : steps) {
        qint64 removed = 0;
        for (qint64 batch = 1; batch > 0; removed += batch)
            if (Result r = db.exec(step.sql, {dayText(before)}, nullptr, &batch); !r)
                return r;
        said[step.name] = removed;
    }
    Database::Rows kept;
    if (Result r = db.exec("SELECT count(*) FROM qelm_admission WHERE day < CAST($1 AS date)", {dayText(before)},
                           &kept);
        !r)
        return r;
    said["admissions_kept"] = kept[0][0].toLongLong();
    out = said.dump() + "\n";
    return Result::success();
}

}  // namespace venuerecords
