#include "console/window/TrafficPaneView.h"

#include "console/window/GbkText.h"
#include "core/state/TrafficPane.h"

#include <QAbstractEventDispatcher>
#include <QScrollBar>

namespace {
constexpr int kBackstopMs = 200;
}

TrafficPaneView::TrafficPaneView(TrafficPane& pane, const QString& designText, QWidget* parent)
    : QPlainTextEdit(parent) {
    setObjectName(QString::fromLatin1(pane.name()));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMaximumBlockCount(static_cast<int>(TrafficPane::kDefaultCapacity));
    setPlainText(designText);
    for (const QByteArray& line : pane.lines())
        queue(line);
    flush();

    backstop_.setSingleShot(true);
    backstop_.setInterval(kBackstopMs);
    connect(&backstop_, &QTimer::timeout, this, &TrafficPaneView::flush);
    connect(&pane, &TrafficPane::lineAdded, this, &TrafficPaneView::queue);
    connect(&pane, &TrafficPane::cleared, this, [this] {
        pending_.clear();
        clear();
    });
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TrafficPaneView::flush);
}

void TrafficPaneView::queue(const QByteArray& line) {
    pending_.push_back(line);
    if (pending_.size() > TrafficPane::kDefaultCapacity)
        pending_.pop_front();
    if (!backstop_.isActive())
        backstop_.start();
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
    backstop_.stop();
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    appendPlainText(batch);
    if (atEnd)
        bar->setValue(bar->maximum());
}
