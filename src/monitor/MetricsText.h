#pragma once

#include "monitor/MonitorSnapshot.h"

#include <string>

// The snapshot in the Prometheus text format. A registry of its own each
// time, on the caller's thread, so nothing of it is shared between threads.
// No code or card serial is ever a label.
std::string metricsText(const MonitorSnapshot& snapshot);
