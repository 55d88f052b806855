/*
 * Reduces round-trip times to percentiles and formats them, with throughput and error count, as
 * one line for scripts.
 */
#include "LatencyStats.h"

#include <algorithm>
#include <cmath>

namespace gatesim {

namespace {

double percentileUs(const std::vector<std::int64_t>& sorted, double percent) {
    // The rank counts from 1: for 10 samples, 50 percent gives rank 5 (index 4) and 99 percent
    // gives ceil(9.9) = 10, the largest. The vector must not be empty, which summarise ensures.
    const auto rank = static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(sorted.size())));
    return static_cast<double>(sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1]) / 1000.0;
}

QByteArray figure(double value) { return QByteArray::number(value, 'f', 1); }

}  // namespace

// Takes the samples by value, so sorting leaves the caller's vector alone unless it was moved in.
LatencySummary summarise(std::vector<std::int64_t> samplesNs) {
    LatencySummary s;
    if (samplesNs.empty())
        return s;
    std::sort(samplesNs.begin(), samplesNs.end());
    s.count = samplesNs.size();
    s.p50Us = percentileUs(samplesNs, 50);
    s.p90Us = percentileUs(samplesNs, 90);
    s.p99Us = percentileUs(samplesNs, 99);
    s.maxUs = percentileUs(samplesNs, 100);
    return s;
}

QByteArray resultLine(const QByteArray& label, const LatencySummary& summary, double requestsPerSecond,
                      std::size_t errors) {
    return "label=" + label + " count=" + QByteArray::number(static_cast<qulonglong>(summary.count)) +
           " p50_us=" + figure(summary.p50Us) + " p90_us=" + figure(summary.p90Us) +
           " p99_us=" + figure(summary.p99Us) + " max_us=" + figure(summary.maxUs) +
           " rps=" + QByteArray::number(requestsPerSecond, 'f', 0) +
           " errors=" + QByteArray::number(static_cast<qulonglong>(errors));
}

}  // namespace gatesim
