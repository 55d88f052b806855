#pragma once

#include "core/state/GateTable.h"
#include "core/state/Switch.h"
#include "core/state/TextField.h"

#include <QByteArray>

#include <array>

// The moments at which gate button captions are written; each has its form.
enum class CaptionMoment {
    StartUp,     // end of start-up: compact "A" form, or "Enter A"/"Exit A" with the serial
    Relabel,     // Mini switch changed, mouse released over B-D: compact form, or "Gate A" with the serial
    ExitSwitch,  // a gate's Exit switch changed: "Enter A"/"Exit A" with the serial in both modes
};

// The caption of gate button `slot` showing `s`: two lines joined by CR LF.
// The compact form (`mini`) is the gate letter over the last four digits of an
// 8-digit serial.
QByteArray gateCaption(const GateSlot& s, int slot, bool mini, CaptionMoment moment);

// Writes the four gate button captions from the gate table and the Mini switch.
class GateCaptions {
public:
    using Fields = std::array<TextField, kGateCount>;

    GateCaptions(const GateTable& gates, const Switch& mini, Fields& captions)
        : gates_(gates), mini_(mini), captions_(captions) {}

    void setAll(CaptionMoment moment);
    void setOne(int slot, CaptionMoment moment);

private:
    const GateTable& gates_;
    const Switch& mini_;
    Fields& captions_;
};
