#pragma once

#include "core/admission/ScanHandler.h"
#include "core/state/GatewayState.h"

#include <QByteArray>
#include <QTcpSocket>

// The gateway's own answers in local mode: one 64-byte reply per frame.
class FrameProcessor {
public:
    FrameProcessor(GatewayState& state, ScanHandler& scans) : state_(state), scans_(scans) {}

    // Answers the frame `r` (its first 64 bytes; shorter reads get nothing) that
    // gate slot `g` sent on connection `c`.
    void ProcessDeviceFrame(QTcpSocket* c, int g, const QByteArray& r);

private:
    GatewayState& state_;
    ScanHandler& scans_;
};
