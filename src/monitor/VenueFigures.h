#pragma once

#include <QDateTime>
#include <QtGlobal>

// The figures that only a store shared by the venue's gateways knows. A
// gateway on such a store reports these; one on its own files has none and
// counts "inside" from its own decisions.
class VenueFigures {
public:
    struct Figures {
        qint64 inside = 0;          // entries minus exits today, across the venue
        bool storeUp = false;       // the shared store answers
        QDateTime offlineSince;     // while it does not: since when
        bool refusesOffline = false;  // meanwhile scans are refused rather than decided locally
        qint64 journalWaiting = 0;  // decisions kept locally until the store takes them
        quint64 conflicts = 0;      // decisions the store settled otherwise than this gateway
    };

    virtual ~VenueFigures() = default;
    virtual Figures venueFigures() const = 0;
};
