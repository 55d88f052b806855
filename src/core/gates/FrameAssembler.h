#pragma once

#include <QByteArray>
#include <QDateTime>

// Frames that TCP split across two reads, for local answers: the bytes after
// the last complete frame of a read, when they begin a frame, wait for the
// connection's next read and go in front of it. They are dropped when that
// read begins a frame of its own or comes more than a second later.
class FrameAssembler {
public:
    // The bytes to answer for a read that came at `at`.
    QByteArray join(const QByteArray& read, const QDateTime& at);

    // Keeps what follows the last complete frame of `bytes` when it begins a frame.
    void keepTail(const QByteArray& bytes, const QDateTime& at);

    void drop() { kept_.clear(); }
    const QByteArray& kept() const { return kept_; }

private:
    QByteArray kept_;
    QDateTime keptAt_;
};
