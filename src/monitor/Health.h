#pragma once

#include "monitor/MonitorSnapshot.h"

#include <QByteArray>

#include <chrono>

// Whether the gateway serves its gates: the gate port open and the loop
// turning. The reason is for a person and an alert.
struct Health {
    bool ok = false;
    QByteArray reason;  // "ok", or what is wrong
    // On a venue's shared store, its state: the gates are served either way,
    // so it is told beside the health, never as a failure of it.
    QByteArray store;
};

// The text of /healthz: the reason, and the store's state on a line of its own.
QByteArray healthText(const Health& health);

// The loop publishes four times a second; two seconds without it is a loop
// that no longer turns, and so answers no gate.
inline constexpr std::chrono::seconds kLoopAnswerWithin{2};

// `sincePublished`: how long ago the loop published `snapshot` (null: not yet).
Health healthOf(const MonitorSnapshot* snapshot, std::chrono::steady_clock::duration sincePublished);
