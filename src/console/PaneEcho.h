#pragma once

#include "core/state/TrafficPane.h"

#include <cstdio>

// Headless mode's view of a traffic pane: every new line goes to `out` as the
// pane's name, a tab and the terminal-safe line. The output is flushed whenever
// the event loop runs out of work, so no line waits while the gateway idles,
// yet a burst of traffic costs one write rather than one per line.
void echoPaneTo(TrafficPane& pane, std::FILE* out);
