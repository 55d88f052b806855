#pragma once

#include "monitor/Health.h"
#include "monitor/VenueBoard.h"

#include <QByteArray>

// The page of the whole venue for the person on duty: every gateway, the
// people inside against the capacity, entries per minute over the last hour
// as an inline SVG chart, refusals and conflicts today. Plain HTML, CSS and
// SVG, nothing from elsewhere and no script; codes by their last four
// characters only; every value escaped.
QByteArray venuePage(const VenueBoard& board, const Health& health);
