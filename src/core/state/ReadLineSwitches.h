#pragma once

#include "core/state/Switch.h"

// Which pane lines show the bytes a peer sent: its raw text (chkStr) and its hex form (chkHex).
struct ReadLineSwitches {
    const Switch& str;
    const Switch& hex;
};
