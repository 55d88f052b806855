#pragma once

#include "core/gates/GateTraffic.h"
#include "monitor/CountedValidator.h"
#include "monitor/ScanTally.h"
#include "monitor/VenueBoard.h"
#include "monitor/VenueFigures.h"

#include <QByteArray>
#include <QDateTime>

#include <array>
#include <memory>
#include <optional>

inline constexpr std::array<const char*, GateTraffic::kClosedReasons> kClosedReasonNames{
    "idle", "cap", "unsent backlog", "peer", "allow-list", "stopped"};

struct GateFigures {
    bool online = false;
    QByteArray serial;
    bool exit = false;
    quint64 frames = 0;
    bool cloudLinkUp = false;
    GateScans scans;
};

// What the gateway shows of itself at one moment: made on the loop, never
// changed after, read by the endpoint's thread.
struct MonitorSnapshot {
    QByteArray version;
    QByteArray mode;  // "local", "cloud" or "venue"
    QByteArray gateNo;    // GateNo and GateName, as the settings hold them (GBK)
    QByteArray gateName;
    std::array<GateFigures, kGateCount> gates;
    std::array<quint64, GateTraffic::kClosedReasons> closed{};
    std::array<ReplyTimes, 2> replies;  // housekeeping, scan
    qint64 validList = 0;
    qint64 cardList = 0;
    qint64 usedList = 0;
    std::array<quint64, CountedValidator::kOutcomeNames.size()> validation{};
    qint64 inside = 0;
    std::optional<VenueFigures::Figures> venue;
    std::shared_ptr<const VenueBoard> venueBoard;  // the whole venue, as last read from its store
    // The service: the gate port open, or why not.
    bool listening = false;
    bool started = false;            // the first Start has run
    bool stoppedByOperator = false;  // Stop was pressed and the port is closed
    int gatePort = 0;
    QDateTime takenAt;
};
