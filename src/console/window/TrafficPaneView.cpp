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
    sinceFlush_.start();
    for (const QByteArray& line : pane.lines())
        queue(line);
    flush();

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
    const qint64 wait = kFlushGapMs - sinceFlush_.elapsed();
    if (wait <= 0)
        flush();
    else if (!due_.isActive())
        due_.start(static_cast<int>(wait));
}

void TrafficPaneView::flush() {
    if (pending_.empty())
        return;
    QString batch;
    for (const QByteArray& line : pending_) {
        if (!batch.isEmpty())
            batch += QLatin1Char('\n');
        batch += fromGbk(line);
    }
    pending_.clear();
    due_.stop();
    sinceFlush_.start();
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    appendPlainText(batch);
    if (atEnd)
        bar->setValue(bar->maximum());
}
