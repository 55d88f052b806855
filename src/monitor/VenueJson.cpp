/*
 * Builds one JSON object from a board and keeps nothing between calls. Each list is gathered into
 * its own array or object first, then set beside the plain counts. Times and codes go through
 * statuswords, as on the HTML page, so both show them alike.
 */
#include "monitor/VenueJson.h"

#include "monitor/StatusWords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString utf8(const QByteArray& text) { return QString::fromUtf8(text); }

// A missing admission becomes null, so "first" and "second" stand in every conflict and a reader
// tests the value, not the key.
QJsonValue admissionOf(const std::optional<VenueBoard::Admission>& a) {
    if (!a)
        return QJsonValue::Null;
    return QJsonObject{{"gateway", utf8(a->gateway)},
                       {"gate", utf8(a->gate)},
                       {"time", statuswords::time(a->at)},
                       {"offline", a->offline}};
}

}  // namespace

QByteArray venueJson(const VenueBoard& board) {
    QJsonArray gateways;
    for (const VenueBoard::Gateway& g : board.gateways)
        gateways.append(QJsonObject{{"identity", utf8(g.identity)},
                                    {"gateNo", utf8(g.gateNo)},
                                    {"online", g.online},
                                    {"lastSeen", statuswords::time(g.lastSeen)},
                                    {"gatesOnline", g.gatesOnline}});
    QJsonArray perMinute;
    for (const qint64 n : board.entriesPerMinute)
        perMinute.append(n);
    // Keyed by reason: insert replaces an equal key, so a reason listed twice would keep only its
    // last count.
    QJsonObject refusals;
    for (const VenueBoard::Refusals& r : board.refusals)
        refusals.insert(utf8(r.why), r.scans);
    QJsonArray conflicts;
    // Cut first, so codeShown gets at most four bytes.
    for (const VenueBoard::Conflict& c : board.conflicts)
        conflicts.append(QJsonObject{{"code", statuswords::codeShown(c.code.right(4))},
                                     {"first", admissionOf(c.first)},
                                     {"second", admissionOf(c.second)}});
    // Without a limit the three place figures are null, not 0: capacity 0 with 12 taken gives null
    // for each, while "inside" keeps its number.
    const bool limited = board.places.capacity > 0;
    QJsonObject o{{"time", statuswords::time(board.readAt)},
                  {"gateways", gateways},
                  {"inside", board.inside},
                  {"capacity", limited ? QJsonValue(board.places.capacity) : QJsonValue::Null},
                  {"placesTaken", limited ? QJsonValue(board.places.taken) : QJsonValue::Null},
                  {"free", limited ? QJsonValue(board.places.free) : QJsonValue::Null},
                  {"entriesPerMinute", perMinute},
                  {"refusalsToday", refusals},
                  {"conflictsToday", conflicts}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
