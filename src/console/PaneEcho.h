#pragma once

#include "core/state/TrafficPane.h"

class LineOutput;

// Headless mode's view of a traffic pane: every new line goes to `out` as the
// pane's name, a tab and the terminal-safe line.
void echoPaneTo(TrafficPane& pane, LineOutput& out);

// The operator journal's lines go to `out` as they are, terminal-safe.
void echoJournalTo(TrafficPane& journal, LineOutput& out);
