#pragma once

#include <QByteArray>
#include <QDateTime>

#include <cstdint>

// Bodies (bytes 28-59) of the replies to housekeeping frames (FrameType 1).
namespace housekeeping {

struct GateFacts {
    int isExit = 0;
    QByteArray gateNo;
    QByteArray gateName;
    QDateTime now;
};

// Writes the body for sub-kind `sub` into the 64-byte `reply`. Returns false
// (body untouched: echo reply) for a sub-kind without a housekeeping answer.
bool writeBody(QByteArray& reply, std::uint8_t sub, const GateFacts& facts);

}  // namespace housekeeping
