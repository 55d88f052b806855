#include "core/admission/ListRules.h"

using Outcome = CodeStore::Outcome;

Outcome ListRules::entry(const QByteArray& qr, bool staff, const Record& record) {
    if (!staff && used_.contains(qr))
        return Outcome::Used;
    const qsizetype at = valid_.find(qr);
    if (at < 0)
        return Outcome::Invalid;
    // The record goes first: a crash between the two then leaves the code
    // both valid and used (refused as used after a restart) instead of in
    // neither list, where its holder could no longer enter at all.
    if (!record())
        return Outcome::Offline;
    if (!staff)
        valid_.remove(at);
    if (!used_.contains(qr))
        used_.add(qr);
    return Outcome::Admitted;
}

Outcome ListRules::exit(const QByteArray& qr, bool multi, const Record& record) {
    const qsizetype at = used_.find(qr);
    if (at < 0)
        return Outcome::NoEntry;
    if (!record())
        return Outcome::Offline;
    if (multi) {
        used_.remove(at);
        valid_.add(qr);
    }
    return Outcome::Left;
}

Outcome ListRules::card(const QByteArray& serial, const Record& record) {
    if (!card_.contains(serial))
        return Outcome::Invalid;
    if (!record())
        return Outcome::Offline;
    return Outcome::Admitted;
}
