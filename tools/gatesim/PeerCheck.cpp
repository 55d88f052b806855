/*
 * Decides from a peer's first bytes whether it can still be a gateway, and otherwise words the
 * reason with an escaped excerpt.
 */
#include "PeerCheck.h"

#include "GateFrames.h"

#include "core/frames/DeviceFrame.h"

namespace gatesim {

namespace {

constexpr qsizetype kShownBytes = 40;

}  // namespace

std::optional<QByteArray> notAGateway(QByteArrayView received) {
    const char magic[] = {static_cast<char>(frame::kMagicByte), static_cast<char>(frame::kMagicByte)};
    // Compares only what has arrived, so no bytes at all or a single 0xEC still pass.
    const qsizetype n = qMin<qsizetype>(received.size(), sizeof magic);
    if (received.first(n) == QByteArrayView(magic, n))
        return std::nullopt;
    if (received.startsWith("HTTP/")) {
        // Only the status line is quoted, up to the first CR or LF.
        qsizetype end = 0;
        while (end < received.size() && received[end] != '\r' && received[end] != '\n')
            ++end;
        return "it answered as an HTTP server: \"" + escaped(received.first(qMin(end, kShownBytes))) + "\"";
    }
    return "it sent bytes that are not a frame: \"" + escaped(received.first(qMin(received.size(), kShownBytes))) +
           (received.size() > kShownBytes ? "\"..." : "\"");
}

}  // namespace gatesim
