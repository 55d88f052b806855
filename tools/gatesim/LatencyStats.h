#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace gatesim {

// Round-trip figures of one load run, in microseconds.
struct LatencySummary {
    std::size_t count = 0;
    double p50Us = 0;
    double p90Us = 0;
    double p99Us = 0;
    double maxUs = 0;
};

// Nearest-rank percentiles of the samples (nanoseconds); all zero without samples.
LatencySummary summarise(std::vector<std::int64_t> samplesNs);

// The one line that scripts parse: "label=... count=... p50_us=... p90_us=... p99_us=...
// max_us=... rps=... errors=...".
QByteArray resultLine(const QByteArray& label, const LatencySummary& summary, double requestsPerSecond,
                      std::size_t errors);

}  // namespace gatesim
