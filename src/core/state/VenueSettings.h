#pragma once

#include <QByteArray>

// [Venue]: the shared ticket store of a venue with several gateways.
struct VenueSettings {
    enum class Offline { Local, Closed };

    // A libpq connection string; empty: the lists are the files beside the program.
    QByteArray Database;
    // This gateway's name in the store, its own at the venue whatever its
    // GateNo. Empty: a name made once for the site and kept in its Venue/
    // folder.
    QByteArray Gateway;
    // What a scan gets while the store cannot be reached: decided against the
    // local copy of the lists and uploaded later, or refused.
    Offline OfflinePolicy = Offline::Local;
    // A store call without an answer in this time counts as a failure.
    int StoreTimeoutMs = 300;

    static constexpr int kDefaultTimeoutMs = 300;
    bool used() const { return !Database.isEmpty(); }
};
