#pragma once

#include "core/admission/ScanHandler.h"
#include "core/state/GatewayState.h"

#include <QByteArray>
#include <QTcpSocket>

#include <functional>

// The gateway's own answers in local mode: one 64-byte reply per frame.
class FrameProcessor {
public:
    FrameProcessor(GatewayState& state, ScanHandler& scans) : state_(state), scans_(scans) {}

    // Answers the frame `r` (its first 64 bytes; shorter reads get nothing) that
    // gate slot `g` sent on connection `c`, then runs `answered`: at once, or,
    // for a scan that waits for the validation service, once its reply is
    // sent. Neither happens when `context` (`c` when null) is destroyed while
    // the scan waits: the question to the service is dropped.
    void ProcessDeviceFrame(QTcpSocket* c, int g, const QByteArray& r, std::function<void()> answered = {},
                            QObject* context = nullptr);

private:
    GatewayState& state_;
    ScanHandler& scans_;
};
