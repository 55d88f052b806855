/*
 * Turns one snapshot and its health verdict into a compact JSON object. gateObject builds the part
 * for one gate and statusJson puts the site's figures around them; both take their wording from
 * statuswords, so that programs and the status page agree.
 */
#include "monitor/StatusJson.h"

#include "monitor/StatusWords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject gateObject(std::size_t slot, const GateFigures& g) {
    QJsonObject o{{"gate", statuswords::letter(slot)},
                  {"online", g.online},
                  {"serial", QString::fromLatin1(g.serial)},
                  {"direction", statuswords::direction(g.exit)},
                  {"entriesToday", g.scans.entries},
                  {"exitsToday", g.scans.exits},
                  {"cloudLinkUp", g.cloudLinkUp}};
    // Until a gate's first decision the key is missing, not null, so a reader has to test for it.
    if (const auto& last = g.scans.last)
        o.insert("lastDecision", QJsonObject{{"time", statuswords::time(last->at)},
                                             {"result", QString::fromLatin1(last->result)},
                                             {"message", statuswords::text(last->message)},
                                             {"code", statuswords::codeShown(last->codeTail)}});
    return o;
}

}  // namespace

QByteArray statusJson(const MonitorSnapshot& s, const Health& health) {
    QJsonArray gates;
    // Appended in slot order, so the element at index 0 is gate A.
    for (std::size_t i = 0; i < s.gates.size(); ++i)
        gates.append(gateObject(i, s.gates[i]));
    // The snapshot's array is sized from kOutcomeNames, so index i means the same outcome in both.
    // The cast is there because QJsonValue takes a signed 64-bit integer and has no constructor
    // for quint64.
    QJsonObject validation;
    for (std::size_t i = 0; i < s.validation.size(); ++i)
        validation.insert(CountedValidator::kOutcomeNames[i], static_cast<qint64>(s.validation[i]));
    QJsonObject o{{"version", QString::fromLatin1(s.version)},
                  {"gateNo", statuswords::text(s.gateNo)},
                  {"gateName", statuswords::text(s.gateName)},
                  {"mode", QString::fromLatin1(s.mode)},
                  {"health", QJsonObject{{"ok", health.ok}, {"reason", QString::fromLatin1(health.reason)}}},
                  {"time", statuswords::time(s.takenAt)},
                  {"inside", s.inside},
                  {"lists", QJsonObject{{"valid", s.validList}, {"card", s.cardList}, {"used", s.usedList}}},
                  {"validation", validation},
                  {"gates", gates}};
    // Without venue figures the whole key is absent. Within it offlineSince stays present and is
    // null when no valid time is held, while offlinePolicy does not depend on storeUp and so is
    // given while the store is online too.
    if (s.venue)
        o.insert("venue", QJsonObject{{"storeUp", s.venue->storeUp},
                                      {"state", statuswords::venueStore(*s.venue)},
                                      {"offlineSince", s.venue->offlineSince.isValid()
                                                           ? QJsonValue(statuswords::time(s.venue->offlineSince))
                                                           : QJsonValue()},
                                      {"offlinePolicy", s.venue->refusesOffline ? "closed" : "local"},
                                      {"journalWaiting", s.venue->journalWaiting},
                                      {"conflicts", static_cast<qint64>(s.venue->conflicts)}});
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
