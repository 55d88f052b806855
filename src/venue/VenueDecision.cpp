/*
 * Builds the record of one scan and gives each kind its text name.
 */
#include "venue/VenueDecision.h"

#include "core/state/GateSlot.h"

#include <QUuid>

QByteArray VenueDecision::kindName(Kind kind) {
    switch (kind) {
    case Kind::Exit:
        return "exit";
    case Kind::Card:
        return "card";
    case Kind::Entry:
        break;
    }
    return "entry";
}

VenueDecision VenueDecision::made(Kind kind, const QByteArray& code, int slot, const QByteArray& serial,
                                  const QDateTime& now) {
    VenueDecision d;
    d.nonce = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    // A date-time in local time prints no offset in ISO form; converting it to a fixed offset
    // first makes the text end in one, such as +02:00.
    d.at = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs).toLatin1();
    d.day = now.date().toString(Qt::ISODate).toLatin1();
    d.kind = kind;
    const qsizetype zero = code.indexOf('\0');
    d.code = zero < 0 ? code : code.left(zero);
    // Slot 0 gives 'A'; one outside the range gives 0.
    d.gate = slot >= 0 && slot < kGateCount ? static_cast<char>('A' + slot) : '\0';
    d.serial = serial;
    return d;
}
