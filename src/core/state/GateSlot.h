#pragma once

#include <QByteArray>

#include <array>

// One of the four gate slots A-D (GateIndex 0..3). Plain values: the
// GateTable is their one writer, and the listener keeps the connections.
struct GateSlot {
    QByteArray DevSn;          // serial text of the gate that owns the slot; empty = free
    int ConnIndex = 0;         // position of the gate's connection in the listener's list at its last frame (informational)
    int OnlineCountdown = 0;   // seconds until the gate counts as offline
    int HeadType = 0;          // byte 3 of the gate's last frame
    int IsExit = 0;            // 1 = exit gate, 0 = entry gate

    bool online() const { return OnlineCountdown > 0; }
};

inline constexpr int kGateCount = 4;
using GateSlots = std::array<GateSlot, kGateCount>;
