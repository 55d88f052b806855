#pragma once

#include <QByteArray>
#include <QDateTime>

#include <optional>
#include <vector>

// The whole venue as its shared store showed it at one moment, for the venue
// page: read by a gateway on the store's link connection every few seconds,
// never changed after, served from the monitor's snapshot. Plain values, so
// that the monitor needs nothing of the store.
struct VenueBoard {
    struct Gateway {
        QByteArray identity;
        QByteArray gateNo;
        int gatesOnline = 0;
        QDateTime lastSeen;
        bool online = false;  // seen in the last 30 s
    };
    struct Refusals {
        QByteArray why;  // the rule, or the gate's message, as UTF-8
        qint64 scans = 0;
    };
    struct Admission {
        QByteArray gateway;
        QByteArray gate;
        QDateTime at;
        bool offline = false;
    };
    struct Conflict {
        QByteArray code;                  // raw bytes; pages show its last four characters only
        std::optional<Admission> first;   // gone when pruned
        std::optional<Admission> second;
    };

    // The capacity that the ticket types set, and its places.
    struct Places {
        qint64 capacity = 0;  // 0: no limit set
        qint64 taken = 0;     // by the visitors inside: ticket codes and cards
        qint64 free = 0;      // the pool and every gateway's lease
    };

    std::vector<Gateway> gateways;
    qint64 inside = 0;  // entries (and card admissions) minus exits today
    Places places;
    std::vector<qint64> entriesPerMinute;  // the last 60 minutes, the oldest first
    std::vector<Refusals> refusals;        // today
    std::vector<Conflict> conflicts;       // today
    QDateTime readAt;
};
