#pragma once

#include "GateFrames.h"

#include <QString>

#include <vector>

// The simulated gates and the gateway they talk to.
struct GateTarget {
    QString host;
    quint16 port = 0;
    std::vector<gatesim::GateAddress> gates;
    int timeoutMs = 0;   // for a connection or a reply
};
