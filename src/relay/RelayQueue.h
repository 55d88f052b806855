#pragma once

#include <QByteArray>

#include <deque>

// The gate reads kept for a cloud link while it connects, oldest first, bounded
// in bytes. Whole reads leave from the front, so what finally reaches the cloud
// still begins where a gate's read began.
class RelayQueue {
public:
    explicit RelayQueue(qsizetype bound) : bound_(bound) {}

    // Keeps `read`; returns how many of the oldest bytes were dropped to stay
    // within the bound (a read larger than the room is dropped itself).
    // `alreadyUnsent`: bytes on their way outside the queue that count against the bound.
    qsizetype push(const QByteArray& read, qsizetype alreadyUnsent = 0);
    // Everything kept, in order, as one byte string; the queue is then empty.
    QByteArray takeAll();
    void clear();

    qsizetype bytes() const { return bytes_; }
    bool empty() const { return reads_.empty(); }

private:
    qsizetype bound_;
    qsizetype bytes_ = 0;
    std::deque<QByteArray> reads_;
};
