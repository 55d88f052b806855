#pragma once

#include "core/state/PaneSink.h"

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <functional>

// The scan step of ProcessDeviceFrame (FrameType 4).
class ScanHandler {
public:
    // The reply with its bytes 28-59 written, and the sub-kind that the
    // reply's pane line shows.
    using Decided = std::function<void(const QByteArray& reply, std::uint8_t s)>;

    virtual ~ScanHandler() = default;

    // `received` is the 64-byte frame, `reply` its reply skeleton. Writes the
    // reply's bytes 28-59 for the sub-kinds it decides, may change `s`, and
    // hands both to `decided`: at once, or, while the validation service is
    // asked, once it has answered. A question whose `context` (the gate's
    // connection) is destroyed first is dropped, and `decided` never runs.
    // `slot` is the gate's slot (0..3; -1 for a connection whose gate holds
    // none, answered as gate A), `isExit` its direction. The scan's own pane
    // lines go to `shown` (mmDebugTo within the connection's pane budget),
    // during the call only.
    virtual void HandleScan(const QByteArray& received, QByteArray reply, int slot, int isExit,
                            const QByteArray& addressedSn, std::uint8_t s, PaneSink& shown, QObject* context,
                            Decided decided) = 0;
};
