/*
 * Runs the commands on ticket types, tickets and capacity as SQL over one blocking connection. The
 * commands that change data open a transaction through begin, and COMMIT is their last statement;
 * `json` is filled after it, so a failed command leaves the caller's string alone. Files are read
 * and parsed before BEGIN, which keeps a refused file from touching the database. Codes are
 * compared by their match key, passed as bytea text, and that key ties together tickets, the valid
 * list and admissions. A code deleted from the valid list here also gets a row in qelm_list_change
 * within the same transaction.
 */
#include "TicketCommands.h"

#include "Database.h"
#include "VenueTool.h"

#include "core/admission/MatchKey.h"
#include "venue/TicketFile.h"
#include "venue/TicketSql.h"
#include "venue/TicketType.h"
#include "venue/VenueSql.h"

#include <QFile>
#include <QFileInfo>

#include <set>

namespace ticketcommands {
namespace {

// Returns the raw bytes without decoding them. An empty file gives an empty array and not nullopt,
// so whether that is acceptable is left to the parser.
std::optional<QByteArray> readWhole(const QString& path, QString& reason) {
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        reason = QFileInfo(path).isDir() ? QStringLiteral("is a directory") : file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

// PostgreSQL's hex input form for bytea, since parameters travel as text: the bytes of "AB" become
// \x4142. A 0x00 byte in a code becomes the digits 00 and so cannot end the text early.
QByteArray byteaText(const QByteArray& bytes) { return "\\x" + bytes.toHex(); }

// A code as JSON text: decoded as the gates' 8-bit text would show it.
std::string shown(const QByteArray& code) { return QString::fromLatin1(code).toStdString(); }

// Keeps the order of `values`, because position alone ties a value to its $1, $2 and so on.
QByteArrayList textParams(const std::vector<PgValue>& values) {
    QByteArrayList params;
    for (const PgValue& v : values)
        params.append(v.binary ? byteaText(v.bytes) : v.bytes);
    return params;
}

// A missing time becomes empty text, which the nullif in the ticket insert turns into NULL. The
// text carries no zone and no fraction of a second.
QByteArray timeText(const std::optional<QDateTime>& t) {
    return t ? t->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() : QByteArray();
}

// A list change, for the gateways that follow the valid list.
const char* const kValidChange =
    "INSERT INTO qelm_list_change (list, added, code, match_key) VALUES ('valid', $1::boolean, $2::bytea, $3::bytea)";

// The schema check runs inside the new transaction. A caller that returns early skips COMMIT, so
// its changes stay uncommitted and the connection is still inside that transaction.
Result begin(Database& db) {
    if (Result r = db.exec("BEGIN"); !r)
        return r;
    return venuetool::checkSchema(db);
}

}  // namespace

Result types(Database& db, const QString& path, std::string& json) {
    QString reason;
    const auto text = readWhole(path, reason);
    if (!text)
        return Result::failure(QStringLiteral("cannot read %1: %2").arg(path, reason));
    QStringList errors;
    const auto parsed = tickettypes::parse(*text, errors);
    if (!parsed)
        return Result::failure(QStringLiteral("%1 is refused:\n  %2").arg(path, errors.join(QStringLiteral("\n  "))));
    if (Result r = begin(db); !r)
        return r;
    // The old types go before the new ones are inserted, so a ticket's type may be missing for a
    // while. That is why such tickets are judged at COMMIT and not at this statement.
    if (Result r = db.exec(ticketsql::kClearTypes); !r)
        return r;
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (const TicketType& type : parsed->types) {
        if (Result r = db.exec(ticketsql::kInsertType, textParams(ticketsql::typeParams(type))); !r)
            return r;
        names.push_back(type.name.toStdString());
    }
    if (Result r = db.exec(ticketsql::kSetCapacity, {QByteArray::number(parsed->capacity)}); !r)
        return r;
    // Tickets of a type no longer named refuse the commit here.
    if (Result r = db.exec("COMMIT"); !r)
        return Result::failure(QStringLiteral("%1 is refused: %2").arg(path, r.reason));
    nlohmann::ordered_json out;
    out["types"] = names;
    out["capacity"] = parsed->capacity;
    json = out.dump();
    return Result::success();
}

Result importTickets(Database& db, const QString& path, const venuetool::ImportChoices& choices, std::string& json) {
    QString reason;
    const auto text = readWhole(path, reason);
    if (!text)
        return Result::failure(QStringLiteral("cannot read %1: %2").arg(path, reason));
    const auto rows = ticketfile::parse(*text, reason);
    if (!rows)
        return Result::failure(QStringLiteral("%1 is refused: %2").arg(path, reason));
    // Collects the rows without a type while they are checked. A window without a type is refused
    // in this pass, before the transaction begins.
    venuetool::ListImport untyped{venuetool::ListImport::List::Valid, path, {}};
    for (const TicketRow& row : *rows) {
        if (row.type.isEmpty() && (row.validFrom || row.validUntil))
            return Result::failure(
                QStringLiteral("%1 is refused: line %2: a validity window needs a type").arg(path).arg(row.line));
        if (row.type.isEmpty())
            untyped.codes.append(row.code);
    }
    if (Result r = begin(db); !r)
        return r;
    Database::Rows known;
    if (Result r = db.exec("SELECT name FROM qelm_ticket_type", {}, &known); !r)
        return r;
    // Names are compared byte for byte, so "VIP" in the file does not match a type "vip".
    std::set<QByteArray> names;
    for (const auto& k : known)
        names.insert(k[0]);
    // Checked for the whole file before the first change, so that the message can name the line
    // and the type.
    for (const TicketRow& row : *rows)
        if (!row.type.isEmpty() && !names.count(row.type))
            return Result::failure(QStringLiteral("%1 is refused: line %2: unknown type \"%3\"")
                                       .arg(path)
                                       .arg(row.line)
                                       .arg(QString::fromUtf8(row.type)));
    // The untyped codes go to the valid list as an import of a list file
    // would take them, used tickets left out.
    QStringList lists;
    // The copy keeps the caller's other choices, `replace` included, and only leaves the
    // transaction to this function, so that list and tickets are committed together.
    venuetool::ImportChoices inHere = choices;
    inHere.ownTransaction = false;
    if (Result r = venuetool::importLists(db, {untyped}, inHere, lists); !r)
        return r;
    // Comes before the first change row this function writes itself; revoke keeps the same order.
    if (Result r = db.exec(venuesql::kLockListChanges); !r)
        return r;
    // With `replace` the ticket rows go together with their use counts. A conflict on match_key in
    // the inserts below then comes from a key that the file repeats.
    qint64 removed = 0;
    if (choices.replace)
        if (Result r = db.exec("DELETE FROM qelm_ticket", {}, nullptr, &removed); !r)
            return r;
    // Counts rows, not distinct tickets: two rows with the same key count as 2, and the later
    // row's type and window stand.
    qint64 typed = 0;
    for (const TicketRow& row : *rows) {
        if (row.type.isEmpty())
            continue;
        const QByteArray key = byteaText(matchkey::key(row.code));
        const QByteArray code = byteaText(row.code);
        // A ticket imported again keeps its use: its entries stay counted.
        if (Result r = db.exec("INSERT INTO qelm_ticket (match_key, code, type, valid_from, valid_until)"
                               " VALUES ($1::bytea, $2::bytea, $3, nullif($4, '')::timestamp,"
                               " nullif($5, '')::timestamp) ON CONFLICT (match_key) DO UPDATE SET"
                               " type = excluded.type, valid_from = excluded.valid_from,"
                               " valid_until = excluded.valid_until",
                               {key, code, row.type, timeText(row.validFrom), timeText(row.validUntil)});
            !r)
            return r;
        ++typed;
        // Typed now, the code leaves the valid list.
        Database::Rows gone;
        // Matching goes by key, so the list may hold the code in other bytes than the file does.
        // RETURNING gives the code as the list held it, and that is what the change row carries. A
        // code that was not listed returns no row and records no change.
        if (Result r = db.exec("DELETE FROM qelm_valid WHERE match_key = $1::bytea RETURNING code", {key}, &gone); !r)
            return r;
        for (const auto& g : gone)
            if (Result r = db.exec(kValidChange, {"false", g[0], key}); !r)
                return r;
    }
    if (Result r = db.exec("COMMIT"); !r)
        return r;
    nlohmann::ordered_json out;
    // Counts typed and untyped rows: a file of 5 rows with 2 untyped ones gives read 5 and typed
    // 3.
    out["read"] = rows->size();
    out["typed"] = typed;
    if (choices.replace)
        out["tickets_removed"] = removed;
    out["lists"] = nlohmann::ordered_json::array();
    for (const QString& line : lists)
        out["lists"].push_back(line.toStdString());
    json = out.dump();
    return Result::success();
}

// The ticket's counts never drop below 0, and the day's count drops only when the ticket was last
// used on `day`. With entries 3 and entries_on_day 1, annulling on the use day leaves 2 and 0; on
// another day it leaves 2 and 1. A code without a typed ticket matches no row there, which is no
// failure.
Result annul(Database& db, const QByteArray& code, const QDate& day, std::string& json) {
    if (Result r = begin(db); !r)
        return r;
    const QByteArray key = byteaText(matchkey::key(code));
    Database::Rows latest;
    // Exits are not looked at, so an entry is found even when an exit followed it. The latest is
    // the one with the highest id, and FOR UPDATE holds its row until the transaction ends, so a
    // second annulment of it has to wait.
    if (Result r = db.exec("SELECT nonce, gateway FROM qelm_admission"
                           " WHERE day = $1::date AND match_key = $2::bytea AND kind IN ('entry', 'card')"
                           " AND NOT annulled ORDER BY id DESC LIMIT 1 FOR UPDATE",
                           {day.toString(Qt::ISODate).toLatin1(), key}, &latest);
        !r)
        return r;
    if (latest.empty())
        return Result::failure(QStringLiteral("no admission of %1 on %2 to annul")
                                   .arg(QString::fromLatin1(code), day.toString(Qt::ISODate)));
    const QByteArray nonce = latest[0][0];
    Database::Rows annulled;
    if (Result r = db.exec(venuesql::kAnnul, {nonce}, &annulled); !r)
        return r;
    // A typed ticket's use forgets the entry; the annulment gave back the place it held.
    if (Result r = db.exec("UPDATE qelm_ticket SET entries = greatest(entries - 1, 0),"
                           " entries_on_day = CASE WHEN use_day = $2::date THEN greatest(entries_on_day - 1, 0)"
                           " ELSE entries_on_day END, inside = false, last_entry = NULL WHERE match_key = $1::bytea",
                           {key, day.toString(Qt::ISODate).toLatin1()});
        !r)
        return r;
    // Reads the second column of the row that kAnnul returns; "t" is PostgreSQL's text for true.
    // The statement must return a row, as at() throws on an empty result.
    const bool placed = annulled.at(0).at(1) == "t";
    if (Result r = db.exec("COMMIT"); !r)
        return r;
    nlohmann::ordered_json out;
    out["code"] = shown(code);
    out["annulled"] = QString::fromUtf8(nonce).toStdString();
    out["gateway"] = QString::fromUtf8(latest[0][1]).toStdString();
    out["place_freed"] = placed;
    json = out.dump();
    return Result::success();
}

// A ticket stays in its table, marked revoked, while a code on the valid list is deleted and the
// deletion recorded. One code may be in both places, so both are tried.
Result revoke(Database& db, const QByteArrayList& codes, std::string& json) {
    if (Result r = begin(db); !r)
        return r;
    if (Result r = db.exec(venuesql::kLockListChanges); !r)
        return r;
    nlohmann::ordered_json revoked = nlohmann::ordered_json::array();
    nlohmann::ordered_json unknown = nlohmann::ordered_json::array();
    for (const QByteArray& code : codes) {
        const QByteArray key = byteaText(matchkey::key(code));
        qint64 tickets = 0;
        qint64 listed = 0;
        // Tickets already revoked are not counted. A code given twice is thus reported once as
        // revoked and once as not found.
        if (Result r = db.exec("UPDATE qelm_ticket SET revoked = true WHERE match_key = $1::bytea AND NOT revoked", {key},
                               nullptr, &tickets);
            !r)
            return r;
        Database::Rows gone;
        if (Result r = db.exec("DELETE FROM qelm_valid WHERE match_key = $1::bytea RETURNING code", {key}, &gone, &listed);
            !r)
            return r;
        for (const auto& g : gone)
            if (Result r = db.exec(kValidChange, {"false", g[0], key}); !r)
                return r;
        (tickets + listed > 0 ? revoked : unknown).push_back(shown(code));
    }
    if (Result r = db.exec("COMMIT"); !r)
        return r;
    nlohmann::ordered_json out;
    out["revoked"] = revoked;
    out["not_found"] = unknown;
    json = out.dump();
    return Result::success();
}

// Only reads, and opens no transaction, so the totals and the leases come from two separate
// statements and may differ by what was committed in between. `out` gets its "places" key only
// when there is a capacity.
Result places(Database& db, nlohmann::ordered_json& out) {
    Database::Rows totals;
    if (Result r = db.exec(ticketsql::kCapacity, {}, &totals); !r)
        return r;
    // A venue without a limit has no places to show.
    if (totals.at(0).at(0).toLongLong() == 0)
        return Result::success();
    Database::Rows leases;
    if (Result r = db.exec("SELECT gateway, places, taken FROM qelm_lease ORDER BY gateway", {}, &leases); !r)
        return r;
    const auto& t = totals.at(0);
    nlohmann::ordered_json p;
    p["capacity"] = t[0].toLongLong();
    p["inside"] = t[3].toLongLong();
    // Free places are the pool plus the third total: a pool of 40 and a third total of 15 give 55.
    // The indexes follow the column order of kCapacity and must change with it.
    p["free"] = t[1].toLongLong() + t[2].toLongLong();
    p["pool"] = t[1].toLongLong();
    p["leases"] = nlohmann::ordered_json::array();
    for (const auto& l : leases)
        p["leases"].push_back({{"gateway", QString::fromUtf8(l[0]).toStdString()},
                               {"places", l[1].toLongLong()},
                               {"taken", l[2].toLongLong()}});
    out["places"] = p;
    return Result::success();
}

}  // namespace ticketcommands
