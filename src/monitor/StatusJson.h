#pragma once

#include "monitor/Health.h"
#include "monitor/MonitorSnapshot.h"

#include <QByteArray>

// status.json: what the status page shows, for programs.
QByteArray statusJson(const MonitorSnapshot& snapshot, const Health& health);
