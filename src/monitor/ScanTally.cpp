/*
 * Keeps scan counts by gate, kind and result, and the day's openings by direction. No timer resets
 * the day: recording a scan and reading the figures both pass through followDay() first, so the
 * day's counts are emptied by the first call after the date has changed.
 */
#include "monitor/ScanTally.h"

#include <algorithm>

namespace {

// A code or display text up to its first 0x00: the frame pads with them.
QByteArray unpadded(const QByteArray& bytes) {
    const qsizetype end = bytes.indexOf('\0');
    return end < 0 ? bytes : bytes.left(end);
}

// A result beyond the known words is counted under the last one: 7 becomes 3, "service".
std::size_t resultIndex(std::uint8_t result) { return std::min<std::size_t>(result, kScanResultNames.size() - 1); }

}  // namespace

void ScanTally::followDay(const QDate& today) {
    if (today == day_)
        return;
    day_ = today;
    for (GateScans& g : gates_)
        g.entries = g.exits = 0;
}

void ScanTally::scanDecided(const ScanNote& note) {
    const QDateTime now = clock_.now();
    followDay(now.date());
    GateScans& g = gates_.at(static_cast<std::size_t>(note.slot));
    const std::size_t result = resultIndex(note.result);
    ++g.counts[note.card ? 1 : 0][result];
    if (note.result == 0)
        ++(note.exit ? g.exits : g.entries);
    // The padding goes first, or the tail could be zeros instead of characters.
    g.last = LastDecision{now, kScanResultNames[result], unpadded(note.message).trimmed(), unpadded(note.code).right(4)};
}

const std::array<GateScans, kGateCount>& ScanTally::gates() {
    followDay(clock_.now().date());
    return gates_;
}

// Can be negative: one who entered before midnight and leaves after it gives 0 - 1 = -1.
qint64 ScanTally::inside() {
    qint64 sum = 0;
    for (const GateScans& g : gates())
        sum += g.entries - g.exits;
    return sum;
}

qint64 ScanTally::admissionsToday() {
    qint64 sum = 0;
    for (const GateScans& g : gates())
        sum += g.entries;
    return sum;
}
