#pragma once

#include "monitor/MonitorSnapshot.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

// Where the loop puts its latest snapshot for the endpoint's thread: the one
// thing the two threads share. The loop replaces the snapshot whole; a reader
// keeps the one it took for as long as it needs it.
class SnapshotBoard {
public:
    using Time = std::chrono::steady_clock::time_point;

    // On the loop: the new snapshot, and the moment the loop last turned.
    void publish(std::shared_ptr<const MonitorSnapshot> snapshot, Time now);

    // On any thread: the latest snapshot (null before the first) and when it came.
    struct Latest {
        std::shared_ptr<const MonitorSnapshot> snapshot;
        Time publishedAt;
    };
    Latest latest() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const MonitorSnapshot> snapshot_;
    Time publishedAt_;
};
