#pragma once

#include "core/state/GatewayState.h"

#include <QByteArray>

// The moments at which gate button captions are written; each has its form.
enum class CaptionMoment {
    StartUp,     // end of start-up: compact "A" form, or "Enter A"/"Exit A" with the serial
    Relabel,     // Mini switch changed, mouse released over B-D: compact form, or "Gate A" with the serial
    ExitSwitch,  // a gate's Exit switch changed: "Enter A"/"Exit A" with the serial in both modes
};

// The caption of gate button `slot`: two lines joined by CR LF. The compact form
// (Mini on) is the gate letter over the last four digits of an 8-digit serial.
QByteArray gateCaption(const GatewayState& state, int slot, CaptionMoment moment);

// Writes all four captions into state.gateCaption.
void setGateCaptions(GatewayState& state, CaptionMoment moment);
