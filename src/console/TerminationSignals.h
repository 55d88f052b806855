#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (the terminal closing) into a Qt signal on
// the event-loop thread, so each ends the run in order. The handler only writes
// one byte to a socket pair, without blocking and keeping errno; all real work
// happens in the loop.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    // `signalNumber`: the first of the signals that came.
    void terminationRequested(int signalNumber);

private:
    void onReadable();
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction previous_[3] {};
};
