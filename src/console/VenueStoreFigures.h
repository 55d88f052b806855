#pragma once

#include "monitor/VenueFigures.h"
#include "venue/VenueStore.h"

// The venue store's figures as the monitor reports them.
class VenueStoreFigures final : public VenueFigures {
public:
    explicit VenueStoreFigures(const VenueStore& store) : store_(store) {}

    Figures venueFigures() const override {
        return {store_.inside(), store_.online(), store_.journalWaiting(),
                static_cast<quint64>(store_.conflicts())};
    }

private:
    const VenueStore& store_;
};
