#pragma once

#include "core/state/Context.h"
#include "core/state/VenueSettings.h"
#include "monitor/VenueFigures.h"
#include "venue/VenueStore.h"

#include <QObject>

// The venue store's figures as the monitor reports them, and since when the
// store is offline: a store starts offline, and its status changes say when
// it comes and goes.
class VenueStoreFigures final : public QObject, public VenueFigures {
    Q_OBJECT
public:
    VenueStoreFigures(const VenueStore& store, const VenueSettings& settings, const Clock& clock);

    Figures venueFigures() const override;

private:
    const VenueStore& store_;
    const VenueSettings& settings_;
    const Clock& clock_;
    QDateTime offlineSince_;
};
