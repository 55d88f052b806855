#pragma once

#include "core/text/Result.h"
#include "monitor/MonitorAddress.h"
#include "monitor/SnapshotBoard.h"

#include <QThread>

#include <atomic>
#include <future>

// The monitoring endpoint: an HTTP server on a thread of its own, so that it
// can still answer, and say so, when the event loop is stuck. It reads only
// the board the loop publishes to, and serves reads only: GET (or HEAD)
// /metrics, /healthz, /status.json and /; another method gets 405, another
// path 404. Its connections are bounded by a ScreeningServer.
class MonitorServer : public QThread {
    Q_OBJECT
public:
    // Descriptors the endpoint never takes: the gates' 64 connections, their
    // cloud links, the store's connections, the lists and logs, with room to spare.
    static constexpr quint64 kKeptForGates = 256;
    // Connections the endpoint may hold under an open-file limit.
    static int placesWithin(quint64 openFileLimit);

    explicit MonitorServer(const SnapshotBoard& board, QObject* parent = nullptr);
    ~MonitorServer() override;

    // Starts the thread and waits until it listens on `at`, or failed to (also
    // when the process's open-file limit leaves it no descriptor).
    Result open(const MonitorAddress& at);
    // The port it listens on (useful when `at` asked for any).
    quint16 port() const { return port_; }
    // Ends the thread; the listening socket closes with it.
    void close();

protected:
    void run() override;

private:
    const SnapshotBoard& board_;
    MonitorAddress at_;
    int places_ = 0;
    std::promise<Result> opened_;
    std::atomic<quint16> port_{0};
};
