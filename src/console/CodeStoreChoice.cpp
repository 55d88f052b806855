#include "console/CodeStoreChoice.h"

CodeStoreChoice::CodeStoreChoice(AdmissionLists& files, VenueStore& venue, QObject* parent)
    : QObject(parent), venue_(venue), store_(&files) {
    connect(&files, &AdmissionLists::listsLoaded, this, [this] {
        if (!venueUsed())
            emit listsLoaded();
    });
    connect(&files, &AdmissionLists::listFileMissing, this, [this](const QString& path) {
        if (!venueUsed())
            emit listFileMissing(path);
    });
    connect(&venue, &VenueStore::listsLoaded, this, [this] {
        if (venueUsed())
            emit listsLoaded();
    });
    connect(&venue, &VenueStore::operatorLine, this, &CodeStoreChoice::storeLine);
}

void CodeStoreChoice::useVenue() { store_ = &venue_; }
