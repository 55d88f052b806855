/*
 * Passes on listsLoaded only from the store in use; both stay connected, so useVenue() has just
 * one pointer to switch.
 */
#include "console/CodeStoreChoice.h"

CodeStoreChoice::CodeStoreChoice(AdmissionLists& files, VenueStore& venue, QObject* parent)
    : QObject(parent), venue_(venue), store_(&files) {
    connect(&files, &AdmissionLists::listsLoaded, this, [this] {
        if (!venueUsed())
            emit listsLoaded();
    });
    connect(&venue, &VenueStore::listsLoaded, this, [this] {
        if (venueUsed())
            emit listsLoaded();
    });
}

void CodeStoreChoice::useVenue() { store_ = &venue_; }
