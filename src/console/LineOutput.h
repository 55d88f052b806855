#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QTimer>

#include <chrono>

class QSocketNotifier;

// Writes text lines to an output descriptor (standard output in headless mode)
// without ever holding up the event loop, whatever the reader does: a paused
// terminal, a full pipe or a stalled log collector only make lines wait in a
// bounded queue. Lines are written 20 ms after the loop first runs out of
// work, so a burst of traffic costs one write; a large burst is written as it
// grows.
//
// When the queue is full, new lines are dropped whole, never a part of one,
// until everything waiting has been written; then one line tells how many
// were dropped and lines flow again.
class LineOutput : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kDefaultQueueLimit = 1 << 20;

    // `fd` stays the caller's. A pipe or terminal gets a non-blocking open
    // description of its own, so the flags of the one it shares with other
    // processes (a shell on the same terminal) stay untouched; a socket is
    // written with non-blocking sends; a regular file as it is. Where the
    // system cannot open such a description (no /proc), `fd` is written as it is.
    explicit LineOutput(int fd, qsizetype queueLimit = kDefaultQueueLimit, QObject* parent = nullptr);
    ~LineOutput() override;
    LineOutput(const LineOutput&) = delete;
    LineOutput& operator=(const LineOutput&) = delete;

    // Queues `line` and a line end, or drops it (see above).
    void addLine(QByteArrayView line);

    // Writes what the descriptor takes now.
    void flush();

    // Keeps writing for at most `timeout`, for the end of the run.
    void drain(std::chrono::milliseconds timeout);

    // Bytes queued and not yet written.
    qsizetype waitingBytes() const { return queue_.size(); }

    // The line written after `count` dropped lines.
    static QByteArray droppedNotice(quint64 count);

private:
    enum class Outcome { AllWritten, NoRoom, Failed };
    Outcome writeQueue();
    qint64 writeSome(const char* data, qsizetype size) const;

    int fd_ = -1;
    bool ownFd_ = false;
    bool isSocket_ = false;
    qsizetype limit_;
    QByteArray queue_;
    quint64 dropped_ = 0;
    QTimer due_;  // the next write of what the idle loop left queued
    QSocketNotifier* room_ = nullptr;
};
