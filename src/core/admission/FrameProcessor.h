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
    // written. Neither happens when `context` (`c` when null) is destroyed while
    // the scan waits: the question to the service is dropped.
    // With `answered` the reply is left in the connection's buffer for the
    // caller to flush, so the replies to a read of many frames leave in one
    // write; without it the reply is handed to the system at once.
    void ProcessDeviceFrame(QTcpSocket* c, int g, const QByteArray& r, std::function<void()> answered = {},
                            QObject* context = nullptr);

private:
    GatewayState& state_;
    ScanHandler& scans_;
};
