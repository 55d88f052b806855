/*
 * Moves traffic lines into the text widget in three steps: queue collects them, flushWhenDue
 * decides whether it is time, and show appends a batch. The event dispatcher calls flushWhenDue
 * when the loop is about to go idle, and the timer calls it when the loop stays busy.
 */
#include "console/window/TrafficPaneView.h"

#include "console/window/GbkText.h"
#include "core/state/TrafficPane.h"

#include <QAbstractEventDispatcher>
#include <QScrollBar>

#include <algorithm>

namespace {
constexpr int kFlushGapMs = 100;
}

TrafficPaneView::TrafficPaneView(TrafficPane& pane, const QString& designText, QWidget* parent)
    : QPlainTextEdit(parent) {
    setObjectName(QString::fromLatin1(pane.name()));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMaximumBlockCount(static_cast<int>(TrafficPane::kDefaultCapacity));
    setPlainText(designText);
    // Must come before the first queue call, which reads the elapsed time.
    sinceFlush_.start();
    for (const QByteArray& line : pane.lines())
        queue(line);
    // The lines the pane already holds go in at once, past the per-turn limit; this also stops the
    // timer that queue started.
    show(pending_.size());

    due_.setSingleShot(true);
    due_.setTimerType(Qt::PreciseTimer);
    connect(&due_, &QTimer::timeout, this, &TrafficPaneView::flushWhenDue);
    connect(&pane, &TrafficPane::lineAdded, this, &TrafficPaneView::queue);
    connect(&pane, &TrafficPane::cleared, this, [this] {
        pending_.clear();
        clear();
    });
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TrafficPaneView::flushWhenDue);
}

void TrafficPaneView::queue(const QByteArray& line) {
    pending_.push_back(line);
    if (pending_.size() > TrafficPane::kDefaultCapacity)
        pending_.pop_front();
    if (!due_.isActive())
        due_.start(static_cast<int>(std::max<qint64>(0, kFlushGapMs - sinceFlush_.elapsed())));
}

void TrafficPaneView::flushWhenDue() {
    if (pending_.empty())
        return;
    // A backlog waives the gap: 600 lines go in as 256, 256 and 88.
    const qint64 wait = behind_ ? 0 : kFlushGapMs - sinceFlush_.elapsed();
    if (wait <= 0)
        show(kLinesPerTurn);
    else if (!due_.isActive())
        due_.start(static_cast<int>(wait));
}

void TrafficPaneView::show(std::size_t most) {
    if (pending_.empty())
        return;
    const auto end = pending_.begin() + static_cast<std::ptrdiff_t>(std::min(most, pending_.size()));
    // One conversion for the batch: a GBK character never holds a line feed.
    QByteArray batch;
    for (auto line = pending_.begin(); line != end; ++line) {
        if (line != pending_.begin())
            batch += '\n';
        batch += *line;
    }
    pending_.erase(pending_.begin(), end);
    behind_ = !pending_.empty();
    due_.stop();
    sinceFlush_.start();
    QScrollBar* bar = verticalScrollBar();
    // Read before the append moves the maximum, so a view scrolled back is not pulled to the end.
    const bool atEnd = bar->value() == bar->maximum();
    appendPlainText(fromGbk(batch));
    if (atEnd)
        bar->setValue(bar->maximum());
    if (behind_)
        due_.start(0);
}
