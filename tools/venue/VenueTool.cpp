#include "VenueTool.h"

#include "Database.h"
#include "ListFile.h"
#include "TicketCommands.h"

#include "core/admission/MatchKey.h"
#include "venue/ConninfoSecrets.h"
#include "venue/PgConnection.h"
#include "venue/VenueSchema.h"
#include "venue/VenueSql.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QEventLoop>

#include <cmath>

namespace venuetool {
namespace {

// Long enough to wait for another start's upgrade, which holds the version row.
constexpr int kInitTimeoutMs = 60000;
// A threshold and not a hard limit: a chunk is closed after the row that reaches 1048576 bytes, so
// it can be somewhat longer.
constexpr qsizetype kCopyChunk = 1 << 20;

struct ListStatements {
    const char* name;
    QByteArray clear;   // removes every code
    QByteArray insert;  // $1: the list's number in the import table, $2: codes used for good too
};

// Each code added or removed leaves a row in qelm_list_change, in the order
// of the list, for the gateways to take in. List order is kept: the rows go
// in by their place in the file, and the first of two codes with one match
// key stays.
ListStatements statementsFor(ListImport::List list) {
    const QByteArray name = list == ListImport::List::Valid ? "valid" : "card";
    const QByteArray change = " INSERT INTO qelm_list_change (list, added, code, match_key) SELECT '" + name + "', ";
    return {list == ListImport::List::Valid ? "valid" : "card",
            "WITH gone AS (DELETE FROM qelm_" + name + " RETURNING seq, match_key, code)" + change +
                "false, code, match_key FROM gone ORDER BY seq",
            "WITH added AS (INSERT INTO qelm_" + name + " (match_key, code) SELECT match_key, code FROM qelm_import"
                " WHERE list = CAST($1 AS integer) AND (NOT used OR CAST($2 AS boolean)) ORDER BY pos"
                " ON CONFLICT (match_key) DO NOTHING RETURNING seq, match_key, code)" +
                change + "true, code, match_key FROM added ORDER BY seq"};
}

// COPY's text format: bytea columns in hex, their backslash escaped.
void appendRow(QByteArray& out, int list, qsizetype pos, const QByteArray& code) {
    // The source text \\\\x puts two backslashes and an x in the stream; COPY reads the pair as
    // one, which leaves bytea's \x form. Code A1 thus travels as \\x4131. Hex also keeps tabs and
    // line feeds inside a code from breaking the row.
    out.append(QByteArray::number(list)).append('\t').append(QByteArray::number(pos)).append("\t\\\\x");
    out.append(matchkey::key(code).toHex()).append("\t\\\\x").append(code.toHex()).append('\n');
}

QString formatSeen(const QByteArray& epochSeconds) {
    // Rounds to whole milliseconds: 12.3456 seconds become 12346.
    const auto ms = static_cast<qint64>(std::llround(epochSeconds.toDouble() * 1000.0));
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    // A plain local time prints without its offset. Fixing the offset first makes the text name
    // one exact moment, with an ending such as +02:00.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

}  // namespace

Result checkSchema(Database& db) {
    Database::Rows rows;
    if (Result read = db.exec(venuesql::kReadVersion, {}, &rows); !read)
        return Result::failure("no venue schema here (run init first): " + read.reason);
    // A missing version row counts as version 0, so the message below advises init. A schema newer
    // than this program gets no such advice, as init is suggested only for older ones.
    const int version = rows.empty() ? 0 : rows[0][0].toInt();
    if (version != venuesql::kSchemaVersion)
        return Result::failure(QStringLiteral("the venue schema is at version %1, this program speaks version %2%3")
                                   .arg(version)
                                   .arg(venuesql::kSchemaVersion)
                                   .arg(version < venuesql::kSchemaVersion ? " (run init)" : ""));
    return Result::success();
}

Result init(const QByteArray& conninfo) {
    // A string that does not parse would be quoted whole in libpq's message.
    const ConninfoSecrets secrets(conninfo);
    if (!secrets.parseError().isEmpty())
        return Result::failure(secrets.parseError());
    PgConnection connection(conninfo, 0);
    QEventLoop loop;
    // Stands if the loop ends without the callback having run.
    Result outcome = Result::failure(QStringLiteral("no answer"));
    // The callback writes to locals of this function by reference, which works because loop.exec()
    // keeps the function from returning until quit() is called.
    venueschema::ensure(connection, kInitTimeoutMs, [&](Result result) {
        outcome = std::move(result);
        loop.quit();
    });
    loop.exec();
    return outcome;
}

Result readLists(std::vector<ListImport>& imports) {
    for (ListImport& import : imports) {
        QString reason;
        auto codes = readListFile(import.path, reason);
        if (!codes)
            return Result::failure(QStringLiteral("cannot read %1: %2").arg(import.path, reason));
        import.codes = std::move(*codes);
    }
    return Result::success();
}

Result importLists(Database& db, const std::vector<ListImport>& imports, const ImportChoices& choices,
                   QStringList& report) {
    // Every step inside one transaction: a failure anywhere, or the tool's
    // end, leaves the lists as they were.
    if (choices.ownTransaction) {
        if (Result r = db.exec("BEGIN"); !r)
            return r;
        if (Result r = checkSchema(db); !r)
            return r;
    }
    if (Result r = db.exec("CREATE TEMPORARY TABLE qelm_import (list integer NOT NULL, pos bigint NOT NULL,"
                           " match_key bytea NOT NULL, code bytea NOT NULL, used boolean NOT NULL DEFAULT false)"
                           " ON COMMIT DROP");
        !r)
        return r;
    std::size_t file = 0;
    qsizetype pos = 0;
    Result copied = db.copyIn("COPY qelm_import (list, pos, match_key, code) FROM STDIN", [&] {
        QByteArray chunk;
        while (file < imports.size() && chunk.size() < kCopyChunk) {
            const QByteArrayList& codes = imports[file].codes;
            if (pos == codes.size()) {
                ++file;
                pos = 0;
                continue;
            }
            appendRow(chunk, static_cast<int>(file), pos, codes[pos]);
            ++pos;
        }
        return chunk;
    });
    if (!copied)
        return copied;
    // Marked before a replacement empties the list: a code revived on purpose
    // stays valid through it.
    std::vector<qint64> used(imports.size(), 0);
    for (std::size_t i = 0; i < imports.size(); ++i) {
        if (imports[i].list != ListImport::List::Valid)
            continue;
        Database::Rows rows;
        if (Result r = db.exec(venuesql::kMarkUsedImports, {QByteArray::number(static_cast<qulonglong>(i))}, &rows);
            !r)
            return r;
        used[i] = rows.at(0).at(0).toLongLong();
    }
    if (Result r = db.exec(venuesql::kLockListChanges); !r)
        return r;
    for (std::size_t i = 0; i < imports.size(); ++i) {
        const ListStatements sql = statementsFor(imports[i].list);
        qint64 removed = 0;
        qint64 added = 0;
        if (choices.replace)
            if (Result r = db.exec(sql.clear.constData(), {}, nullptr, &removed); !r)
                return r;
        if (Result r = db.exec(sql.insert.constData(),
                               {QByteArray::number(static_cast<qulonglong>(i)), choices.revive ? "true" : "false"},
                               nullptr, &added);
            !r)
            return r;
        // Revived, a ticket may enter again today too.
        if (choices.revive && used[i] > 0)
            if (Result r = db.exec(venuesql::kForgetUsedImports, {QByteArray::number(static_cast<qulonglong>(i))}); !r)
                return r;
        QString line = QStringLiteral("%1: %2 read, %3 added").arg(sql.name).arg(imports[i].codes.size()).arg(added);
        if (choices.replace)
            line += QStringLiteral(", %1 removed").arg(removed);
        if (used[i] > 0)
            line += QStringLiteral(", %1 already used%2").arg(used[i]).arg(choices.revive ? ", revived" : "");
        report.append(line);
    }
    return choices.ownTransaction ? db.exec("COMMIT") : Result::success();
}

Result status(Database& db, const QDate& day, std::string& json) {
    if (Result r = checkSchema(db); !r)
        return r;
    // One statement, so that the counts come from one snapshot.
    Database::Rows counts;
    Result read = db.exec(
        "SELECT (SELECT count(*) FROM qelm_valid), (SELECT count(*) FROM qelm_card),"
        " (SELECT count(*) FROM qelm_used WHERE day = CAST($1 AS date)),"
        " (SELECT count(*) FROM qelm_admission WHERE day = CAST($1 AS date) AND kind IN ('entry', 'card')"
        "  AND NOT annulled),"
        " (SELECT coalesce(sum(CASE kind WHEN 'exit' THEN -1 ELSE 1 END), 0) FROM qelm_admission"
        "  WHERE day = CAST($1 AS date) AND NOT annulled),"
        " (SELECT count(*) FROM qelm_conflict WHERE day = CAST($1 AS date))",
        {day.toString(Qt::ISODate).toLatin1()}, &counts);
    if (!read)
        return read;
    Database::Rows gateways;
    if (Result r = db.exec("SELECT name, extract(epoch FROM last_seen), gate_no FROM qelm_gateway ORDER BY name", {},
                           &gateways);
        !r)
        return r;
    const auto& c = counts.at(0);
    nlohmann::ordered_json out;
    out["day"] = day.toString(Qt::ISODate).toStdString();
    out["valid_codes"] = c[0].toLongLong();
    out["cards"] = c[1].toLongLong();
    out["used_today"] = c[2].toLongLong();
    out["admissions_today"] = c[3].toLongLong();
    out["inside"] = c[4].toLongLong();
    out["conflicts"] = c[5].toLongLong();
    out["gateways"] = nlohmann::ordered_json::array();
    for (const auto& g : gateways)
        // Decoded and encoded again: JSON text must be valid UTF-8 whatever the database holds.
        out["gateways"].push_back({{"name", QString::fromUtf8(g[0]).toStdString()},
                                   {"gate_no", QString::fromUtf8(g[2]).toStdString()},
                                   {"last_seen", formatSeen(g[1]).toStdString()}});
    if (Result r = ticketcommands::places(db, out); !r)
        return r;
    json = out.dump();
    return Result::success();
}

}  // namespace venuetool
