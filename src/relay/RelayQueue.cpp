/*
 * Keeps the byte count and the list of reads in step, so the bound is checked without walking the
 * list.
 */
#include "relay/RelayQueue.h"

qsizetype RelayQueue::push(const QByteArray& read, qsizetype alreadyUnsent) {
    reads_.push_back(read);
    bytes_ += read.size();
    qsizetype dropped = 0;
    // Bound 10, reads of 6 then 5: 11 is over, so the 6 goes.
    while (!reads_.empty() && bytes_ + alreadyUnsent > bound_) {
        dropped += reads_.front().size();
        bytes_ -= reads_.front().size();
        reads_.pop_front();
    }
    return dropped;
}

QByteArray RelayQueue::takeAll() {
    QByteArray all;
    all.reserve(bytes_);
    for (const QByteArray& read : reads_)
        all += read;
    clear();
    return all;
}

void RelayQueue::clear() {
    reads_.clear();
    bytes_ = 0;
}
