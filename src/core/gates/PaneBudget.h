#pragma once

#include <QDateTime>
#include <QtGlobal>

// How much pane text one connection may make: about 64 KiB a second, its
// reads' lines and its replies' lines together. A peer that sends hundreds of
// megabytes would otherwise bury the scan decisions under its own lines (and
// a journal that rate-limits would drop them). Past the bound the reads and
// replies of that second are counted instead of shown; the replies themselves
// are not affected.
class PaneBudget {
public:
    static constexpr qsizetype kBytesPerSecond = 64 * 1024;
    static constexpr qint64 kSecondMs = 1000;

    // Whether a read whose lines take `bytes` is shown at `now`; when not, its
    // `frames` are counted as not shown.
    bool show(qsizetype bytes, qint64 frames, const QDateTime& now);
    // The same for the lines of one reply.
    bool showReply(qsizetype bytes, const QDateTime& now);
    // The same for a line that a frame's decision writes while it is asked (a
    // scan's own lines); one not shown is not counted, as its reply is.
    bool showLine(qsizetype bytes, const QDateTime& now) { return spend(bytes, now); }

    struct Hidden {
        qint64 frames = 0;
        qint64 replies = 0;
    };
    // What was not shown in a second that has ended by `now` (all of it when
    // `ended`, for a connection that closes), counted once; zeros when none.
    Hidden takeHidden(const QDateTime& now, bool ended = false);

private:
    bool spend(qsizetype bytes, const QDateTime& now);

    QDateTime since_;       // the start of the second being counted
    qsizetype shown_ = 0;   // pane bytes shown in it
    Hidden hidden_;         // what was not shown in it
};
