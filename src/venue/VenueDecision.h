#pragma once

#include <QByteArray>
#include <QDateTime>

// One decision of a gate as the shared store records it.
struct VenueDecision {
    enum class Kind { Entry, Exit, Card };

    QByteArray nonce;  // unique over all gateways: recording it twice changes nothing
    QByteArray at;     // ISO 8601 local time with its offset
    QByteArray day;    // YYYY-MM-DD, local
    Kind kind = Kind::Entry;
    QByteArray code;   // as scanned, up to its first 0x00 byte
    char gate = 0;     // A to D; 0 for a connection without a gate slot
    QByteArray serial;
    bool staff = false;
    bool multi = false;
    bool took = false;      // the code left the valid list
    bool gaveBack = false;  // the code went back to the valid list
    bool typed = false;     // decided by the rules of a ticket type
    bool placed = false;    // an entry that took a place of this gateway's lease

    static QByteArray kindName(Kind kind);
    // A scan of gate slot `slot` (-1: a connection without one) at local time
    // `now`, under a nonce of its own; the code taken up to its first 0x00.
    static VenueDecision made(Kind kind, const QByteArray& code, int slot, const QByteArray& serial,
                              const QDateTime& now);
};
