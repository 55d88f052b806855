#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>

#include <deque>

class TrafficPane;

// A traffic pane on screen. Lines wait and go in as one batch when the event
// loop has nothing else to do, at most ten times a second: a widget update and
// its repaint cost far more than a gate's round trip, so busy gates must not
// pay one per line or per frame. Like the pane, the view keeps the last
// 10,000 lines.
class TrafficPaneView : public QPlainTextEdit {
    Q_OBJECT
public:
    TrafficPaneView(TrafficPane& pane, const QString& designText, QWidget* parent = nullptr);

    // Shows the waiting lines now.
    void flush();

private:
    void queue(const QByteArray& line);
    void flushWhenDue();

    std::deque<QByteArray> pending_;
    QTimer due_;
    QElapsedTimer sinceFlush_;
};
