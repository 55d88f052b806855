#pragma once

#include "core/state/GateSlot.h"

#include <array>

// The gate service as the monitor reports it: the listener and the cloud
// links, whoever keeps them.
class ServiceFigures {
public:
    struct Figures {
        bool listening = false;          // the gate port is open
        int port = 0;                    // the gate port set
        bool started = false;            // the first Start has run
        bool stoppedByOperator = false;  // Stop was pressed and has not been undone
        std::array<bool, kGateCount> linkUp{};  // each slot's link to the cloud server
    };

    virtual ~ServiceFigures() = default;
    virtual Figures serviceFigures() const = 0;
};
