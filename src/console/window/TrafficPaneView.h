#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>

#include <deque>

class TrafficPane;

// A traffic pane on screen. Lines wait and go in as one batch when the event
// loop has nothing else to do, at most ten times a second: a widget update and
// its repaint cost far more than a gate's round trip, so busy gates must not
// pay one per line or per frame. A batch shows at most kLinesPerTurn lines;
// the rest follow on the next turns of the loop, after the gates' frames, so
// that catching up after a burst never holds a gate for long. Like the pane,
// the view keeps the last 10,000 lines.
class TrafficPaneView : public QPlainTextEdit {
    Q_OBJECT
public:
    TrafficPaneView(TrafficPane& pane, const QString& designText, QWidget* parent = nullptr);

    // A few milliseconds of conversion and layout.
    static constexpr std::size_t kLinesPerTurn = 256;

private:
    void queue(const QByteArray& line);
    void flushWhenDue();
    // Shows up to `most` of the waiting lines now.
    void show(std::size_t most);

    std::deque<QByteArray> pending_;
    bool behind_ = false;  // a batch left lines for the next turn
    QTimer due_;
    QElapsedTimer sinceFlush_;
};
