#pragma once

#include <QByteArray>

// How bytes that no gate asked for (a manual open, the cloud's replies) reach
// the gate of a slot, without knowing how gates are connected.
class GateSender {
public:
    virtual ~GateSender() = default;

    // Writes `bytes` to the gate of `slot` on its own connection. When that
    // connection is gone nothing is sent, the operator is told in the pane,
    // and the result is false.
    virtual bool sendToGate(int slot, const QByteArray& bytes) = 0;
};
