/*
 * Answers the monitor from the venue store's current state and remembers when the present offline
 * period began, which is tracked here through the store's status changes.
 */
#include "console/VenueStoreFigures.h"

VenueStoreFigures::VenueStoreFigures(const VenueStore& store, const VenueSettings& settings, const Clock& clock)
    : store_(store), settings_(settings), clock_(clock), offlineSince_(clock.now()) {
    // A null time stands for online; a repeated offline change finds a time already set and keeps
    // it, so the period's start does not move.
    connect(&store, &VenueStore::statusChanged, this, [this] {
        if (store_.online())
            offlineSince_ = {};
        else if (offlineSince_.isNull())
            offlineSince_ = clock_.now();
    });
}

VenueFigures::Figures VenueStoreFigures::venueFigures() const {
    return {store_.inside(),
            store_.online(),
            store_.online() ? QDateTime() : offlineSince_,
            settings_.OfflinePolicy == VenueSettings::Offline::Closed,
            store_.journalWaiting(),
            static_cast<quint64>(store_.conflicts())};
}
