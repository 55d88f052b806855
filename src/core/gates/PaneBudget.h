#pragma once

#include <QDateTime>
#include <QtGlobal>

// How much pane text the reads of one connection may make: about 64 KiB a
// second. A peer that sends hundreds of megabytes would otherwise bury the
// scan decisions under its own lines (and a journal that rate-limits would
// drop them). Past the bound the reads of that second are counted instead of
// shown; the replies to them are not affected.
class PaneBudget {
public:
    static constexpr qsizetype kBytesPerSecond = 64 * 1024;
    static constexpr qint64 kSecondMs = 1000;

    // Whether a read whose lines take `bytes` is shown at `now`; when not, its
    // `frames` are counted as not shown.
    bool show(qsizetype bytes, qint64 frames, const QDateTime& now);

    // The frames not shown in a second that has ended by `now` (all of them
    // when `ended`, for a connection that closes), counted once; 0 when none.
    qint64 takeHidden(const QDateTime& now, bool ended = false);

private:
    QDateTime since_;       // the start of the second being counted
    qsizetype shown_ = 0;   // pane bytes shown in it
    qint64 hidden_ = 0;     // frames not shown in it
};
