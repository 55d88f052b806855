#pragma once

#include <QByteArray>

// One decision of a gate as the shared store records it.
struct VenueDecision {
    enum class Kind { Entry, Exit, Card };

    QByteArray nonce;  // unique over all gateways: recording it twice changes nothing
    QByteArray at;     // ISO 8601 local time with its offset
    QByteArray day;    // YYYY-MM-DD, local
    Kind kind = Kind::Entry;
    QByteArray code;   // as scanned, up to its first 0x00 byte
    QByteArray gate;   // A to D; empty for a connection without a slot
    QByteArray serial;
    bool staff = false;
    bool multi = false;
    bool took = false;      // the code left the valid list
    bool gaveBack = false;  // the code went back to the valid list

    static QByteArray kindName(Kind kind);
};
