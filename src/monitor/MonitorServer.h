#pragma once

#include "core/text/Result.h"
#include "monitor/MonitorAddress.h"
#include "monitor/SnapshotBoard.h"

#include <QThread>

#include <atomic>
#include <future>

// The monitoring endpoint: an HTTP server on a thread of its own, so that it
// can still answer, and say so, when the event loop is stuck. It reads only
// the board the loop publishes to, and serves reads only: GET /metrics,
// /healthz, /status.json and /; another method gets 405, another path 404.
class MonitorServer : public QThread {
    Q_OBJECT
public:
    explicit MonitorServer(const SnapshotBoard& board, QObject* parent = nullptr);
    ~MonitorServer() override;

    // Starts the thread and waits until it listens on `at`, or failed to.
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
    std::promise<Result> opened_;
    std::atomic<quint16> port_{0};
};
