#pragma once

#include "monitor/EndpointCounts.h"
#include "monitor/SnapshotBoard.h"

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <string>
#include <vector>

// The gateway's metrics: made on the endpoint's thread from the latest
// snapshot on the board and the endpoint's own counts whenever they are
// collected, so the collectable is registered once and holds no figure of its
// own. No code or card serial is ever a label.
class SnapshotMetrics : public prometheus::Collectable {
public:
    SnapshotMetrics(const SnapshotBoard& board, const EndpointCounts& endpoint) : board_(board), endpoint_(endpoint) {}

    // Nothing of the gateway before its first snapshot; the endpoint's counts always.
    std::vector<prometheus::MetricFamily> Collect() const override;

private:
    const SnapshotBoard& board_;
    const EndpointCounts& endpoint_;
};

// The families in the Prometheus text format.
std::string metricsText(const std::vector<prometheus::MetricFamily>& families);
