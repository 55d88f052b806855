#pragma once

#include "monitor/VenueBoard.h"

#include <QByteArray>

// The venue page's figures as one JSON object; codes by their last four characters only.
QByteArray venueJson(const VenueBoard& board);
