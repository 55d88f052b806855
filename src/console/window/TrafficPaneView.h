#pragma once

#include <QPlainTextEdit>
#include <QTimer>

#include <deque>

class TrafficPane;

// A traffic pane on screen. Lines wait until the event loop has nothing else to
// do (or at most a fifth of a second) and then go in as one batch, so a burst
// of gate traffic costs one widget update, not one per line. Like the pane, the
// view keeps the last 10,000 lines.
class TrafficPaneView : public QPlainTextEdit {
    Q_OBJECT
public:
    TrafficPaneView(TrafficPane& pane, const QString& designText, QWidget* parent = nullptr);

    // Shows the waiting lines now.
    void flush();

private:
    void queue(const QByteArray& line);

    std::deque<QByteArray> pending_;
    QTimer backstop_;
};
