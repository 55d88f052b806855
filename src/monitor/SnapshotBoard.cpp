/*
 * Swaps the pointer and its time under one lock, so a reader never pairs a snapshot with another
 * one's time.
 */
#include "monitor/SnapshotBoard.h"

#include <utility>

void SnapshotBoard::publish(std::shared_ptr<const MonitorSnapshot> snapshot, Time now) {
    const std::lock_guard lock(mutex_);
    snapshot_ = std::move(snapshot);
    publishedAt_ = now;
}

SnapshotBoard::Latest SnapshotBoard::latest() const {
    const std::lock_guard lock(mutex_);
    return {snapshot_, publishedAt_};
}
