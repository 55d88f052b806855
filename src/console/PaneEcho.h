#pragma once

#include "core/state/TrafficPane.h"

#include <cstdio>

// Headless mode's view of a traffic pane: every new line goes to `out` as the
// pane's name, a tab and the terminal-safe line, flushed per line.
void echoPaneTo(TrafficPane& pane, std::FILE* out);
