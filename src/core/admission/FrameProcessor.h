#pragma once

#include "core/admission/HousekeepingReplies.h"
#include "core/admission/ScanHandler.h"
#include "core/state/Context.h"
#include "core/state/GateTable.h"
#include "core/state/TextField.h"

#include <QByteArray>
#include <QObject>

#include <array>
#include <cstdint>
#include <functional>

// The reply to a frame that is not a scan: the skeleton with the housekeeping
// body for the gate's facts (an echo for kinds without one), CRC stamped.
// `received` holds at least 64 bytes.
QByteArray housekeepingReply(const QByteArray& received, const housekeeping::GateFacts& facts);

// The two mmDebugTo lines of a reply to `received`: the addressed serial, the
// frame type and the sub-kind shown, then the reply in hex.
std::array<QByteArray, 2> replyLines(const QByteArray& received, std::uint8_t shownSub, const QByteArray& reply);

// The gateway's own answers in local mode: one 64-byte reply per frame.
class FrameProcessor {
public:
    struct Faces {
        const GateTable& gates;
        const TextField& GateNo;
        const TextField& GateName;
        const Clock& clock;
    };
    // The reply's two mmDebugTo lines (see replyLines).
    using ReplyLines = std::array<QByteArray, 2>;
    // Gets the stamped reply to write and its pane lines, which the caller
    // shows before it; an empty reply, without lines, for a frame too short
    // to answer.
    using Replied = std::function<void(const QByteArray& reply, const ReplyLines& lines)>;

    FrameProcessor(Faces faces, ScanHandler& scans) : faces_(faces), scans_(scans) {}

    // Answers the frame `r` (its first 64 bytes; shorter reads get nothing) that
    // gate slot `g` sent (-1: a connection whose gate holds no slot): `replied` gets the reply at once, or, for a scan that
    // waits for the validation service or the code store, once it is decided.
    // A scan whose `context` is destroyed while it waits is dropped and
    // `replied` never runs. The reply's pane lines come with it: the caller
    // keeps them within the connection's pane budget.
    // A scan's own lines go to `scanLines` during the call (see ScanHandler).
    void ProcessDeviceFrame(int g, const QByteArray& r, PaneSink& scanLines, QObject* context, Replied replied);

private:
    Faces faces_;
    ScanHandler& scans_;
};
