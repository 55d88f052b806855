#pragma once

#include "monitor/Health.h"
#include "monitor/MonitorSnapshot.h"

#include <QByteArray>

// Seconds between the page's own reloads.
inline constexpr int kStatusPageRefreshSeconds = 5;

// The status page for the person on duty: plain HTML and CSS, nothing from
// elsewhere, readable on a phone; every state said in words, not by colour
// alone. Every value is escaped.
QByteArray statusPage(const MonitorSnapshot& snapshot, const Health& health);
