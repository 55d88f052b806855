#pragma once

#include <QByteArray>

#include <cstdint>

// One decided scan, for those who count or report them: never the reply itself.
struct ScanNote {
    int slot = 0;         // the gate's slot, 0..3 for A..D
    bool exit = false;    // the gate's direction
    bool card = false;    // a card serial rather than a QR code
    bool privileged = false;  // an administrator or staff code, shown by its end only
    bool offline = false;     // decided without the shared store
    QByteArray code;      // the code or card serial as read
    std::uint8_t result;  // 0 open, 1 refused, 2 used, others from the validation service
    QByteArray message;   // the 16-byte display text
    QByteArray serial;    // the gate's serial the scan was addressed to
    bool service = false;  // decided by the validation service after the code store refused
    bool stored = false;   // the code store admitted it (and keeps its record)
    QByteArray rule;       // the ticket rule that refused it, if one did
};

// Told of every scan the gateway decides, after the decision.
class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    virtual void scanDecided(const ScanNote& note) = 0;
};
